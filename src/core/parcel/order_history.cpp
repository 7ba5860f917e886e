#include "core/parcel/order_history.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/api/json_value.h"
#include "core/app/log_writer.h"
#include "core/text/number_format.h"
#include "core/text/trim.h"

namespace kelvari::parcel {
namespace {

constexpr StatusChoice kStatusChoices[] = {
    {"全部", kAnyOrderStatus}, {"下单成功", 0}, {"已退单", 2}, {"已发件", 1}};

std::string Joined(const api::JsonValue& item, std::initializer_list<std::string_view> keys) {
    std::string text;
    bool first = true;
    for (std::string_view key : keys) {
        if (!first)
            text += ',';
        first = false;
        text += item.Text(key);
    }
    return text;
}

TableRow OrderRow(const api::JsonValue& item, long long number) {
    TableRow row;
    row.item = item.Integer("id");
    row.cells = {
        std::to_string(number),
        item.Text("waybill"),
        Joined(item, {"sender", "sender_phone", "sender_address", "sender_zipcode"}),
        Joined(item, {"receiver", "receiver_phone", "receiver_address", "receiver_zipcode"}),
        item.Text("goods"),
        std::to_string(item.Integer("weight")),
        text::NumberText(item.Number("price")),
        item.Text("company"),
        item.Text("created_at"),
        std::string(OrderStatusText(item.Integer("status")))};
    return row;
}

}  // namespace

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

namespace {

// What the log keeps of an answer that could not be read: its size and its first bytes (up to a
// whole character), enough to tell an error page from a cut answer without the names, phones
// and addresses further on.
std::string AnswerExcerpt(std::string_view text) {
    constexpr std::size_t kExcerpt = 32;
    std::size_t end = std::min(text.size(), kExcerpt);
    while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    std::string out = std::to_string(text.size()) + " bytes: " + std::string(text.substr(0, end));
    if (end < text.size())
        out += "...";
    return out;
}

}  // namespace

bool ReadListAnswer(ServiceAnswer& answer, api::JsonValue& json, PageResult& result,
                    app::LogWriter* log) {
    if (!answer.ok) {
        result.message = std::move(answer.text);
        return false;
    }
    if (!json.Parse(answer.text)) {
        result.message = std::string(kParseFailurePrefix) + json.LastError();
        if (log)
            log->LogWarning(result.message, AnswerExcerpt(answer.text));
        return false;
    }
    result.ok = true;
    return true;
}

PageInfo ReadPageInfo(const api::JsonValue& json, int asked, int rows) {
    PageInfo page;
    page.current = json.Member("current_page").IsEmpty() ? asked : json.Integer("current_page");
    page.current = std::max(page.current, 1);
    const long long perPage = std::max(json.Integer("per_page"), 0);
    if (!json.Member("total").IsEmpty() && perPage > 0) {
        page.total = std::max<long long>(static_cast<long long>(json.Number("total")), 0);
        page.last = static_cast<int>(std::min<long long>((page.total + perPage - 1) / perPage,
                                                         std::numeric_limits<int>::max()));
        // A total that does not reach this page is an old count: this page is there all the same.
        page.last = std::max(page.last, page.current);
        page.total = std::max(page.total, (page.current - 1) * perPage + rows);
    } else if (json.Text("next_page_url").empty()) {
        page.last = page.current;
        page.total = (page.current - 1) * perPage + rows;
    }
    return page;
}

std::string PageText(const PageInfo& page) {
    const std::string current = std::to_string(page.current);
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

PageResult QueryOrders(OrderTable& table, ParcelService& service, OrderQuery& stored, int step,
                       const OrderQuery* newFilters, std::stop_token stop, app::LogWriter* log,
                       SetAsideRows* setAside) {
    if (newFilters) {
        stored = *newFilters;
        stored.waybill = text::TrimBlanks(stored.waybill);
        stored.page = 1;
    } else {
        stored.page = std::max(1, stored.page + step);
    }
    table.TakeAllRows([setAside](std::vector<TableRow> rows) {
        if (setAside)
            setAside->AddPending(std::move(rows));
    });

    PageResult result;
    ServiceAnswer answer = service.ListParcels(stored);
    api::JsonValue json;
    if (!ReadListAnswer(answer, json, result, log))
        return result;
    const api::JsonValue data = json.Member("data");
    const std::size_t count = data.Size();
    result.page = ReadPageInfo(json, stored.page, 0);
    if (count == 0)
        return result;
    const long long first =
        (static_cast<long long>(json.Integer("current_page")) - 1) * json.Integer("per_page");
    std::vector<TableRow> rows;
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (stop.stop_requested())
            break;
        rows.push_back(OrderRow(data.Item(i), first + static_cast<long long>(i) + 1));
    }
    result.rows = static_cast<int>(rows.size());
    result.page = ReadPageInfo(json, stored.page, static_cast<int>(count));
    table.AppendRows(std::move(rows));
    result.showPrevious = !json.Text("prev_page_url").empty();
    result.showNext = !json.Text("next_page_url").empty();
    return result;
}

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
    if (!current || current->state.status != RowStatus::kCancelling ||
        current->cells.size() <= kColumnWaybill || current->cells[kColumnWaybill].empty())
        return result;
    ServiceAnswer answer = service.CancelParcel(current->cells[kColumnWaybill]);
    if (!answer.ok) {
        table.SetState(row, RowState{RowStatus::kOrdered});
        result.outcome = CancelResult::Outcome::kFailed;
        result.message = std::move(answer.text);
        return result;
    }
    result.outcome = CancelResult::Outcome::kCancelled;
    result.message = "退单成功！";
    // The waybill stays: it is what the shop owner looks the refunded order up by.
    table.SetState(row, RowState{RowStatus::kCancelled});
    if (text::TrimBlanksView(answer.text).empty()) {
        result.balance = service.Balance();
    } else {
        result.balance = text::LeadingNumber(answer.text);
        service.SetBalance(result.balance);
    }
    return result;
}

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
    for (std::size_t column = 1; column < r->cells.size(); ++column) {
        text += r->cells[column];
        text += '\t';
    }
    return text;
}

std::string_view TableMenuText(TableMenuItem item) {
    static constexpr std::string_view texts[kTableMenuItemCount] = {
        "导入", "导出", "删除", "清空", "复制", "粘帖", "编辑", "复制整行", "申请退单"};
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
    menu[kMenuCancelOrder].enabled =
        !selection.empty() && std::all_of(selection.begin(), selection.end(), MayCancel);
    return menu;
}

TableMenuState OrderTableMenu(const OrderTable& table, std::span<const RowId> selection,
                              bool taskRunning) {
    return OrderTableMenu(table.FactsOf(selection), table.RowCount() > 0, taskRunning);
}

TableMenuState ConsumptionTableMenu(bool hasSelection) {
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
