/*
 * Converts between a row's state and its status text. Seven statuses have fixed texts, kPending
 * shows nothing, and kFailed and kRefused show their reason, so when a reason text is read back,
 * the text itself decides which of those two it becomes.
 */
#include "core/parcel/row_state.h"

#include <array>
#include <utility>

namespace kelvari::parcel {
namespace {

constexpr std::array<std::pair<RowStatus, std::string_view>, 7> kFixedTexts = {{
    {RowStatus::kChecking, kStatusValidating},
    {RowStatus::kOrdering, kStatusOrdering},
    {RowStatus::kOrdered, kStatusOrdered},
    {RowStatus::kResultUnknown, kStatusResultUnknown},
    {RowStatus::kCancelling, kStatusCancelling},
    {RowStatus::kCancelled, kStatusCancelled},
    {RowStatus::kShipped, kStatusShipped},
}};

// The texts a row is sent again with: the service's shortages and the failures of a request.
bool IsRetriedText(std::string_view text) {
    // The "失败" prefix also covers kLastRequestFailedPrefix.
    return text == "库存不足" || text == "余额不足" || text.starts_with("失败");
}

}  // namespace

std::string RowStateText(const RowState& state) {
    for (const auto& [status, text] : kFixedTexts)
        if (status == state.status)
            return std::string(text);
    // A pending row shows nothing, even when a reason was left in its state.
    return state.status == RowStatus::kPending ? std::string() : state.reason;
}

RowState RowStateFromText(std::string_view text) {
    if (text.empty())
        return {};
    for (const auto& [status, fixed] : kFixedTexts)
        if (text == fixed)
            return {status, {}};
    return {IsRetriedText(text) ? RowStatus::kFailed : RowStatus::kRefused, std::string(text)};
}

RowState ServiceRefusal(std::string message) {
    // An empty message counts as failed, so the row is sent again.
    const RowStatus status =
        message.empty() || IsRetriedText(message) ? RowStatus::kFailed : RowStatus::kRefused;
    return {status, std::move(message)};
}

}  // namespace kelvari::parcel
