#pragma once
// A thin layer over one SQLite connection: statements with bound parameters only (no text of
// the request ever becomes SQL), typed column readers and a transaction guard. Not thread-safe
// by itself; the Store serialises its use.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvari::service {

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters are numbered from 1, in the order of the "?" in the SQL.
    Statement& Bind(int index, std::int64_t value);
    Statement& Bind(int index, int value) { return Bind(index, static_cast<std::int64_t>(value)); }
    Statement& Bind(int index, double value);
    Statement& Bind(int index, std::string_view text);
    Statement& Bind(int index, const char* text) { return Bind(index, std::string_view(text)); }
    Statement& BindBlob(int index, std::string_view bytes);
    Statement& BindNull(int index);

    // One step: true while a row is available. A failure is recorded in Ok()/Error().
    bool Next();
    // Runs a statement that returns no rows; true on success.
    bool Run();
    void Reset();

    std::int64_t Int(int column) const;
    double Real(int column) const;
    std::string Text(int column) const;
    bool IsNull(int column) const;

    bool Ok() const { return ok_; }
    std::string Error() const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool ok_ = true;
};

class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (creating when missing) the file in WAL mode with foreign keys on.
    bool Open(const std::string& path, std::string& error);
    void Close();

    bool Exec(std::string_view sql);
    Statement Prepare(std::string_view sql) { return Statement(db_, sql); }
    std::int64_t LastInsertId() const;
    int Changes() const;
    std::string Error() const;
    sqlite3* Handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// BEGIN IMMEDIATE on construction; ROLLBACK unless Commit() was called.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    bool Commit();
    bool Began() const { return began_; }

private:
    Database& db_;
    bool began_ = false;
    bool done_ = false;
};

}  // namespace kelvari::service
