#pragma once
// Placing the orders of the order tab ("下单"): the checks made before a batch starts, the row
// statuses of a run, and the summary shown when it has ended. The run itself is BatchWorker
// (batch_worker.h).
//
// A press of the order button, as the order tab drives it on its GUI thread:
//
//   SubmitCheck check = CheckSubmission(form, guard.IsRunning());
//   kStop: guard.RequestStop();  kShowMessage / kOfferAddressBook: ask or tell, and stop there.
//   kStart: if (guard.Begin(kSubmitStopCaption, true, false)) run
//   RunBatch(table, service, check, guard.StopToken(), events) on a worker; when it has ended,
//   back on the GUI thread: show SummaryText(outcome, now) and guard.End(false).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/parcel/courier_companies.h"
#include "core/parcel/order_table.h"
#include "core/text/date_time.h"

namespace kelvari::parcel {

inline constexpr std::string_view kSubmitStopCaption = "停止";

// Whether the next press orders a row in this state again: pending (never tried, or edited
// since) or failed (a shortage, a failed request).
bool IsRowPending(const RowState& state);
bool IsRowPending(const OrderTable& table, int row);

// The weight box's text as whole kilograms: its leading number, at least 1.
int ParseWeight(std::string_view text);

// What a run takes for the cells its rows leave empty, and what it knows of the companies.
struct BatchContext {
    std::string company;  // the company's identifier
    std::string sender;   // the sender text of the selected address book entry
    std::string goods;
    int weight = 1;
    // The service's companies, to read a row's own 快递公司 cell (an identifier or a title);
    // empty: the cell is sent as it stands.
    std::vector<CourierCompany> companies;
    // At most this many rows go into requests (those the balance covers, in table order); the
    // rest stay pending. -1: no limit.
    int rowLimit = -1;
};

// The order tab's inputs at the press.
struct SubmitForm {
    std::optional<std::string> company;  // SelectedCompanyName; nullopt for the placeholder
    std::string receivers;               // the receiver box's text; "" when it shows its hint
    int senderIndex = 0;                 // the selected entry of the sender list (0: placeholder)
    int senderEntries = 1;               // the sender list's entries, the placeholder included
    std::string senderText;              // the selected entry's text
    std::string goods;                   // the goods box's text; "" when it shows its hint
    std::string weight;                  // the weight box's text; "" when it shows its hint
};

struct SubmitCheck {
    enum class Action {
        kStop,              // a job of the table runs: the press asks it to stop
        kShowMessage,       // show `message` (title "提示："), nothing starts
        kOfferAddressBook,  // ask `message` (Yes/No, title "提示："); Yes opens the address page
        kStart,             // start the run with `context` after appending `lines`
    };
    Action action = Action::kShowMessage;
    std::string message;
    BatchContext context;
    std::vector<std::string> lines;  // the receiver lines, in their order in the box
};

inline constexpr std::string_view kChooseCompanyMessage = "请选择快递公司！";
inline constexpr std::string_view kChooseSenderMessage = "请选择发货信息！";
inline constexpr std::string_view kOfferAddressBookMessage =
    "您还没有添加常用发货信息，是否立即前往添加？";

// Receiver lines, typed or pasted, become rows with the chosen sender. Without one the answer
// is kOfferAddressBook when the list holds no sender at all, else kShowMessage
// (kChooseSenderMessage); nullopt when a sender is chosen.
std::optional<SubmitCheck> MissingSender(const SubmitForm& form);

// The checks of a press. Receivers typed into the box need a chosen sender (MissingSender);
// without any, the rows already in the table are ordered with the senders they carry.
SubmitCheck CheckSubmission(const SubmitForm& form, bool taskRunning);

// What a run did.
struct BatchOutcome {
    int successes = 0;
    int failures = 0;  // every row that did not get a waybill, `unknown` included
    int unknown = 0;   // rows of accepted requests that the answer said nothing about
    double money = 0;  // the price of the successful rows, yuan
    // Pending rows the run did not take up: past the context's row limit, or after a stop.
    int notTaken = 0;
    bool limited = false;  // they were left for the row limit (the balance), not for a stop

    friend bool operator==(const BatchOutcome&, const BatchOutcome&) = default;
};

// When tracking information shows at the latest: tomorrow at 16:00:00, or the day after
// tomorrow from 20:00 on, as "yyyy-MM-dd 16:00:00".
std::string LatestTrackingTime(const text::DateTime& now);

// The message shown after a run: counts, the money with two decimals and thousands separators,
// the latest tracking time and the warning; then, when pending rows were left, one line saying
// how many and why.
std::string SummaryText(const BatchOutcome& outcome, const text::DateTime& now);

}  // namespace kelvari::parcel
