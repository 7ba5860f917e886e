// The order tab's history: the query of placed orders page by page, and cancelling one.

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>

#include "core/parcel/order_export.h"
#include "core/parcel/order_submission.h"
#include "core/parcel/pending_rows.h"
#include "desktop/app/job_runner.h"
#include "desktop/app/prompts.h"
#include "desktop/app/qt_support.h"
#include "desktop/parcel/order_tab.h"
#include "desktop/parcel/table_pages.h"

namespace kelvari::desktop {

parcel::OrderQuery OrderTab::QueryFilters() const {
    // dates_->Follow() runs before either date edit is read.
    dates_->Follow();
    parcel::OrderQuery query;
    query.waybill = FromQt(waybillEdit_->text());
    // The status filter is the integer stored as the combo entry's data, not its index.
    query.status = statusBox_->currentData().toInt();
    query.from = FromQtDateTime(fromDate_->dateTime());
    query.to = FromQtDateTime(toDate_->dateTime());
    return query;
}

void OrderTab::QueryOrders(int step, bool newFilters) {
    // A second press while a query runs asks it to stop instead of starting another.
    if (historyGuard_.IsRunning()) {
        historyGuard_.RequestStop();
        return;
    }
    // Not under a job of the table: it may be ordering the rows the query would take away.
    if (!historyGuard_.IsIdle() || !orderGuard_.IsIdle())
        return;
    // A query takes every row away; rows not yet ordered are set aside, after a question.
    const int unsent = parcel::PendingRowCount(*table_);
    // Declining the question leaves the table and the undo memory untouched.
    if (unsent > 0 && !services_.prompts.Ask(this, ToQt(parcel::SetAsideQuestion(unsent))))
        return;
    // Undo memory is taken only after Begin succeeds, so a refused query leaves the previous undo
    // state as it was.
    if (!historyGuard_.Begin(parcel::kSubmitStopCaption, true, true))
        return;
    if (unsent > 0)
        undo_.Remember(*table_, true);
    ShowStatus(QStringLiteral("正在查询…"));
    std::optional<parcel::OrderQuery> filters;
    // Without new filters pages_->Run receives none and moves by step.
    if (newFilters)
        filters = QueryFilters();
    pages_->Run(
        step, std::move(filters),
        [this] {
            historyGuard_.End(true);
            ShowTableSummary();
        },
        historyGuard_.StopToken());
}

void OrderTab::CancelSelectedOrder() {
    if (!Allows(parcel::kMenuCancelOrder))
        return;
    // Waybills are read by row id for the confirmation question.
    const std::vector<parcel::RowId> selected = SelectedIds();
    std::vector<std::string> waybills;
    for (parcel::RowId id : selected)
        waybills.push_back(table_->CellTextById(id, parcel::kColumnWaybill));
    if (!services_.prompts.Ask(this, ToQt(parcel::CancelQuestion(waybills))))
        return;
    // Marked before anything is sent: a second press meanwhile finds them cancelling already.
    std::vector<parcel::RowId> rows = parcel::BeginCancellation(*table_, selected);
    // An empty result means none of the selected rows could be marked, so nothing is sent.
    if (rows.empty())
        return;
    std::shared_ptr<parcel::OrderTable> table = table_;
    std::shared_ptr<parcel::ParcelService> service = service_;
    services_.jobs.Run<std::vector<parcel::CancelResult>>(
        this,
        [table, service, rows = std::move(rows)](std::stop_token stop) {
            return parcel::RequestCancellations(*table, rows, *service, stop);
        },
        [this](std::vector<parcel::CancelResult> results) {
            using Outcome = parcel::CancelResult::Outcome;
            // done keeps only the last non-empty cancelled message. Failure messages are kept once
            // each, in first-seen order, and joined one per line. Outcomes other than cancelled or
            // failed are not reported.
            QString done;
            QStringList refusals;
            for (const parcel::CancelResult& result : results) {
                if (result.outcome == Outcome::kCancelled)
                    done = ToQt(result.message);
                else if (result.outcome == Outcome::kFailed &&
                         !refusals.contains(ToQt(result.message)))
                    refusals << ToQt(result.message);
            }
            if (!done.isEmpty()) {
                services_.prompts.Show(this, PromptKind::Success, done);
                // Emitted only when some cancellation came back with a message.
                emit balanceChanged();
            }
            if (!refusals.isEmpty())
                services_.prompts.Show(this, PromptKind::Failure, refusals.join(QLatin1Char('\n')));
        });
}

}  // namespace kelvari::desktop
