/*
 * Turns the order tab's inputs into one decision (stop, refuse with a message, or start) and,
 * after a run, into the closing message. CheckSubmission tests in a fixed order: a running task
 * first, then a missing company, then a missing sender (only when the receiver box has text), and
 * only then does it build a kStart with its context and split receiver lines. SummaryText builds
 * the closing message from a BatchOutcome, adding LatestTrackingTime and, through LeftRowsLine,
 * one line for rows left unordered.
 */
#include "core/parcel/order_submission.h"

#include <chrono>

#include "core/parcel/order_entry.h"
#include "core/text/number_format.h"

namespace kelvari::parcel {

// Failed rows count as pending, so the next press retries them along with rows never tried.
bool IsRowPending(const RowState& state) {
    return state.status == RowStatus::kPending || state.status == RowStatus::kFailed;
}

// The range test matters: State returns a default (pending) state for a missing row, so without it
// an out-of-range row would count as pending.
bool IsRowPending(const OrderTable& table, int row) {
    return row >= 0 && row < table.RowCount() && IsRowPending(table.State(row));
}

int ParseWeight(std::string_view text) {
    // Any result below 1 becomes 1, so a request never carries a weight of 0 or less; 7 stays 7.
    const int weight = text::LeadingInteger(text);
    return weight < 1 ? 1 : weight;
}

std::optional<SubmitCheck> MissingSender(const SubmitForm& form) {
    if (form.senderIndex > 0)
        return std::nullopt;
    SubmitCheck check;
    // senderEntries includes the placeholder, so a count below 2 means the list holds no real
    // sender.
    if (form.senderEntries < 2) {
        check.action = SubmitCheck::Action::kOfferAddressBook;
        check.message = kOfferAddressBookMessage;
    } else {
        check.action = SubmitCheck::Action::kShowMessage;
        check.message = kChooseSenderMessage;
    }
    return check;
}

SubmitCheck CheckSubmission(const SubmitForm& form, bool taskRunning) {
    using Action = SubmitCheck::Action;
    SubmitCheck check;
    if (taskRunning) {
        check.action = Action::kStop;
        return check;
    }
    // The company is checked before the sender, so a form missing both only reports the company.
    if (!form.company) {
        check.message = kChooseCompanyMessage;
        return check;
    }
    // With an empty receiver box, the rows already in the table keep the senders they carry, so no
    // sender has to be chosen.
    if (!form.receivers.empty())
        if (std::optional<SubmitCheck> refusal = MissingSender(form))
            return *refusal;
    check.action = Action::kStart;
    // Dereferencing company is sound here because the nullopt case returned above.
    check.context = {*form.company, form.senderText, form.goods, ParseWeight(form.weight)};
    if (!form.receivers.empty())
        check.lines = SplitEntryLines(form.receivers);
    return check;
}

std::string LatestTrackingTime(const text::DateTime& now) {
    using namespace std::chrono;
    const year_month_day today{year{now.year}, month{static_cast<unsigned>(now.month)},
                               day{static_cast<unsigned>(now.day)}};
    // The hour decides the offset: at 19:59 one day is added, at 20:00 two. Adding days through
    // sys_days rolls over month and year ends.
    const year_month_day latest{sys_days{today} + days{now.hour >= 20 ? 2 : 1}};
    text::DateTime t;
    t.year = static_cast<int>(latest.year());
    t.month = static_cast<int>(static_cast<unsigned>(latest.month()));
    t.day = static_cast<int>(static_cast<unsigned>(latest.day()));
    // The time of day is literal in the pattern, so only the date comes from t.
    return text::FormatDateTime(t, "yyyy-MM-dd 16:00:00");
}

namespace {

std::string LeftRowsLine(const BatchOutcome& outcome) {
    // With no rows left, the summary ends with the warning and adds nothing.
    if (outcome.notTaken <= 0)
        return {};
    const std::string rows = std::to_string(outcome.notTaken);
    // limited picks the balance explanation; otherwise the rows were left because of a stop.
    return outcome.limited ? "\r\n\r\n另有 " + rows + " 行未下单：余额不足，充值后再次下单即可。"
                           : "\r\n\r\n另有 " + rows + " 行未下单：下单已停止，再次下单即可。";
}

}  // namespace

std::string SummaryText(const BatchOutcome& outcome, const text::DateTime& now) {
    return "下单完成！成功：" + std::to_string(outcome.successes) + " 笔，失败：" +
           std::to_string(outcome.failures) + " 笔，共计消费：" + text::MoneyText(outcome.money) +
           " 元！\r\n\r\n根据您的下单时间推断，物流信息最迟将在：" + LatestTrackingTime(now) +
           " 前显示。如若未显示物流信息，请联系我们！\r\n\r\n"
           "警告：单号只适用于对应平台发货使用，不得用于退换货及其它非法用途，如若使用不当导致无法"
           "出现物流信息，概不退费！" +
           LeftRowsLine(outcome);
}

}  // namespace kelvari::parcel
