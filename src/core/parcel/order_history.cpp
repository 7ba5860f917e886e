/*
 * Turns order records into order-table rows and answers into page places and texts, and runs the
 * order query through QueryPage, whose emptying step hands the table's rows to the set-aside
 * store. Cancellation runs in two steps that share the rows' state in the table. BeginCancellation
 * marks rows as cancelling, and RequestCancellation only acts on rows still marked that way, so
 * the marking must come first. It also keeps the balance in the service. The rest builds the
 * clipboard texts of a row and decides which items of the context menus are shown and enabled.
 */
#include "core/parcel/order_history.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/app/log_writer.h"
#include "core/text/number_format.h"
#include "core/text/trim.h"

namespace kelvari::parcel {
namespace {

// Listed in the order the filter shows them, so the codes are not ascending; "全部" sends
// kAnyOrderStatus.
constexpr StatusChoice kStatusChoices[] = {
    {"全部", kAnyOrderStatus}, {"下单成功", 0}, {"已退单", 2}, {"已发件", 1}};

// Puts a comma between parts but not before the first, and empty parts still get their commas, so
// each field keeps its place: {"Li", "", "Road 5", "100"} gives "Li,,Road 5,100".
std::string Joined(std::initializer_list<const std::string*> parts) {
    std::string text;
    bool first = true;
    for (const std::string* part : parts) {
        if (!first)
            text += ',';
        first = false;
        text += *part;
    }
    return text;
}

// The cells follow the table's column order, with the page's running number first; `item` carries
// the order id for the row.
TableRow OrderRow(const api::OrderRecord& o, long long number) {
    TableRow row;
    row.item = o.id;
    row.cells = {std::to_string(number),
                 o.waybill,
                 Joined({&o.sender, &o.senderPhone, &o.senderAddress, &o.senderZipcode}),
                 Joined({&o.receiver, &o.receiverPhone, &o.receiverAddress, &o.receiverZipcode}),
                 o.goods,
                 std::to_string(o.weight),
                 text::NumberText(o.price),
                 o.company,
                 o.createdAt,
                 std::string(OrderStatusText(o.status))};
    return row;
}

}  // namespace

// Code 0 and any unknown code both read as "下单成功".
std::string_view OrderStatusText(int code) {
    switch (code) {
        case 1:
            return "已发件";
        case 2:
            return "已退单";
        default:
            return "下单成功";
    }
}

std::span<const StatusChoice> OrderStatusChoices() {
    return kStatusChoices;
}

// The prefix and the warning apply only to unreadable answers; a refusal's message is shown as the
// service gave it.
bool ReadListAnswer(const api::AnswerStatus& answer, PageResult& result, app::LogWriter* log) {
    if (answer.Ok()) {
        result.ok = true;
        return true;
    }
    if (answer.State() != api::AnswerState::kUnreadable) {
        result.message = answer.Message();
        return false;
    }
    result.message = std::string(kParseFailurePrefix) + answer.Message();
    if (log)
        log->LogWarning(result.message, answer.Excerpt());
    return false;
}

// For example, total 93, perPage 20, current 2 and 20 rows give last (93+19)/20 = 5, and the total
// stays 93. Without a total, a page with no next URL is taken as the last one. If there is a next
// URL, last and total keep 0 and -1.
PageInfo ReadPageInfo(const api::PagePlace& place, int asked, int rows) {
    PageInfo page;
    page.current = place.currentPage.value_or(asked);
    page.current = std::max(page.current, 1);
    const long long perPage = std::max(place.perPage, 0);
    if (place.total && perPage > 0) {
        page.total = std::max<long long>(*place.total, 0);
        page.last = static_cast<int>(std::min<long long>((page.total + perPage - 1) / perPage,
                                                         std::numeric_limits<int>::max()));
        // A total that does not reach this page is an old count: this page is there all the same.
        page.last = std::max(page.last, page.current);
        // For example, total 10 on page 3 with 5 rows of 20 per page raises last from 1 to 3 and
        // the total to 2*20+5 = 45.
        page.total = std::max(page.total, (page.current - 1) * perPage + rows);
    } else if (place.nextPageUrl.empty()) {
        page.last = page.current;
        page.total = (page.current - 1) * perPage + rows;
    }
    return page;
}

std::string PageText(const PageInfo& page) {
    const std::string current = std::to_string(page.current);
    // Falls back to the short text whenever ReadPageInfo could not tell the last page or the
    // total.
    if (page.last <= 0 || page.total < 0)
        return "第 " + current + " 页";
    return "第 " + current + " / " + std::to_string(page.last) + " 页，共 " +
           std::to_string(page.total) + " 条";
}

std::string SetAsideQuestion(int rows) {
    return "表格中还有 " + std::to_string(rows) +
           " 行没有下单。查询会把它们移出表格（仍保存在本机），之后可用“撤销”（Ctrl+Z）"
           "恢复。是否继续查询？";
}

// QueryPage empties the table before fetching, so the rows leave the table even when the query
// then fails. Without `setAside`, the taken rows are dropped.
PageResult QueryOrders(OrderTable& table, ParcelService& service, OrderQuery& stored, int step,
                       const OrderQuery* newFilters, std::stop_token stop, app::LogWriter* log,
                       SetAsideRows* setAside) {
    return QueryPage(
        table, stored, step, newFilters,
        [](OrderQuery& query) { query.waybill = text::TrimBlanks(query.waybill); },
        [&table, setAside] {
            table.TakeAllRows([setAside](std::vector<TableRow> rows) {
                if (setAside)
                    setAside->AddPending(std::move(rows));
            });
        },
        [&service](const OrderQuery& query) { return service.ListParcels(query); }, OrderRow, stop,
        log);
}

// SetStateIf tests and sets in one step. A row already cancelling fails MayCancel because its
// status is no longer kOrdered, so a second click marks nothing.
std::vector<RowId> BeginCancellation(OrderTable& table, std::span<const RowId> rows) {
    std::vector<RowId> marked;
    for (RowId id : rows)
        if (table.SetStateIf(id, RowState{RowStatus::kCancelling}, MayCancel))
            marked.push_back(id);
    return marked;
}

CancelResult RequestCancellation(OrderTable& table, RowId row, ParcelService& service) {
    CancelResult result;
    const std::optional<TableRow> current = table.RowById(row);
    // A missing row, a row not cancelling, or one without a waybill sends nothing and leaves its
    // state as it is.
    if (!current || current->state.status != RowStatus::kCancelling ||
        current->cells.size() <= kColumnWaybill || current->cells[kColumnWaybill].empty())
        return result;
    const Answer<std::optional<double>> answer =
        service.CancelParcel(current->cells[kColumnWaybill]);
    if (!answer.Ok()) {
        table.SetState(row, RowState{RowStatus::kOrdered});
        result.outcome = CancelResult::Outcome::kFailed;
        result.message = answer.Message();
        return result;
    }
    result.outcome = CancelResult::Outcome::kCancelled;
    result.message = "退单成功！";
    // The waybill stays: it is what the shop owner looks the refunded order up by.
    table.SetState(row, RowState{RowStatus::kCancelled});
    // An answer without a balance reports the service's kept balance; one with a balance also
    // stores it there.
    if (!answer.Value()) {
        result.balance = service.Balance();
    } else {
        result.balance = *answer.Value();
        service.SetBalance(result.balance);
    }
    return result;
}

// The stop is checked before each request, never during one. Every row after the stop gets a
// default kNothing result and goes back to ordered if it is still cancelling.
std::vector<CancelResult> RequestCancellations(OrderTable& table, std::span<const RowId> rows,
                                               ParcelService& service, std::stop_token stop) {
    std::vector<CancelResult> results;
    results.reserve(rows.size());
    for (RowId row : rows) {
        if (!stop.stop_requested()) {
            results.push_back(RequestCancellation(table, row, service));
            continue;
        }
        table.SetStateIf(row, RowState{RowStatus::kOrdered}, [](const RowFacts& facts) {
            return facts.status == RowStatus::kCancelling;
        });
        results.emplace_back();
    }
    return results;
}

std::string CancelQuestion(std::span<const std::string> waybills) {
    std::string named;
    // With 12 waybills, only the first 10 are named, then " 等 12 单" is added; no waybills leave
    // the name part empty.
    const std::size_t shown = std::min(waybills.size(), kNamedWaybills);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0)
            named += "、";
        named += waybills[i];
    }
    if (shown < waybills.size())
        named += " 等 " + std::to_string(waybills.size()) + " 单";
    return "确定要对快递单号 " + named + " 申请退单吗？退单后费用退回余额。";
}

