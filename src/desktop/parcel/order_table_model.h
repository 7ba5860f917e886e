#pragma once
// A Qt table model over a parcel::OrderTable (the order table, the consumption table, the
// address table), for views on the GUI thread while workers fill and change the table.
//
// The table announces each change on the thread that made it; the model queues it and applies
// it on its own thread, in order, to a mirror of the row ids. rowCount() and data() answer from
// the mirror, so they never run ahead of the notifications the view has had, and cells are
// read by row id, so a row deleted meanwhile reads empty instead of another row's text. Changes
// of cells are gathered and announced at most once per kCellFlushMs.
//
//   OrderTableModel model(table);
//   view->setModel(&model);
//   std::vector<parcel::RowId> rows = model.RowIds(view->selectionModel()->selectedRows());

#include <QAbstractTableModel>
#include <QTimer>
#include <mutex>
#include <vector>

#include "core/parcel/order_table.h"

namespace kelvari::desktop {

class OrderTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kCellFlushMs = 50;

    // The table must outlive the model.
    explicit OrderTableModel(parcel::OrderTable& table, QObject* parent = nullptr);
    ~OrderTableModel() override;

    parcel::OrderTable& Table() const { return table_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The id of the row the view shows at `row`; 0 for none.
    parcel::RowId RowIdAt(int row) const;
    // The ids of the rows of the indexes (each row once, top to bottom).
    std::vector<parcel::RowId> RowIds(const QModelIndexList& indexes) const;
    // Where the view shows the row; -1 when it does not (yet, or any more).
    int RowOf(parcel::RowId id) const;

    // Applies every change queued so far at once (the event loop does it anyway).
    void ApplyPendingChanges();

private:
    struct Change {
        parcel::TableChange change;
        std::vector<parcel::RowId> ids;  // rows inserted, or every row after a reset
    };

    // On the writing thread, with the table locked.
    void Queue(const parcel::TableChange& change);
    void Apply(const Change& change);
    void InsertRows(int first, std::vector<parcel::RowId> ids);
    void FlushCells();

    parcel::OrderTable& table_;
    int subscription_ = 0;
    std::vector<parcel::RowId> mirror_;  // ascending, as in the table

    std::mutex queueMutex_;
    std::vector<Change> queue_;
    bool applyPosted_ = false;

    // Cells changed since the last announcement: a block of rows and columns.
    bool cellsDirty_ = false;
    int dirtyTop_ = 0, dirtyBottom_ = 0, dirtyLeft_ = 0, dirtyRight_ = 0;
    QTimer cellTimer_;
};

}  // namespace kelvari::desktop
