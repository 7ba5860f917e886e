#pragma once
// Keeps the order table's rows not ordered yet (and those a query set aside) in their file, so
// that a crash, a kill or a closed window loses none of them: a change of the table is written a
// moment later on the job runner (one write at a time; changes meanwhile are written after it),
// and a change not yet written when the writer goes is written at once.
//
//   auto* kept = new KeptRowsWriter(table, setAside, path, jobs, this);
//   kept->Watch(model);              // each change of the table's model
//   std::vector<parcel::TableRow> earlier = kept->Load();

#include <QObject>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/parcel/order_table.h"
#include "core/parcel/pending_rows.h"

class QAbstractItemModel;
class QTimer;

namespace kelvari::desktop {

class JobRunner;

class KeptRowsWriter : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDelay{2000};

    KeptRowsWriter(std::shared_ptr<const parcel::OrderTable> table,
                   std::shared_ptr<const parcel::SetAsideRows> setAside, std::string path,
                   JobRunner& jobs, QObject* parent = nullptr,
                   std::chrono::milliseconds delay = kDelay);
    // Writes a change that is still waiting, on this thread.
    ~KeptRowsWriter() override;

    const std::string& Path() const { return path_; }
    // Every change of `model` (rows in or out, cells, a reset) is written soon.
    void Watch(QAbstractItemModel* model);
    // The file is written after the delay (once for any number of calls meanwhile).
    void WriteSoon();
    // Whether a change waits to be written (or is being written).
    bool Waiting() const;
    // Writes the rows now, on this thread. False when the file could not be written.
    bool WriteNow();
    // The rows the file holds (written by an earlier run, for instance).
    std::vector<parcel::TableRow> Load() const;

private:
    void StartWrite();

    std::shared_ptr<const parcel::OrderTable> table_;
    std::shared_ptr<const parcel::SetAsideRows> setAside_;
    std::string path_;
    JobRunner& jobs_;
    QTimer* timer_ = nullptr;
    bool writing_ = false;  // a write runs on the job runner
};

}  // namespace kelvari::desktop