// `row` is a display position, not a RowId; the cell can be moved out because RowAt returns its
// own copy.
std::optional<std::string> CopyCell(const OrderTable& table, int row, int column) {
    std::optional<TableRow> r = table.RowAt(row);
    if (!r || column < 0 || column >= static_cast<int>(r->cells.size()))
        return std::nullopt;
    return std::move(r->cells[column]);
}

std::optional<std::string> CopyWholeRow(const OrderTable& table, int row) {
    std::optional<TableRow> r = table.RowAt(row);
    if (!r)
        return std::nullopt;
    std::string text;
    // Column 0, the running number, is skipped; every cell, the last one included, ends with a
    // tab, so a row of one cell gives "".
    for (std::size_t column = 1; column < r->cells.size(); ++column) {
        text += r->cells[column];
        text += '\t';
    }
    return text;
}

std::string_view TableMenuText(TableMenuItem item) {
    static constexpr std::string_view texts[kTableMenuItemCount] = {
        "导入", "导出", "删除", "清空", "复制", "粘帖", "编辑", "复制整行", "申请退单"};
    // The array is sized by kTableMenuItemCount, so a new item needs its text here; an
    // out-of-range item gives an empty view.
    return item >= 0 && item < kTableMenuItemCount ? texts[item] : std::string_view();
}

