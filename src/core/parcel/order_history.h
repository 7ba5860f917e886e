#pragma once
// Past orders in the order table: the history query with its filters and pages, the
// cancellation of an order, the copy texts of a row, and the order table's context menu.
//
// The query replaces every row of the table. Its caller begins the history query's own guard
// (caption "停止") on its GUI thread, hides the paging buttons, runs QueryOrders on a worker with
// the guard's stop token, and back on the GUI thread shows `message` on failure and the paging
// buttons as told, and ends the guard.

#include <array>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/api/json_value.h"
#include "core/parcel/order_table.h"
#include "core/parcel/parcel_service.h"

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

// What a page query did.
struct PageResult {
    bool ok = false;
    std::string message;  // failure: the text to show (title "错误：")
    int rows = 0;         // rows put into the table
    bool showPrevious = false;
    bool showNext = false;
};

inline constexpr std::string_view kParseFailurePrefix = "解析查询结果失败！错误信息：";

// Reads the answer of a list query into `json`. False, with the text to show in
// `result.message`, when the service refused (its message) or the answer is no JSON (the parse
// failure, also logged as a warning with the answer as its trace).
bool ReadListAnswer(ServiceAnswer& answer, api::JsonValue& json, PageResult& result,
                    app::LogWriter* log);

// One page of orders into the table, which is cleared first. With `newFilters` they replace the
// stored ones (the waybill trimmed) and the page is 1; without, the stored page moves by `step`
// (-1 or +1, never below 1). A waybill asks for that order alone. Row i (from 1) of the page is
// numbered (current_page - 1) * per_page + i; an empty page shows no paging button. An answer
// that is not JSON is logged as a warning with its parser's message. A stop request ends the
// filling of rows: the rows made so far are put into the table.
PageResult QueryOrders(OrderTable& table, ParcelService& service, OrderQuery& stored, int step,
                       const OrderQuery* newFilters, std::stop_token stop = {},
                       app::LogWriter* log = nullptr);

struct CancelResult {
    enum class Outcome {
        kNothing,    // no such row, or it has no waybill
        kCancelled,  // show `message` (title "成功："); the balance is stored
        kFailed,     // show `message`, the service's (title "失败：")
    };
    Outcome outcome = Outcome::kNothing;
    std::string message;
    double balance = 0;  // kCancelled: the account's new balance
};

// "申请退单" on a row: asks the service to cancel the order of the row's waybill; on success the
// waybill cell is cleared, the status becomes "已退单" and the balance the service gives back is
// kept (an answer that names no balance leaves the kept one alone).
CancelResult RequestCancellation(OrderTable& table, RowId row, ParcelService& service);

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

    friend bool operator==(const MenuItemState&, const MenuItemState&) = default;
};
using TableMenuState = std::array<MenuItemState, kTableMenuItemCount>;

// The order table's menu: while no job runs, the row commands need a selected row and export
// and clear need rows; while one runs, import, export, delete, clear, paste and edit are off.
TableMenuState OrderTableMenu(bool taskRunning, bool hasSelection, bool hasRows);
// The consumption table's menu: only copy and copy row, which need a selected row.
TableMenuState ConsumptionTableMenu(bool hasSelection);

}  // namespace kelvari::parcel
