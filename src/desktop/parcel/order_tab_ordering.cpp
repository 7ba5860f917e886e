// Ordering from the order tab: the check of the form, the cost of the batch and its question,
// and the batch run with its progress.

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <cstdlib>

#include "core/app/config_store.h"
#include "core/client/api_client.h"
#include "core/parcel/batch_worker.h"
#include "core/parcel/order_entry.h"
#include "core/parcel/order_estimate.h"
#include "core/parcel/order_submission.h"
#include "core/text/date_time.h"
#include "core/text/trim.h"
#include "desktop/app/job_runner.h"
#include "desktop/app/prompts.h"
#include "desktop/app/qt_support.h"
#include "desktop/parcel/export_wizard.h"
#include "desktop/parcel/kept_rows_writer.h"
#include "desktop/parcel/order_tab.h"
#include "desktop/parcel/order_table_model.h"
#include "desktop/parcel/parcel_editor.h"
#include "desktop/parcel/sorted_rows_model.h"

namespace kelvari::desktop {
namespace {

// Result handed from the estimating worker to the GUI-thread callback: the cost estimate, how many
// typed lines became rows, and whether a stop arrived during the work.
struct Estimated {
    parcel::BatchEstimate estimate;
    int linesAdded = 0;
    bool stopped = false;
};

// By account: whether the cost question is asked when the balance covers the batch.
constexpr std::string_view kCostQuestionSection = "cost_question";

}  // namespace

// One button both starts and stops: a running job gets a stop request, a stopping one is ignored,
// and an idle one goes through the form check, the estimate job, the cost question and finally
// RunBatch. The order guard stays busy across all of these and is ended only by the last step that
// runs.
void OrderTab::SubmitBatch() {
    if (orderGuard_.IsRunning()) {
        orderGuard_.RequestStop();
        return;
    }
    if (!orderGuard_.IsIdle())
        return;  // stopping: the button is disabled until the job has ended
    parcel::SubmitForm form;
    form.company = parcel::SelectedCompanyName(companies_, companyBox_->currentIndex());
    form.receivers = text::TrimBlanks(FromQt(receiversEdit_->toPlainText()));
    // currentIndex() is -1 for an empty box, so both values are clamped: an empty box gives index
    // 0 and one entry.
    form.senderIndex = std::max(senderBox_->currentIndex(), 0);
    form.senderEntries = std::max(senderBox_->count(), 1);
    // Index 0 carries no sender text; only a later entry passes its shown text on.
    form.senderText = form.senderIndex > 0 ? FromQt(senderBox_->currentText()) : std::string();
    form.goods = text::TrimBlanks(FromQt(goodsEdit_->text()));
    form.weight = text::TrimBlanks(FromQt(weightEdit_->text()));
    parcel::SubmitCheck check = parcel::CheckSubmission(form, false);
    switch (check.action) {
        case parcel::SubmitCheck::Action::kStop:
            return;
        case parcel::SubmitCheck::Action::kShowMessage:
            services_.prompts.Show(this, PromptKind::Notice, ToQt(check.message));
            return;
        case parcel::SubmitCheck::Action::kOfferAddressBook:
            if (services_.prompts.Ask(this, ToQt(check.message)))
                emit addressBookRequested();
            return;
        case parcel::SubmitCheck::Action::kStart:
            break;
    }
    // If the guard refuses, the typed lines stay in the box untouched.
    if (!orderGuard_.Begin(parcel::kSubmitStopCaption, true, false))
        return;
    // The typed lines become rows, so the box is emptied: a second press must not order them
    // again. Lines a stop leaves unadded go back into the box.
    std::vector<std::string> lines;
    // Blank lines are dropped, so neither the worker nor the later restore ever sees them. The
    // worker gets a copy through check, and the callback gets its own copy through lines.
    for (std::string& line : check.lines)
        if (!text::TrimBlanksView(line).empty())
            lines.push_back(std::move(line));
    check.lines = lines;
    check.context.companies = companyPrices_;
    receiversEdit_->clear();
    ShowStatus(QStringLiteral("正在计算费用…"));

    // First the lines become rows and the cost is worked out; nothing is sent before the user
    // has seen it.
    const api::AccountInfo account = services_.api.GetAccount();
    // The worker holds its own shared_ptr, so the table lives as long as the job.
    std::shared_ptr<parcel::OrderTable> table = table_;
    services_.jobs.Run<Estimated>(
        this,
        [table, check, account](std::stop_token stop) {
            Estimated estimated;
            // With no typed lines, only the rows already in the table are estimated.
            if (!check.lines.empty()) {
                const parcel::ReceiverBatch batch{check.context.sender, check.context.goods,
                                                  std::to_string(check.context.weight),
                                                  check.context.company};
                estimated.linesAdded = parcel::AddReceiverLines(*table, batch, check.lines, stop);
            }
            // A stop while lines are being added skips the estimate, and the default estimate is
            // never shown.
            if (!stop.stop_requested())
                estimated.estimate = parcel::EstimateBatch(
                    *table, check.context, api::PriceTierFromWire(account.priceTier),
                    account.balance, stop);
            estimated.stopped = stop.stop_requested();
            return estimated;
        },
        [this, lines, context = check.context](Estimated estimated) {
            // Example: 5 lines with 3 added puts lines[0] and lines[1] back. The guard keeps the
            // unsigned subtraction from going below zero.
            if (estimated.linesAdded < static_cast<int>(lines.size())) {
                // The lines are added last first: the first ones are those left.
                QStringList left;
                for (std::size_t i = 0; i < lines.size() - estimated.linesAdded; ++i)
                    left << ToQt(lines[i]);
                receiversEdit_->setPlainText(left.join(QLatin1Char('\n')));
            }
            std::optional<parcel::BatchContext> run;
            if (!estimated.stopped)
                run = ConfirmCost(context, estimated.estimate);
            // No context means a stop, a refusal or a shortfall notice. The guard is ended here
            // because RunBatch is never reached.
            if (!run) {
                ShowTableSummary();
                orderGuard_.End(false);
                return;
            }
            // From here on RunBatch's finishing callback ends the guard.
            RunBatch(std::move(*run));
        },
        orderGuard_.StopToken());
}

// Returns the context to run with, possibly limited to the covered rows, or nothing to cancel the
// batch.
std::optional<parcel::BatchContext> OrderTab::ConfirmCost(parcel::BatchContext context,
                                                          const parcel::BatchEstimate& estimate) {
    // Example: 4 rows at cost 0 with unpriced 0 run without a question, while any unpriced row
    // forces the question.
    if (estimate.rows == 0 || (estimate.cost <= 0 && estimate.unpriced == 0))
        return context;  // nothing is charged: the run only marks the rows it cannot order
    const std::string user = services_.api.GetAccount().userName;
    const QString text = ToQt(parcel::EstimateText(estimate));
    if (estimate.Covered()) {
        // The preference is stored per user name; see QuietWhenCovered.
        bool quiet = QuietWhenCovered(user);
        if (quiet)
            return context;
        if (!services_.prompts.AskWithOption(this, text + QStringLiteral("\r\n\r\n是否下单？"),
                                             QStringLiteral("余额足够时不再询问"), quiet))
            return std::nullopt;
        // quiet is false when passed and is read again after the question. Only a true answer
        // stores the choice, and only after the user agreed to order.
        if (quiet)
            SetQuietWhenCovered(user, true);
        return context;
    }
    // A shortfall always asks: the rows the balance covers, or nothing.
    if (estimate.coveredRows == 0) {
        services_.prompts.Show(this, PromptKind::Notice,
                               text + QStringLiteral("\r\n\r\n请充值后再下单。"));
        return std::nullopt;
    }
    // Example: 10 rows with 7 covered asks about the first 7 and leaves 3 in the table.
    const QString question =
        text + QStringLiteral("\r\n\r\n是否只下单前 %1 行？其余 %2 行留在表格中。")
                   .arg(estimate.coveredRows)
                   .arg(estimate.rows - estimate.coveredRows);
    if (!services_.prompts.Ask(this, question))
        return std::nullopt;
    // The batch run stops after this many rows.
    context.rowLimit = estimate.coveredRows;
    return context;
}

// The stored value means "ask" and defaults to true, so a user never seen asks. An empty user name
// is never quiet, matching SetQuietWhenCovered, which stores nothing for it.
bool OrderTab::QuietWhenCovered(const std::string& user) const {
    app::TextMap section;
    services_.config.GetSection(kCostQuestionSection, section);
    return !user.empty() && !section.GetBoolean(user, true);
}

// Reads the whole section, changes one key and writes it back before saving, so the other users'
// entries are kept.
void OrderTab::SetQuietWhenCovered(const std::string& user, bool quiet) {
    if (user.empty())
        return;
    app::TextMap section;
    services_.config.GetSection(kCostQuestionSection, section);
    section.SetBoolean(user, !quiet);
    services_.config.SetSection(kCostQuestionSection, section);
    services_.config.Save();
}

// Runs the order batch on a worker. BatchWorker reports through events, and each report is carried
// to the GUI thread through post. The finishing callback refreshes the balance and summary, shows
// the outcome and ends the guard.
void OrderTab::RunBatch(parcel::BatchContext context) {
    ShowStatus(QStringLiteral("正在下单…"));
    std::shared_ptr<parcel::OrderTable> table = table_;
    std::shared_ptr<parcel::ParcelService> service = service_;
    JobRunner::Poster post = services_.jobs.PosterFor(this);
    services_.jobs.Run<parcel::BatchOutcome>(
        this,
        [=, this](std::stop_token stop) {
            // One report for both: the count on the status line and the table following the
            // row last put into a request.
            ThrottledPoster progress(post);
            // 0 means no row has been queued yet. The events capture this local by reference, so
            // they may only be called while BatchWorker runs on this stack.
            parcel::RowId lastQueued = 0;
            parcel::BatchEvents events;
            events.rowQueued = [&lastQueued](parcel::RowId id) { lastQueued = id; };
            events.progress = [&progress, &lastQueued, this](int done, int total) {
                // The id is copied at report time, so the GUI-side code never touches the worker's
                // stack.
                progress([this, done, total, id = lastQueued] {
                    ShowStatus(QStringLiteral("正在下单：%1 / %2").arg(done).arg(total));
                    // A row id of 0, or a row the view does not show, gives -1 and no scrolling.
                    const int row = id == 0 ? -1 : shown_->RowOf(id);
                    if (row >= 0)
                        view_->scrollTo(shown_->index(row, 0));
                });
            };
            // The new balance is not passed on; listeners are only told that it changed.
            events.balanceChanged = [post, this](double) {
                post([this] { emit balanceChanged(); });
            };
            return parcel::BatchWorker(*table, *service, context, stop, events);
        },
        [this](parcel::BatchOutcome outcome) {
            // Emitted once more at the end, whatever reports came during the run.
            emit balanceChanged();
            ShowTableSummary();
            services_.prompts.Show(
                this, PromptKind::Notice,
                ToQt(parcel::SummaryText(outcome, text::CurrentLocalDateTime())));
            orderGuard_.End(false);
        },
        orderGuard_.StopToken());
}

// Shows a refused check the same way SubmitBatch does: an address-book offer asks first and a
// plain refusal is only shown.
void OrderTab::AskForSender(const parcel::SubmitCheck& refusal) {
    if (refusal.action == parcel::SubmitCheck::Action::kOfferAddressBook) {
        if (services_.prompts.Ask(this, ToQt(refusal.message)))
            emit addressBookRequested();
    } else {
        services_.prompts.Show(this, PromptKind::Notice, ToQt(refusal.message));
    }
}

}  // namespace kelvari::desktop
