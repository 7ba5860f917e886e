/*
 * Sorts and filters the rows of an OrderTableModel for a view. Comparisons read cell texts by row
 * id from the source's table and order them by the column's kind. A row passes the filter when the
 * needle matches one of its cells. Selections and lookups convert between shown rows and table ids
 * by mapping through the source model, so a shown row number is never used as a table index.
 */
#include "desktop/parcel/sorted_rows_model.h"

#include <algorithm>

#include "desktop/app/qt_support.h"
#include "desktop/parcel/order_table_model.h"

namespace kelvari::desktop {

SortedRowsModel::SortedRowsModel(OrderTableModel& source, KindOfColumn kindOf, QObject* parent)
    : QSortFilterProxyModel(parent), source_(source), kindOf_(kindOf) {
    setSourceModel(&source_);
    // Unsorted until a header is clicked: the rows in their order of entry.
    sort(-1);
}

void SortedRowsModel::SetFilterText(const QString& text) {
    // Setting the same text again returns here without filtering the rows again.
    if (text == filter_)
        return;
    filter_ = text;
    // The needle is converted once here, so filterAcceptsRow does not convert the QString for
    // every row.
    needle_ = FromQt(text);
    invalidateFilter();
}

std::vector<parcel::RowId> SortedRowsModel::RowIds(const QModelIndexList& indexes) const {
    std::vector<int> rows;
    rows.reserve(indexes.size());
    // Selecting several cells of one row gives one index per cell. Sorting and unique leave each
    // shown row once, top to bottom: rows 3, 1, 3 become 1, 3.
    for (const QModelIndex& i : indexes)
        if (i.isValid() && i.model() == this)
            rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<parcel::RowId> ids;
    ids.reserve(rows.size());
    for (int row : rows)
        if (parcel::RowId id = RowIdAt(row))
            ids.push_back(id);
    return ids;
}

parcel::RowId SortedRowsModel::RowIdAt(int row) const {
    const QModelIndex shown = index(row, 0);
    // A row outside the shown range gives an invalid index, and the result is 0.
    return shown.isValid() ? source_.RowIdAt(mapToSource(shown).row()) : 0;
}

int SortedRowsModel::RowOf(parcel::RowId id) const {
    const int sourceRow = source_.RowOf(id);
    if (sourceRow < 0)
        return -1;
    const QModelIndex shown = mapFromSource(source_.index(sourceRow, 0));
    // mapFromSource gives an invalid index when the filter hides the row, so the result is -1.
    return shown.isValid() ? shown.row() : -1;
}

bool SortedRowsModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const int column = left.column();
    const parcel::OrderTable& table = source_.Table();
    // The indexes passed in here are source rows, so each is turned into its id before the cell
    // text is read.
    const std::string a = table.CellTextById(source_.RowIdAt(left.row()), column);
    const std::string b = table.CellTextById(source_.RowIdAt(right.row()), column);
    if (const int order = parcel::CompareCells(kindOf_(column), a, b); order != 0)
        return order < 0;
    // Equal rows keep their order of entry either way round: Qt sorts descending by asking
    // lessThan(right, left).
    return sortOrder() == Qt::AscendingOrder ? left.row() < right.row() : left.row() > right.row();
}

bool SortedRowsModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    // An empty needle accepts every row without looking anything up in the table.
    if (needle_.empty())
        return true;
    const std::optional<parcel::TableRow> row = source_.Table().RowById(source_.RowIdAt(sourceRow));
    // A source row whose id is no longer in the table is rejected.
    return row && parcel::RowMatches(row->cells, needle_);
}

}  // namespace kelvari::desktop