bool MayEdit(RowStatus status) {
    return status == RowStatus::kPending || status == RowStatus::kFailed ||
           status == RowStatus::kRefused;
}

bool MayCancel(const RowFacts& row) {
    return row.status == RowStatus::kOrdered && row.hasWaybill && row.hasOrderId;
}

TableMenuState OrderTableMenu(std::span<const RowFacts> selection, bool hasRows, bool taskRunning) {
    const bool one = selection.size() == 1;
    TableMenuState menu{};
    menu[kMenuImport].enabled = !taskRunning;
    menu[kMenuExport].enabled = !taskRunning && hasRows;
    if (!taskRunning && !hasRows)
        menu[kMenuExport].refusal = kNothingToExportMessage;
    menu[kMenuDelete].enabled = !taskRunning && !selection.empty();
    menu[kMenuClear].enabled = !taskRunning && hasRows;
    menu[kMenuCopy].enabled = one && selection.front().hasWaybill;
    menu[kMenuPaste].enabled = !taskRunning;
    menu[kMenuEdit].enabled = !taskRunning && one && MayEdit(selection.front().status);
    menu[kMenuCopyRow].enabled = one;
    // The empty check is needed because all_of over no rows is true. Copy, copy row and cancel
    // stay usable while a job runs.
    menu[kMenuCancelOrder].enabled =
        !selection.empty() && std::all_of(selection.begin(), selection.end(), MayCancel);
    return menu;
}

TableMenuState OrderTableMenu(const OrderTable& table, std::span<const RowId> selection,
                              bool taskRunning) {
    return OrderTableMenu(table.FactsOf(selection), table.RowCount() > 0, taskRunning);
}

TableMenuState ConsumptionTableMenu(bool hasSelection) {
    // Everything is hidden first; only the two copy items are shown again, enabled by the
    // selection.
    TableMenuState menu{};
    for (MenuItemState& item : menu)
        item.visible = false;
    for (TableMenuItem item : {kMenuCopy, kMenuCopyRow}) {
        menu[item].visible = true;
        menu[item].enabled = hasSelection;
    }
    return menu;
}

}  // namespace kelvari::parcel
