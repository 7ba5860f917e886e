#pragma once
// Past orders in the order table: the history query with its filters and pages, the
// cancellation of an order, the copy texts of a row, and the order table's context menu.
//
// The query takes every row out of the table; those not ordered yet are set aside (kept with the
// table's pending rows, pending_rows.h) until the undo brings them back. Its caller asks first
// (SetAsideQuestion) when the table has such rows, begins the history query's own guard
// (caption "停止") on its GUI thread, hides the paging buttons, runs QueryOrders on a worker with
// the guard's stop token, and back on the GUI thread shows `message` on failure and the paging
// buttons as told, and ends the guard.

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/parcel/order_table.h"
#include "core/parcel/parcel_service.h"
#include "core/parcel/pending_rows.h"

namespace kelvari::app {
class LogWriter;
}

namespace kelvari::parcel {

// The status column's text for an order status code: 1 "已发件", 2 "已退单", any other
// "下单成功".
std::string_view OrderStatusText(int code);

// The entries of the status filter and the code each sends: 全部 -1, 下单成功 0, 已退单 2,
// 已发件 1.
struct StatusChoice {
    std::string_view text;
    int code;
};
std::span<const StatusChoice> OrderStatusChoices();

// Where a page stands among the answer's pages. `last` and `total` are 0 and -1 when the answer
// does not say (no "total"), unless it is the last page, whose place tells them.
struct PageInfo {
    int current = 1;
    int last = 0;
    long long total = -1;  // rows on all pages

    friend bool operator==(const PageInfo&, const PageInfo&) = default;
};

// The page an answer (current_page, per_page, total, next_page_url) shows, `rows` rows long;
// `asked` stands for a missing current_page.
PageInfo ReadPageInfo(const api::PagePlace& place, int asked, int rows);
// "第 2 / 5 页，共 93 条"; without a known total "第 2 页".
std::string PageText(const PageInfo& page);

// The question before a query takes rows not ordered yet out of the table.
std::string SetAsideQuestion(int rows);

// What a page query did.
struct PageResult {
    bool ok = false;
    std::string message;  // failure: the text to show (title "错误：")
    int rows = 0;         // rows put into the table
    bool showPrevious = false;
    bool showNext = false;
    PageInfo page;  // ok: where the page stands
};

inline constexpr std::string_view kParseFailurePrefix = "解析查询结果失败！错误信息：";

// Whether the answer of a list query came. False, with the text to show in `result.message`,
// when the service refused (its message) or the answer could not be read (the parse failure,
// also logged as a warning with the answer's excerpt as its trace).
bool ReadListAnswer(const api::AnswerStatus& answer, PageResult& result, app::LogWriter* log);

// The paged query of the order list and of the consumption records. With `newFilters` they
// replace the stored ones, `tidy` trims them, and the page is 1; without, the stored page moves
// by `step` (never below 1). `empty` empties the table, `fetch` answers the stored query, and
// `rowOf(entry, number)` makes each entry of the page a row numbered from
// (current_page - 1) * per_page + 1. An empty page shows no paging button. A stop request ends
// the filling of rows: the rows made so far are put into the table.
template <typename Query, typename Tidy, typename Empty, typename Fetch, typename RowOf>
PageResult QueryPage(OrderTable& table, Query& stored, int step, const Query* newFilters, Tidy tidy,
                     Empty empty, Fetch fetch, RowOf rowOf, std::stop_token stop,
                     app::LogWriter* log) {
    if (newFilters) {
        stored = *newFilters;
        tidy(stored);
        stored.page = 1;
    } else {
        stored.page = std::max(1, stored.page + step);
    }
    empty();

    PageResult result;
    const auto answer = fetch(std::as_const(stored));
    if (!ReadListAnswer(answer, result, log))
        return result;
    const auto& page = answer.Value();
    const std::size_t count = page.data.size();
    result.page = ReadPageInfo(page, stored.page, 0);
    if (count == 0)
        return result;
    const long long first =
        (static_cast<long long>(page.currentPage.value_or(0)) - 1) * page.perPage;
    std::vector<TableRow> rows;
    rows.reserve(count);
    for (std::size_t i = 0; i < count && !stop.stop_requested(); ++i)
        rows.push_back(rowOf(page.data[i], first + static_cast<long long>(i) + 1));
    result.rows = static_cast<int>(rows.size());
    result.page = ReadPageInfo(page, stored.page, static_cast<int>(count));
    table.AppendRows(std::move(rows));
    result.showPrevious = !page.prevPageUrl.empty();
    result.showNext = !page.nextPageUrl.empty();
    return result;
}

// One page of orders into the table, which is emptied first, its pending rows going to
// `setAside` (given up without one). With `newFilters` they replace the
// stored ones (the waybill trimmed) and the page is 1; without, the stored page moves by `step`
// (-1 or +1, never below 1). A waybill asks for that order alone. Row i (from 1) of the page is
// numbered (current_page - 1) * per_page + i; an empty page shows no paging button. An answer
// that is not JSON is logged as a warning with its parser's message. A stop request ends the
// filling of rows: the rows made so far are put into the table.
PageResult QueryOrders(OrderTable& table, ParcelService& service, OrderQuery& stored, int step,
                       const OrderQuery* newFilters, std::stop_token stop = {},
                       app::LogWriter* log = nullptr, SetAsideRows* setAside = nullptr);

struct CancelResult {
    enum class Outcome {
        kNothing,    // no such row, or it is not being cancelled: nothing was sent
        kCancelled,  // show `message` (title "成功："); the balance is stored
        kFailed,     // show `message`, the service's (title "失败：")
    };
    Outcome outcome = Outcome::kNothing;
    std::string message;
    double balance = 0;  // kCancelled: the account's new balance
};

// "申请退单", after the user has said yes to CancelQuestion, in two steps. BeginCancellation
// marks the rows that may be cancelled (MayCancel) as cancelling ("正在退单"), each in one step
// with its test, and returns them in the order given: a row already cancelling, or one changed
// since it was shown, is left out, so that no order is sent for cancellation twice.
std::vector<RowId> BeginCancellation(OrderTable& table, std::span<const RowId> rows);
// Then, off the GUI thread, for each row BeginCancellation returned: asks the service to cancel
// the order of the row's waybill. Success makes the row cancelled ("已退单"), its waybill kept,
// and keeps the balance the service gives back (an answer that names no balance leaves the kept
// one alone); a refusal makes it ordered again and gives the service's message. A row that is
// not cancelling is not sent (kNothing).
CancelResult RequestCancellation(OrderTable& table, RowId row, ParcelService& service);
// RequestCancellation for each row in turn while no stop is requested; rows left when one is are
// ordered again without a request (kNothing). One result per row, in order.
std::vector<CancelResult> RequestCancellations(OrderTable& table, std::span<const RowId> rows,
                                               ParcelService& service, std::stop_token stop = {});

// The question asked before cancelling: "确定要对快递单号 " + the waybills + " 申请退单吗？退单后
// 费用退回余额。", the waybills joined by "、"; past kNamedWaybills the rest are counted
// ("YT1、…、YT10 等 12 单").
inline constexpr std::size_t kNamedWaybills = 10;
std::string CancelQuestion(std::span<const std::string> waybills);

// The text "复制" puts on the clipboard: the row's cell in `column` (the order table copies its
// waybill, column 1; the consumption table its order number, column 0). nullopt without a row.
std::optional<std::string> CopyCell(const OrderTable& table, int row, int column);
// The text "复制整行" puts on the clipboard: columns 1 to the last, each followed by a tab.
std::optional<std::string> CopyWholeRow(const OrderTable& table, int row);

// The context menu of the order and consumption tables, items in this order.
enum TableMenuItem : int {
    kMenuImport,
    kMenuExport,
    kMenuDelete,
    kMenuClear,
    kMenuCopy,
    kMenuPaste,
    kMenuEdit,
    kMenuCopyRow,
    kMenuCancelOrder,
    kTableMenuItemCount,
};
std::string_view TableMenuText(TableMenuItem item);

struct MenuItemState {
    bool visible = true;
    bool enabled = true;
    // Off: what a button or key that asks anyway is told; empty, and it does nothing.
    std::string_view refusal;

