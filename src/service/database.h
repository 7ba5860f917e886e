#pragma once
// The service's one SQLite database: it owns the connection, the lock that serialises its use
// and the migrations that bring its tables up to date. Only the stores (classes derived from
// SqlStore, one per subject) reach the connection, and only while they hold the lock; routes
// and commands call the stores' methods and never see SQL.
//
// The conventions every store follows: statements with bound parameters only (no text of a
// request ever becomes SQL); a column list is a `constexpr std::string_view` beside the function
// that reads its columns; a failing database gives an empty result or false, never a throw.

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace kelvari::service {

class Connection;

class Statement {
public:
    Statement(const Connection& connection, std::string_view sql);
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
    // An id column where 0 means none: the id, or NULL.
    Statement& BindId(int index, std::int64_t id);

    // One step: true while a row is available. A failure is recorded in Ok()/Error().
    bool Next();
    // Runs a statement that returns no rows; true on success.
    bool Run();
    void Reset();

    std::int64_t Int(int column) const;
    // An id column where NULL means none: the id, or 0.
    std::int64_t Id(int column) const { return IsNull(column) ? 0 : Int(column); }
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

// The database's connection, held under its lock for as long as this object lives.
class Connection {
public:
    Connection(Connection&&) = default;

    bool Exec(std::string_view sql);
    std::int64_t LastInsertId() const;
    int Changes() const;
    std::string Error() const;
    // Whether the last failure was a UNIQUE constraint.
    bool UniqueClash() const;

private:
    friend class Database;
    friend class Statement;
    Connection(sqlite3* db, std::unique_lock<std::mutex> lock) : db_(db), lock_(std::move(lock)) {}

    sqlite3* db_;
    std::unique_lock<std::mutex> lock_;
};

// BEGIN IMMEDIATE on construction; ROLLBACK unless Commit() was called.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool Commit();
    bool Began() const { return began_; }

private:
    Connection& connection_;
    bool began_ = false;
    bool done_ = false;
};

class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (creating when missing) the file in WAL mode with foreign keys on and brings its
    // tables up to date; a database made by a newer service is refused.
    bool Open(const std::string& path, std::string& error);
    void Close();

    // True while no account, agent, plugin or notice exists (the demo world goes only there).
    bool IsEmpty();

private:
    friend class SqlStore;
    Connection Lock();
    bool Migrate(std::string& error);

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

// What every store is: a view of one subject of the shared database.
class SqlStore {
protected:
    explicit SqlStore(Database& database) : database_(database) {}
    // The connection, under the database's lock.
    Connection Lock() { return database_.Lock(); }

private:
    Database& database_;
};

}  // namespace kelvari::service
