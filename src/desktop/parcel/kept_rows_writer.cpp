/*
 * Writes the table's rows not ordered yet, plus the set-aside rows, to a file a short delay after
 * the table's model changes. Watch routes every model change to WriteSoon, whose single-shot timer
 * turns a burst of changes into one StartWrite. StartWrite saves on the job runner. While writing_
 * is set, a later timeout reschedules itself instead of starting a second write. The destructor
 * writes at once when the timer still runs.
 */
#include "desktop/parcel/kept_rows_writer.h"

#include <QAbstractItemModel>
#include <QTimer>

#include "desktop/app/job_runner.h"

namespace kelvari::desktop {

KeptRowsWriter::KeptRowsWriter(std::shared_ptr<const parcel::OrderTable> table,
                               std::shared_ptr<const parcel::SetAsideRows> setAside,
                               std::string path, JobRunner& jobs, QObject* parent,
                               std::chrono::milliseconds delay)
    : QObject(parent),
      table_(std::move(table)),
      setAside_(std::move(setAside)),
      path_(std::move(path)),
      jobs_(jobs),
      timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setInterval(delay);
    connect(timer_, &QTimer::timeout, this, &KeptRowsWriter::StartWrite);
}

KeptRowsWriter::~KeptRowsWriter() {
    // Whatever the jobs still do to the table, what it holds now is kept.
    if (timer_->isActive())
        WriteNow();
}

void KeptRowsWriter::Watch(QAbstractItemModel* model) {
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, &KeptRowsWriter::WriteSoon);
    connect(model, &QAbstractItemModel::dataChanged, this, &KeptRowsWriter::WriteSoon);
    connect(model, &QAbstractItemModel::modelReset, this, &KeptRowsWriter::WriteSoon);
}

void KeptRowsWriter::WriteSoon() {
    // A running timer is not restarted, so steady edits are written at most one delay after the
    // first change.
    if (!timer_->isActive())
        timer_->start();
}

bool KeptRowsWriter::Waiting() const {
    return timer_->isActive() || writing_;
}

bool KeptRowsWriter::WriteNow() {
    return parcel::SavePendingRows(*table_, path_, setAside_.get());
}

std::vector<parcel::TableRow> KeptRowsWriter::Load() const {
    return parcel::LoadPendingRows(path_, table_->ColumnCount());
}

void KeptRowsWriter::StartWrite() {
    if (writing_) {
        WriteSoon();  // one write at a time; this one follows
        return;
    }
    writing_ = true;
    jobs_.Run(
        this,
        [table = table_, aside = setAside_, path = path_](std::stop_token) {
            parcel::SavePendingRows(*table, path, aside.get());
        },
        [this] { writing_ = false; });
}

}  // namespace kelvari::desktop
