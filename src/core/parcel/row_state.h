#pragma once
// Where an order row stands: never tried, in a run, ordered, refused, cancelled ... The order
// table keeps it as a value; the status column's text is made from it wherever the row is shown
// or written, and a text that comes in (a file, a paste, a history page, a cell written by hand)
// becomes a state in RowStateFromText alone.
//
//   table.SetState(id, RowState{RowStatus::kOrdering});
//   if (IsRowPending(table.State(row))) ...      // order_submission.h
//   RowStateText(state) == "正在下单"

#include <string>
#include <string_view>

namespace kelvari::parcel {

enum class RowStatus {
    kPending,        // never tried, or edited since: ""
    kChecking,       // its sender and receiver are being checked: "正在校验"
    kOrdering,       // checked, in the request being collected or under way: "正在下单"
    kOrdered,        // the service gave it a waybill: "下单成功"
    kResultUnknown,  // an accepted request's answer said nothing of it: "结果未知，请查询订单"
    kFailed,         // a shortage or a failed request; the next press sends it again: the reason
    kRefused,        // a check or the service refused it; it waits for a correction: the reason
    kCancelling,  // its cancellation is under way: "正在退单"
    kCancelled,   // "已退单"
    kShipped,     // "已发件"
};

struct RowState {
    RowStatus status = RowStatus::kPending;
    std::string reason;  // kFailed and kRefused: what the status column shows

    friend bool operator==(const RowState&, const RowState&) = default;
};

inline constexpr std::string_view kStatusValidating = "正在校验";
inline constexpr std::string_view kStatusOrdering = "正在下单";
inline constexpr std::string_view kStatusOrdered = "下单成功";
// A row of a request the service accepted whose answer said nothing about it: it may have been
// ordered, so it must not be ordered again blindly.
inline constexpr std::string_view kStatusResultUnknown = "结果未知，请查询订单";
inline constexpr std::string_view kStatusCancelling = "正在退单";
inline constexpr std::string_view kStatusCancelled = "已退单";
inline constexpr std::string_view kStatusShipped = "已发件";
// The prefix of the status of the rows of a failed last request.
inline constexpr std::string_view kLastRequestFailedPrefix = "失败:";

// The status column's text of a state; RowStateFromText reads every such text back to the
// state it came from.
std::string RowStateText(const RowState& state);

// The state a status text stands for: "" pending, the fixed texts above their states,
// "库存不足", "余额不足" and texts beginning with "失败" failed, any other text refused, with the
// text as its reason.
RowState RowStateFromText(std::string_view text);

// A row the service refused with `message` (a result without waybill, a refused request):
// failed, and so sent again, for a shortage or a message beginning with "失败" (or none at all,
// which says nothing against the row); refused otherwise, even when the message reads like a
// status of its own.
RowState ServiceRefusal(std::string message);

}  // namespace kelvari::parcel
