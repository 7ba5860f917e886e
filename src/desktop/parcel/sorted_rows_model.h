#pragma once
// What a view of an OrderTableModel shows: its rows sorted by a column (by the column's kind:
// numbers, times or text; stable, so equal rows keep their order of entry) and narrowed to those
// holding a filter text in any cell. The table and its numbers stay as they are; commands take
// the rows the user sees through RowIds and RowOf, never through a view row as a table index.
//
//   SortedRowsModel shown(model, parcel::OrderColumnKind);
//   view->setModel(&shown);
//   view->setSortingEnabled(true);
//   shown.SetFilterText(filterEdit->text());
//   std::vector<parcel::RowId> rows = shown.RowIds(view->selectionModel()->selectedRows());

#include <QSortFilterProxyModel>
#include <string>
#include <vector>

#include "core/parcel/order_table.h"
#include "core/parcel/row_sorting.h"

namespace kelvari::desktop {

class OrderTableModel;

class SortedRowsModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using KindOfColumn = parcel::CellKind (*)(int column);

    // The source must outlive this model.
    SortedRowsModel(OrderTableModel& source, KindOfColumn kindOf, QObject* parent = nullptr);

    OrderTableModel& Source() const { return source_; }

    // Shows only the rows with the text in a cell (parcel::RowMatches); empty shows all.
    void SetFilterText(const QString& text);
    QString FilterText() const { return filter_; }

    // The table ids of the rows at these indexes of this model (each row once, top to bottom as
    // shown).
    std::vector<parcel::RowId> RowIds(const QModelIndexList& indexes) const;
    // The table id of the row shown at `row`; 0 for none.
    parcel::RowId RowIdAt(int row) const;
    // Where the row shows; -1 when it does not (filtered out, or not there).
    int RowOf(parcel::RowId id) const;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    OrderTableModel& source_;
    KindOfColumn kindOf_;
    QString filter_;
    std::string needle_;
};

}  // namespace kelvari::desktop