    friend bool operator==(const MenuItemState&, const MenuItemState&) = default;
};
using TableMenuState = std::array<MenuItemState, kTableMenuItemCount>;

inline constexpr std::string_view kNothingToExportMessage = "没有值得可导出的数据！";

// "编辑" fits a row that waits to be ordered or corrected (pending, failed or refused): never
// one that is in a run, ordered or may be, or in or past a cancellation.
bool MayEdit(RowStatus status);
// "申请退单" fits an ordered row with its waybill and its order id.
bool MayCancel(const RowFacts& row);

// The one rule of the order table's commands, which its menu, keys and buttons all ask, for the
// selected rows (OrderTable::FactsOf), whether the table has rows and whether a job of the table
// (an order run, import, paste or export) runs:
//   导入, 粘帖     no job
//   导出, 清空     no job, and rows (导出 on an empty table says kNothingToExportMessage)
//   删除           no job, and rows selected
//   编辑           no job, and one row selected that MayEdit
//   复制           one row selected, with a waybill
//   复制整行       one row selected
//   申请退单       rows selected, every one of them MayCancel
TableMenuState OrderTableMenu(std::span<const RowFacts> selection, bool hasRows, bool taskRunning);
// The same for the rows with these ids that the table still has.
TableMenuState OrderTableMenu(const OrderTable& table, std::span<const RowId> selection,
                              bool taskRunning);
// The consumption table's menu: only copy and copy row, which need a selected row.
TableMenuState ConsumptionTableMenu(bool hasSelection);

}  // namespace kelvari::parcel
