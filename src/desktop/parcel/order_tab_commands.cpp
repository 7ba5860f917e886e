// The order tab's commands: the loaders of its lists, ordering, import, paste, export, the
// template, the history query with cancellation and copying, and the table's context menu and
// keys. Each long job runs on the job runner under the tab's guards; the widgets are only
// touched here, on the GUI thread.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

#include "core/app/config_store.h"
#include "core/app/log_writer.h"
#include "core/client/api_client.h"
#include "core/parcel/batch_worker.h"
#include "core/parcel/form_memory.h"
#include "core/parcel/import_columns.h"
#include "core/parcel/import_template.h"
#include "core/parcel/order_entry.h"
#include "core/parcel/order_estimate.h"
#include "core/parcel/order_export.h"
#include "core/parcel/order_import.h"
#include "core/parcel/order_submission.h"
#include "core/parcel/pending_rows.h"
#include "core/sheets/table_file.h"
#include "core/text/date_time.h"
#include "core/text/number_format.h"
#include "core/text/trim.h"
#include "desktop/app/file_chooser.h"
#include "desktop/app/job_runner.h"
#include "desktop/app/prompts.h"
#include "desktop/app/qt_support.h"
#include "desktop/parcel/export_wizard.h"
#include "desktop/parcel/import_mapping_dialog.h"
#include "desktop/parcel/order_tab.h"
#include "desktop/parcel/order_table_model.h"
#include "desktop/parcel/parcel_editor.h"
#include "desktop/parcel/sorted_rows_model.h"
#include "desktop/parcel/table_export.h"

namespace kelvari::desktop {
namespace {

// Returns done as a whole percentage of total, rounded down, with a "%" sign; a total of zero
// gives "0%" instead of dividing by zero. For example, 37 of 200 gives 3700 / 200 = 18, so "18%".
QString Percent(std::uint64_t done, std::uint64_t total) {
    return total == 0 ? QStringLiteral("0%")
                      : QString::number(static_cast<int>(done * 100 / total)) + QLatin1Char('%');
}

// What the estimating job in SubmitBatch hands back to the GUI thread: the cost estimate of the
// table, how many typed lines became rows, and whether a stop cut the job short.
struct Estimated {
    parcel::BatchEstimate estimate;
    // Compared with the number of typed lines, so the callback knows which lines to put back into
    // the receivers box.
    int linesAdded = 0;
    bool stopped = false;
};

// By account: whether the cost question is asked when the balance covers the batch.
constexpr std::string_view kCostQuestionSection = "cost_question";

// What the query job returns: the page it fetched and the stored query as the job left it. The GUI
// callback copies the stored query back into storedQuery_ so later page steps and exports use it.
struct QueryRun {
    parcel::PageResult page;
    parcel::OrderQuery stored;
};

}  // namespace

// Makes one QAction per table command, with its shortcut and handler. Each action goes both onto
// the view, where its key works, and into the context menu, and is kept in tableActions_ under its
// menu item so ApplyMenuStates can enable it by index. The undo action is added after them.
void OrderTab::BuildTableCommands() {
    using parcel::TableMenuItem;
    // One command: the menu item it stands for, its key, and the member function that the action's
    // triggered signal runs.
    struct Command {
        TableMenuItem item;
        QKeySequence keys;
        void (OrderTab::*run)();
    };
    const Command commands[] = {
        {parcel::kMenuImport, QKeySequence(Qt::CTRL | Qt::Key_O), &OrderTab::ShowImportDialog},
        {parcel::kMenuExport, QKeySequence(Qt::CTRL | Qt::Key_S), &OrderTab::ShowExportDialog},
        {parcel::kMenuDelete, QKeySequence(Qt::Key_Delete), &OrderTab::DeleteSelectedRows},
        {parcel::kMenuClear, QKeySequence(Qt::CTRL | Qt::Key_R), &OrderTab::ClearRows},
        {parcel::kMenuCopy, QKeySequence(Qt::CTRL | Qt::Key_C), &OrderTab::CopySelectedWaybill},
        {parcel::kMenuPaste, QKeySequence(Qt::CTRL | Qt::Key_V), &OrderTab::PasteRows},
        {parcel::kMenuEdit, QKeySequence(Qt::CTRL | Qt::Key_E), &OrderTab::OpenRowEditor},
        {parcel::kMenuCopyRow, QKeySequence(Qt::CTRL | Qt::Key_A), &OrderTab::CopySelectedRow},
        {parcel::kMenuCancelOrder, QKeySequence(Qt::CTRL | Qt::Key_B),
         &OrderTab::CancelSelectedOrder},
    };
    // The menu is a child of the tab, so Qt destroys it along with the tab.
    tableMenu_ = new QMenu(QStringLiteral("右键菜单"), this);
    tableMenu_->setObjectName(QStringLiteral("右键菜单"));
    for (const Command& c : commands) {
        // The action belongs to the view. Adding it to the view with addAction is what lets a
        // WidgetShortcut fire while the view has the focus.
        auto* action = new QAction(ToQt(parcel::TableMenuText(c.item)), view_);
        action->setShortcut(c.keys);
        // The keys work while the table has the focus.
        action->setShortcutContext(Qt::WidgetShortcut);
        connect(action, &QAction::triggered, this, c.run);
        view_->addAction(action);
        tableMenu_->addAction(action);
        // ApplyMenuStates reads every slot from 0 to kTableMenuItemCount - 1, so each item in the
        // commands array fills its own slot here.
        tableActions_[c.item] = action;
    }
    // Beyond the nine: taking back a clear, a delete or a query that replaced unsent rows.
    tableMenu_->addSeparator();
    // Undo is kept outside tableActions_. Whether it is enabled comes from the recorded undo and
    // the two guards, not from the table menu rule.
    undoAction_ = new QAction(QStringLiteral("撤销"), view_);
    undoAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    undoAction_->setShortcutContext(Qt::WidgetShortcut);
    connect(undoAction_, &QAction::triggered, this, &OrderTab::UndoRemoval);
    view_->addAction(undoAction_);
    tableMenu_->addAction(undoAction_);
    // With CustomContextMenu, the view emits customContextMenuRequested with a position in
    // viewport coordinates instead of showing a default menu.
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QTableView::customContextMenuRequested, this, &OrderTab::ShowTableMenu);
}

// The one rule for every table command: it takes the table, the selected row ids, and whether an
// order-guard job is under way. Both the greyed menu and each handler's Allows call go through it,
// so a key press is refused in exactly the cases where the menu item is greyed out.
parcel::TableMenuState OrderTab::CommandStates() const {
    return parcel::OrderTableMenu(*table_, SelectedIds(), !orderGuard_.IsIdle());
}

// The first step of every command handler. A refused item that carries a refusal text tells the
// user why. A refused item with no text just returns false without a word.
bool OrderTab::Allows(parcel::TableMenuItem item) {
    const parcel::MenuItemState state = CommandStates()[item];
    if (!state.enabled && !state.refusal.empty())
        services_.prompts.Show(this, PromptKind::Notice, ToQt(state.refusal));
    return state.enabled;
}

// Called just before the menu opens, so its greyed items match what the handlers would accept.
// Undo needs a recorded undo and both guards idle; UndoRemoval checks the same guards itself.
void OrderTab::ApplyMenuStates() {
    const parcel::TableMenuState states = CommandStates();
    for (int i = 0; i < parcel::kTableMenuItemCount; ++i)
        tableActions_[i]->setEnabled(states[i].enabled);
    undoAction_->setEnabled(undo_.has_value() && orderGuard_.IsIdle() && historyGuard_.IsIdle());
}

// exec blocks until the menu closes. The position is mapped from the viewport to global
// coordinates because that is where the request came from.
void OrderTab::ShowTableMenu(const QPoint& at) {
    ApplyMenuStates();
    tableMenu_->exec(view_->viewport()->mapToGlobal(at));
    // The actions are the table's keys too; their handlers ask the same rule before they act.
    for (QAction* action : tableActions_)
        action->setEnabled(true);
    // Undo is re-enabled for its key as well; UndoRemoval returns early on its own while either
    // guard is busy.
    undoAction_->setEnabled(true);
}

// Sets up saving the table to path after changes. Any insert, removal, data change or reset starts
// a single-shot two-second timer. KeepSoon does not restart a timer that is already running, so a
// burst of edits leads to one save, two seconds after the first change in the burst.
void OrderTab::KeepPendingRows(const std::string& path) {
    pendingPath_ = path;
    keepTimer_ = new QTimer(this);
    keepTimer_->setSingleShot(true);
    keepTimer_->setInterval(2000);
    connect(keepTimer_, &QTimer::timeout, this, &OrderTab::KeepNow);
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model_.get(), signal, this, &OrderTab::KeepSoon);
    connect(model_.get(), &QAbstractItemModel::dataChanged, this, &OrderTab::KeepSoon);
    connect(model_.get(), &QAbstractItemModel::modelReset, this, &OrderTab::KeepSoon);
}

// Does nothing until KeepPendingRows has made the timer.
void OrderTab::KeepSoon() {
    if (keepTimer_ && !keepTimer_->isActive())
        keepTimer_->start();
}

// Saves on the job runner and clears keeping_ in the completion callback on the GUI thread. The
// job captures its own copies of the table and set-aside pointers and of the path, so it does not
// read the tab's members while it runs.
void OrderTab::KeepNow() {
    if (keeping_) {
        KeepSoon();  // one save at a time; this one follows
        return;
    }
    keeping_ = true;
    services_.jobs.Run(
        this,
        [table = table_, aside = setAside_, path = pendingPath_](std::stop_token) {
            parcel::SavePendingRows(*table, path, aside.get());
        },
        [this] { keeping_ = false; });
}

// Offers the rows saved by the keeping timer under pendingPath_, read with the order table's
// column count. Nothing is asked when no path is set or the file holds no rows.
void OrderTab::OfferKeptRows() {
    if (pendingPath_.empty())
        return;
    std::vector<parcel::TableRow> rows =
        parcel::LoadPendingRows(pendingPath_, parcel::kOrderColumnCount);
    if (rows.empty())
        return;
    if (services_.prompts.Ask(this,
                              QStringLiteral("上次还有 %1 行收货信息没有下单，是否恢复到表格中？")
                                  .arg(rows.size()))) {
        table_->AppendRows(std::move(rows));
        ShowTableSummary();
    } else {
        // Declined: what is kept from now on is this table's own.
        parcel::SavePendingRows(*table_, pendingPath_, setAside_.get());
    }
}

// Takes a snapshot of every row. It replaces any earlier snapshot, so only the most recent removal
// can be undone. An empty table records nothing and leaves an older snapshot in place. replaceAll
// is true only for a query, which replaces the whole table, and false for delete and clear.
void OrderTab::RememberRowsForUndo(bool replaceAll) {
    if (table_->RowCount() == 0)
        return;
    undo_ = Undo{table_->ReadRows(0, table_->RowCount()), replaceAll};
}

// Refused while either guard is busy, because a running job could be writing the table that this
// rebuilds.
void OrderTab::UndoRemoval() {
    if (!orderGuard_.IsIdle() || !historyGuard_.IsIdle())
        return;
    if (!undo_) {
        // What the last query's undo did not bring back (a clear or delete came after it). Into
        // the table first, then out of the store: a save in between keeps them twice, not never.
        std::vector<parcel::TableRow> aside = setAside_->Rows();
        if (aside.empty())
            return;
        std::vector<parcel::RowId> ids;
        for (const parcel::TableRow& row : aside)
            ids.push_back(row.id);
        table_->AppendRows(std::move(aside));
        setAside_->Forget(ids);
        ShowTableSummary();
        return;
    }
    // The snapshot rows are moved out here. undo_ itself is reset only once the merged list is
    // built.
    std::vector<parcel::TableRow> rows = std::move(undo_->rows);
    std::vector<parcel::RowId> back;
    for (const parcel::TableRow& row : rows)
        back.push_back(row.id);
    if (undo_->replaceAll) {
        // The page goes; rows not ordered yet that came since stay, after the ones coming back.
        const std::unordered_set<parcel::RowId> coming(back.begin(), back.end());
        for (parcel::TableRow& row : table_->ReadRows(0, table_->RowCount()))
            if (parcel::IsRowPending(row.state) && !coming.contains(row.id))
                rows.push_back(std::move(row));
    } else {
        // The rows taken away come back at their places; rows that are still there keep what
        // has happened to them since, and rows added since follow.
        std::vector<parcel::TableRow> now = table_->ReadRows(0, table_->RowCount());
        // Maps each current id to its position. Example: snapshot A, B, C after B was deleted,
        // with the table now A', C', D. A and C take their current versions A' and C' in snapshot
        // order, B comes back from the snapshot, and the unplaced D follows: A', B, C', D.
        std::unordered_map<parcel::RowId, std::size_t> current;
        for (std::size_t i = 0; i < now.size(); ++i)
            current.emplace(now[i].id, i);
        std::vector<bool> placed(now.size(), false);
        for (parcel::TableRow& row : rows) {
            if (auto it = current.find(row.id); it != current.end()) {
                row = now[it->second];
                placed[it->second] = true;
            }
        }
        for (std::size_t i = 0; i < now.size(); ++i)
            if (!placed[i])
                rows.push_back(std::move(now[i]));
    }
    undo_.reset();
    table_->ReplaceRows(std::move(rows));
    // The restored ids are dropped from the set-aside store, so a later save or summary does not
    // count them twice.
    setAside_->Forget(back);
    ShowTableSummary();
}

// Walks up the parents to the nearest QTabWidget and reports whether this tab is its current page.
// A tab with no enclosing tab widget counts as current. Import, paste, delete and clear return
// early when this is false.
bool OrderTab::IsCurrentTab() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(w))
            return tabs->currentWidget() == this;
    return true;
}

std::vector<parcel::RowId> OrderTab::SelectedIds() const {
    // By id, and only rows the table still has: the view may not have heard of a change yet.
    // Through the sorted and filtered view: the rows the user sees selected.
    std::vector<parcel::RowId> ids = shown_->RowIds(view_->selectionModel()->selectedRows());
    // IndexOf below zero means the table no longer has that id.
    std::erase_if(ids, [this](parcel::RowId id) { return table_->IndexOf(id) < 0; });
    return ids;
}

// The status picture is shown only while there is status text.
void OrderTab::ShowStatus(const QString& text) {
    statusPicture_->setVisible(!text.isEmpty());
    statusLabel_->setText(text);
}

// Writes the status line: the row count, the pending count, an estimated cost with the balance,
// and a note about rows set aside. With an empty table, only the set-aside note, or nothing, is
// shown. The estimate runs on the GUI thread with no stop token.
void OrderTab::ShowTableSummary() {
    const int rows = table_->RowCount();
    const int aside = setAside_->Count();
    const QString asideText =
        aside > 0 ? QStringLiteral("（另有 %1 行未下单的已移出表格，可撤销恢复）").arg(aside)
                  : QString();
    if (rows == 0) {
        ShowStatus(asideText);
        return;
    }
    // Each pending row at its own company's price, the chosen one where it names none.
    parcel::BatchContext context;
    context.companies = companyPrices_;
    const int chosen = companyBox_->currentIndex();
    // Combo index 0 is not a company: the companies loop starts its match at 1, so the price entry
    // is at index minus one. Example: combo index 2 reads companyPrices_[1].
    const bool companyChosen = chosen >= 1 && chosen <= static_cast<int>(companyPrices_.size());
    if (companyChosen)
        context.company = companyPrices_[chosen - 1].name;
    const api::AccountInfo account = services_.api.GetAccount();
    const parcel::BatchEstimate estimate =
        parcel::EstimateBatch(*table_, context, account.priceTier, account.balance, {}, false);
    // Refused rows are added so the pending count covers every unsent row, not only the ones the
    // estimate could price.
    const int pending = estimate.rows + estimate.refused;
    QString text = QStringLiteral("共 %1 行，待下单 %2 行").arg(rows).arg(pending);
    // A cost is shown only when at least one row is priced and none is unpriced. With a single
    // company, the text names it.
    if (estimate.rows > 0 && estimate.unpriced == 0) {
        const QString cost = ToQt(text::MoneyText(estimate.cost));
        const QString balance = ToQt(text::MoneyText(account.balance));
        text += estimate.byCompany.size() == 1
                    ? QStringLiteral("，按%1约 %2 元（余额 %3 元）")
                          .arg(ToQt(estimate.byCompany.front().title), cost, balance)
                    : QStringLiteral("，约 %1 元（余额 %2 元）").arg(cost, balance);
    }
    ShowStatus(text + asideText);
}

// Marks the list as loading, fetches the companies on the job runner, and rebuilds the combo box
// on the GUI thread. The service is captured as a shared pointer so the job does not touch the
// tab.
void OrderTab::LoadCompanies() {
    companiesLoad_ = ListLoad::kLoading;
    std::shared_ptr<parcel::ParcelService> service = service_;
    struct Loaded {
        bool ok = false;
        std::vector<parcel::CompanyEntry> entries;
        std::vector<parcel::CourierCompany> prices;
    };
    services_.jobs.Run<Loaded>(
        this,
        [service](std::stop_token) {
            const auto answer = service->ListCompanies();
            Loaded loaded;
            loaded.entries = parcel::CompanyEntries(answer);
            // The prices, in the list's order (the service's reversed), when the list has them.
            if (answer.Ok()) {
                loaded.ok = true;
                loaded.prices.assign(answer.Value().rbegin(), answer.Value().rend());
            }
            return loaded;
        },
        [this](Loaded loaded) {
            if (!loaded.ok && companies_.size() > 1) {
                companiesLoad_ = ListLoad::kLoaded;  // a failed refresh keeps the list there is
                return;
            }
            companiesLoad_ = loaded.ok ? ListLoad::kLoaded : ListLoad::kFailed;
            // The company chosen now, or else the one this account chose last, by identifier.
            std::optional<std::string> chosen =
                parcel::SelectedCompanyName(companies_, companyBox_->currentIndex());
            if (!chosen) {
                // With nothing chosen in the box, the choice falls back to the name remembered for
                // this account; an empty remembered value means no choice.
                const std::string kept = Remembered(parcel::kChosenCompany);
                if (!kept.empty())
                    chosen = kept;
            }
            companies_ = std::move(loaded.entries);
            companyPrices_ = std::move(loaded.prices);
            companyBox_->clear();
            int index = 0;
            for (std::size_t i = 0; i < companies_.size(); ++i) {
                companyBox_->addItem(ToQt(companies_[i].text));
                // Matching starts after the first entry. With no match, index 0 is kept.
                if (i > 0 && chosen && companies_[i].name == chosen)
                    index = static_cast<int>(i);
            }
            // The box was cleared and refilled above, so the choice is set again explicitly.
            companyBox_->setCurrentIndex(index);
        });
}

// Replaces the sender list and keeps the choice by sender id. The id is taken from the current
// index into the old senders_ list, or else from the remembered value. strtoll turns unparsable
// text into 0, which means no choice. Index 0 is never matched, and an empty list leaves the box
// with no current item (-1).
void OrderTab::SetSenders(const std::vector<parcel::SenderEntry>& senders) {
    std::int64_t chosen = senderBox_->currentIndex() > 0 &&
                                  senderBox_->currentIndex() < static_cast<int>(senders_.size())
                              ? senders_[senderBox_->currentIndex()].id
                              : 0;
    if (chosen == 0) {
        const std::string kept = Remembered(parcel::kChosenSender);
        chosen = kept.empty() ? 0 : std::strtoll(kept.c_str(), nullptr, 10);
    }
    senders_ = senders;
    senderBox_->clear();
    int keep = 0;
    for (std::size_t i = 0; i < senders_.size(); ++i) {
        senderBox_->addItem(ToQt(senders_[i].text), QVariant::fromValue(senders_[i].id));
        if (i > 0 && chosen != 0 && senders_[i].id == chosen)
            keep = static_cast<int>(i);
    }
    senderBox_->setCurrentIndex(senders_.empty() ? -1 : keep);
}

// Records only whether the sender list came through; the list itself arrives through SetSenders.
void OrderTab::SendersLoaded(bool ok) {
    sendersLoad_ = ok ? ListLoad::kLoaded : ListLoad::kFailed;
}

// Companies are reloaded here. The senders are reloaded by whatever listens to
// sendersReloadRequested.
void OrderTab::RefreshLists() {
    LoadCompanies();
    emit sendersReloadRequested();
}

// The same press starts a batch or stops it. While a job runs, the press asks it to stop; while a
// stop is pending, it is ignored; only an idle guard goes on to a new batch.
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
    // currentIndex is -1 for an empty box. It is clamped to 0, and the entry count to at least 1,
    // before the check reads them.
    form.senderIndex = std::max(senderBox_->currentIndex(), 0);
    form.senderEntries = std::max(senderBox_->count(), 1);
    form.senderText = form.senderIndex > 0 ? FromQt(senderBox_->currentText()) : std::string();
    form.goods = FromQt(Trimmed(goodsEdit_->text()));
    form.weight = FromQt(Trimmed(weightEdit_->text()));
    parcel::SubmitCheck check = parcel::CheckSubmission(form, false);
    // Only kStart goes on. Every other case returns with the box and the table untouched.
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
    if (!orderGuard_.Begin(parcel::kSubmitStopCaption, true, false))
        return;
    // The typed lines become rows, so the box is emptied: a second press must not order them
    // again. Lines a stop leaves unadded go back into the box.
    std::vector<std::string> lines;
    // Blank lines are dropped so that the put-back after a stop counts only real lines.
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
    std::shared_ptr<parcel::OrderTable> table = table_;
    services_.jobs.Run<Estimated>(
        this,
        [table, check, account](std::stop_token stop) {
            Estimated estimated;
            if (!check.lines.empty()) {
                const parcel::ReceiverBatch batch{check.context.sender, check.context.goods,
                                                  std::to_string(check.context.weight),
                                                  check.context.company};
                estimated.linesAdded = parcel::AddReceiverLines(*table, batch, check.lines, stop);
            }
            if (!stop.stop_requested())
                estimated.estimate = parcel::EstimateBatch(*table, check.context, account.priceTier,
                                                           account.balance, stop);
            estimated.stopped = stop.stop_requested();
            return estimated;
        },
        [this, lines, context = check.context](Estimated estimated) {
            if (estimated.linesAdded < static_cast<int>(lines.size())) {
                // The lines are added last first: the first ones are those left.
                QStringList left;
                for (std::size_t i = 0; i < lines.size() - estimated.linesAdded; ++i)
                    left << ToQt(lines[i]);
                receiversEdit_->setPlainText(left.join(QLatin1Char('\n')));
            }
            // A stopped estimate asks no question. A stop, or a declined question, shows the
            // summary and ends the guard. Otherwise the guard stays held into RunBatch, which ends
            // it when the batch finishes.
            std::optional<parcel::BatchContext> run;
            if (!estimated.stopped)
                run = ConfirmCost(context, estimated.estimate);
            if (!run) {
                ShowTableSummary();
                orderGuard_.End(false);
                return;
            }
            RunBatch(std::move(*run));
        },
        orderGuard_.StopToken());
}

// Returns the context to run with, possibly limited to the first covered rows, or nullopt to order
// nothing. Example of a shortfall: 10 rows with 6 covered asks about the first 6, leaving 4, and
// sets rowLimit to 6.
std::optional<parcel::BatchContext> OrderTab::ConfirmCost(parcel::BatchContext context,
                                                          const parcel::BatchEstimate& estimate) {
    // Nothing is asked when there are no rows, or when the cost is zero or less and every row is
    // priced.
    if (estimate.rows == 0 || (estimate.cost <= 0 && estimate.unpriced == 0))
        return context;  // nothing is charged: the run only marks the rows it cannot order
    const std::string user = services_.api.GetAccount().userName;
    const QString text = ToQt(parcel::EstimateText(estimate));
    if (estimate.Covered()) {
        // The remembered choice is used only when the balance covers the batch. The option ticked
        // in the question is saved only after a yes; a no returns before anything is stored.
        bool quiet = QuietWhenCovered(user);
        if (quiet)
            return context;
        if (!services_.prompts.AskWithOption(this, text + QStringLiteral("\r\n\r\n是否下单？"),
                                             QStringLiteral("余额足够时不再询问"), quiet))
            return std::nullopt;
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
    const QString question =
        text + QStringLiteral("\r\n\r\n是否只下单前 %1 行？其余 %2 行留在表格中。")
                   .arg(estimate.coveredRows)
                   .arg(estimate.rows - estimate.coveredRows);
    if (!services_.prompts.Ask(this, question))
        return std::nullopt;
    context.rowLimit = estimate.coveredRows;
    return context;
}

// The section stores, by account user name, whether to ask. A missing entry reads as true, meaning
// ask, and an empty user name is never quiet.
bool OrderTab::QuietWhenCovered(const std::string& user) const {
    app::TextMap section;
    services_.config.GetSection(kCostQuestionSection, section);
    return !user.empty() && !section.GetBoolean(user, true);
}

// Stores the opposite of quiet under the user name and writes the configuration straight away. An
// empty user name stores nothing.
void OrderTab::SetQuietWhenCovered(const std::string& user, bool quiet) {
    if (user.empty())
        return;
    app::TextMap section;
    services_.config.GetSection(kCostQuestionSection, section);
    section.SetBoolean(user, !quiet);
    services_.config.SetSection(kCostQuestionSection, section);
    services_.config.Save();
}

// Runs the batch worker on the job runner. The worker's events come in on the job's side.
// rowQueued records the id of the last queued row. progress posts a status update to the GUI
// thread carrying that id as it was when posted, and the view scrolls to the row if the sorted and
// filtered view shows it. balanceChanged is posted the same way.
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
            parcel::RowId lastQueued = 0;
            parcel::BatchEvents events;
            events.rowQueued = [&lastQueued](parcel::RowId id) { lastQueued = id; };
            events.progress = [&progress, &lastQueued, this](int done, int total) {
                progress([this, done, total, id = lastQueued] {
                    ShowStatus(QStringLiteral("正在下单：%1 / %2").arg(done).arg(total));
                    // RowOf returns -1 for a row the sorted or filtered view does not show; then
                    // no scroll happens.
                    const int row = id == 0 ? -1 : shown_->RowOf(id);
                    if (row >= 0)
                        view_->scrollTo(shown_->index(row, 0));
                });
            };
            events.balanceChanged = [post, this](double) {
                post([this] { emit balanceChanged(); });
            };
            return parcel::BatchWorker(*table, *service, context, stop, events);
        },
        [this](parcel::BatchOutcome outcome) {
            emit balanceChanged();
            ShowTableSummary();
            services_.prompts.Show(
                this, PromptKind::Notice,
                ToQt(parcel::SummaryText(outcome, text::CurrentLocalDateTime())));
            orderGuard_.End(false);
        },
        orderGuard_.StopToken());
}

void OrderTab::ShowImportDialog() {
    if (!Allows(parcel::kMenuImport))
        return;
    const QString path =
        services_.files.OpenFile(this, QStringLiteral("导入"), ToQt(sheets::kTableFileFilter));
    if (!path.isEmpty())
        ImportFile(path);
}

// Ignores a path that is not a file, and a tab that is not current. The import holds the order
// guard across two jobs: a preview of the file's head, then the import itself. Between them,
// ChooseImportColumns runs on the GUI thread and may show a modal dialog. A cancelled dialog, or a
// stop asked for during the preview, ends the guard before any rows are added.
void OrderTab::ImportFile(const QString& path) {
    if (!QFileInfo(path).isFile() || !IsCurrentTab())
        return;
    if (!orderGuard_.Begin(parcel::kImportStopCaption, true, true))
        return;
    ShowStatus(QStringLiteral("正在导入…"));
    // First the head of the file: a header decides how its columns are read.
    services_.jobs.Run<parcel::TablePreview>(
        this, [path = FromQt(path)](std::stop_token) { return parcel::ReadTablePreview(path); },
        [this, path = FromQt(path)](parcel::TablePreview preview) {
            std::optional<parcel::ImportOptions> options = ChooseImportColumns(preview);
            if (!options || orderGuard_.state() == app::TaskGuard::State::StopRequested) {
                orderGuard_.End(true);
                ShowTableSummary();
                return;
            }
            RunImport(path, std::move(*options));
        },
        orderGuard_.StopToken());
}

// The form's current values, passed to the import as its defaults. The sender is included only
// when a real sender, not the first entry, is chosen.
parcel::ImportDefaults OrderTab::FormDefaults() const {
    parcel::ImportDefaults defaults;
    if (senderBox_->currentIndex() > 0)
        defaults.sender = FromQt(senderBox_->currentText());
    defaults.goods = FromQt(Trimmed(goodsEdit_->text()));
    defaults.weight = FromQt(Trimmed(weightEdit_->text()));
    defaults.company =
        parcel::SelectedCompanyName(companies_, companyBox_->currentIndex()).value_or("");
    return defaults;
}

// Decides how a file's columns are read. With no header, or a template header, no mapping is set.
// For any other header, a mapping remembered for this user and this header is used without asking;
// otherwise the mapping dialog opens, preset with the detected mapping, and an accepted mapping is
// remembered. A cancelled dialog returns nullopt. The header is read from the first preview row.
std::optional<parcel::ImportOptions> OrderTab::ChooseImportColumns(
    const parcel::TablePreview& preview) {
    parcel::ImportOptions options;
    options.defaults = FormDefaults();
    if (!preview.header.isHeader || preview.header.isTemplate)
        return options;
    const std::vector<std::string>& header = preview.rows.front();
    const std::string user = services_.api.GetAccount().userName;
    options.mapping = parcel::RememberedMapping(services_.config, user, header);
    if (options.mapping)
        return options;
    ImportMappingDialog dialog(preview, preview.header.mapping, options.defaults, this);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    options.mapping = dialog.Mapping();
    parcel::RememberMapping(services_.config, user, header, *options.mapping);
    return options;
}

void OrderTab::RunImport(const std::string& path, parcel::ImportOptions options) {
    std::shared_ptr<parcel::OrderTable> table = table_;
    JobRunner::Poster post = services_.jobs.PosterFor(this);
    services_.jobs.Run<parcel::ImportResult>(
        this,
        [table, post, path, options = std::move(options), this](std::stop_token stop) {
            ThrottledPoster progress(post);
            // Progress is posted to the GUI thread as a percentage of the file read; see Percent
            // for the arithmetic.
            return parcel::ImportOrderFile(
                *table, path, stop,
                [&progress, this](std::uint64_t done, std::uint64_t total) {
                    progress([this, done, total] {
                        ShowStatus(QStringLiteral("正在导入：%1").arg(Percent(done, total)));
                    });
                    return true;
                },
                options);
        },
        [this](parcel::ImportResult result) {
            // The summary is written first, so a message from the import replaces it on the status
            // line.
            orderGuard_.End(true);
            ShowTableSummary();
            // A file that could not be read adds nothing; say why on the status line.
            if (!result.message.empty())
                ShowStatus(ToQt(result.message));
        },
        orderGuard_.StopToken());
}

// Pastes the clipboard as rows. The sender check happens here on the GUI thread, because the job
// cannot read the combo box. Without a sender, the paste still runs with no receiver batch, and
// the sender question comes only after a paste that turned out to hold receivers and was not
// stopped. Blank clipboards are ignored.
void OrderTab::PasteRows() {
    if (!IsCurrentTab() || !Allows(parcel::kMenuPaste))
        return;
    const QString clipboard = QApplication::clipboard()->text();
    if (text::TrimBlanks(FromQt(clipboard)).empty())
        return;
    // Receiver lines take the sender chosen now, as typed ones do at the press; whether the
    // paste holds receivers is known only once the job has read it.
    parcel::SubmitForm form;
    form.senderIndex = std::max(senderBox_->currentIndex(), 0);
    form.senderEntries = std::max(senderBox_->count(), 1);
    std::optional<parcel::SubmitCheck> noSender = parcel::MissingSender(form);
    std::optional<parcel::ReceiverBatch> receivers;
    // Only the sender is set; the batch's other fields stay empty.
    if (!noSender)
        receivers = parcel::ReceiverBatch{.sender = FromQt(senderBox_->currentText())};
    std::string text = FromQt(clipboard);
    // Lines under a header are read by its columns, as a file with one is.
    parcel::ImportOptions mapped;
    // The idle check comes before the mapping dialog, so no dialog is shown for a paste that Begin
    // would refuse anyway. A cancelled dialog pastes nothing.
    if (const auto separator = parcel::PastedHeaderSeparator(text)) {
        if (!orderGuard_.IsIdle())
            return;
        std::optional<parcel::ImportOptions> chosen =
            ChooseImportColumns(parcel::ReadTextPreview(text, *separator));
        if (!chosen)
            return;
        mapped = std::move(*chosen);
    }
    if (!orderGuard_.Begin(parcel::kPasteStopCaption, true, true))
        return;
    ShowStatus(QStringLiteral("正在粘帖…"));
    std::shared_ptr<parcel::OrderTable> table = table_;
    services_.jobs.Run<parcel::PasteResult>(
        this,
        [table, text = std::move(text), receivers,
         mapped = std::move(mapped)](std::stop_token stop) {
            return parcel::PasteText(*table, text, receivers, stop, mapped);
        },
        [this, noSender](parcel::PasteResult result) {
            orderGuard_.End(true);
            ShowTableSummary();
            if (result.kind == parcel::PasteKind::kReceivers && noSender &&
                result.import.status != parcel::ImportResult::Status::kStopped)
                AskForSender(*noSender);
        },
        orderGuard_.StopToken());
}

// Shows the same two refusals as SubmitBatch: an offer to open the address book, or a plain
// notice.
void OrderTab::AskForSender(const parcel::SubmitCheck& refusal) {
    if (refusal.action == parcel::SubmitCheck::Action::kOfferAddressBook) {
        if (services_.prompts.Ask(this, ToQt(refusal.message)))
            emit addressBookRequested();
    } else {
        services_.prompts.Show(this, PromptKind::Notice, ToQt(refusal.message));
    }
}

// The ids are read before the snapshot is taken. The snapshot covers the whole table, so undo can
// put the deleted rows back at their places.
void OrderTab::DeleteSelectedRows() {
    if (!IsCurrentTab() || !Allows(parcel::kMenuDelete))
        return;
    const std::vector<parcel::RowId> rows = SelectedIds();
    RememberRowsForUndo(false);
    table_->RemoveRows(rows);
    ShowTableSummary();
}

// Takes a full snapshot first, so a clear can be undone like a delete.
void OrderTab::ClearRows() {
    if (!IsCurrentTab() || !Allows(parcel::kMenuClear))
        return;
    RememberRowsForUndo(false);
    table_->Clear();
    ShowTableSummary();
}

// After the export chooser, the order guard is taken; a refused Begin returns without a word.
// Company titles are filled in by name from the loaded prices. The page walk captures the service
// and the stored query as they are now, for exports that fetch every order page. For a written,
// stopped or cancelled export, the status line keeps what the export last showed; any other
// outcome goes back to the summary.
void OrderTab::ShowExportDialog() {
    if (!Allows(parcel::kMenuExport))
        return;
    std::optional<TableExport> chosen = ChooseTableExport(this, services_, *table_, queried_);
    if (!chosen || !orderGuard_.Begin(parcel::kExportStopCaption, true, true))
        return;
    for (const parcel::CourierCompany& company : companyPrices_)
        chosen->options.companyTitles.emplace(company.name, company.title);
    parcel::PageWalk walk = [service = service_, filters = storedQuery_, log = &services_.log](
                                parcel::OrderTable& rows, std::stop_token stop,
                                const parcel::PageProgress& progress) {
        return parcel::FetchEveryOrderPage(rows, *service, filters, stop, progress, log);
    };
    StartTableExport(
        this, services_, table_, *chosen, [this](const QString& text) { ShowStatus(text); },
        [this](const parcel::ExportResult& result) {
            orderGuard_.End(true);
            using Status = parcel::ExportResult::Status;
            if (result.status != Status::kWritten && result.status != Status::kStopped &&
                result.status != Status::kCancelled)
                ShowTableSummary();
        },
        orderGuard_.StopToken(), std::move(walk));
}

// Writes the import template into the chosen folder on the GUI thread, always in the xls format,
// and reports the saved path or the failure.
void OrderTab::DownloadTemplate() {
    const QString folder = services_.files.ChooseFolder(this, ToQt(parcel::kTemplateFolderPrompt));
    if (folder.isEmpty())
        return;
    const parcel::TemplateResult result =
        parcel::WriteImportTemplate(FromQt(folder), parcel::TemplateFormat::kXls);
    if (result.ok)
        services_.prompts.Show(this, PromptKind::Success,
                               ToQt(parcel::kTemplateSavedPrefix) + ToQt(result.path));
    else
        services_.prompts.Show(this, PromptKind::Failure,
                               ToQt(parcel::TemplateFailureText(result)));
}

// dates_->Follow() is called before the two date edits are read. The status filter is the data of
// the chosen combo item, not its text.
parcel::OrderQuery OrderTab::QueryFilters() const {
    dates_->Follow();
    parcel::OrderQuery query;
    query.waybill = FromQt(waybillEdit_->text());
    query.status = statusBox_->currentData().toInt();
    query.from = FromQtDateTime(fromDate_->dateTime());
    query.to = FromQtDateTime(toDate_->dateTime());
    return query;
}

// The same press starts a query or stops it. Only a fresh search, where newFilters is true, reads
// the form; a page step passes no filters, so the job reuses the stored query. Pending rows are
// set aside only after a yes: a full snapshot with replaceAll is taken for undo, and the set-aside
// store goes to the job. The page buttons stay hidden until a successful result says which ones
// apply.
void OrderTab::QueryOrders(int step, bool newFilters) {
    if (historyGuard_.IsRunning()) {
        historyGuard_.RequestStop();
        return;
    }
    // Not under a job of the table: it may be ordering the rows the query would take away.
    if (!historyGuard_.IsIdle() || !orderGuard_.IsIdle())
        return;
    // A query takes every row away; rows not yet ordered are set aside, after a question.
    const int unsent = parcel::PendingRowCount(*table_);
    if (unsent > 0 && !services_.prompts.Ask(this, ToQt(parcel::SetAsideQuestion(unsent))))
        return;
    if (!historyGuard_.Begin(parcel::kSubmitStopCaption, true, true))
        return;
    if (unsent > 0)
        RememberRowsForUndo(true);
    previousButton_->hide();
    nextButton_->hide();
    ShowStatus(QStringLiteral("正在查询…"));
    std::optional<parcel::OrderQuery> filters;
    if (newFilters)
        filters = QueryFilters();
    std::shared_ptr<parcel::OrderTable> table = table_;
    std::shared_ptr<parcel::ParcelService> service = service_;
    std::shared_ptr<parcel::SetAsideRows> aside = setAside_;
    app::LogWriter* log = &services_.log;
    services_.jobs.Run<QueryRun>(
        this,
        [table, service, aside, log, filters, stored = storedQuery_, step](std::stop_token stop) {
            QueryRun run;
            run.stored = stored;
            run.page = parcel::QueryOrders(*table, *service, run.stored, step,
                                           filters ? &*filters : nullptr, stop, log, aside.get());
            return run;
        },
        [this](QueryRun run) {
            storedQuery_ = run.stored;
            // Stays true once any query has succeeded; the export chooser receives it.
            queried_ = queried_ || run.page.ok;
            historyGuard_.End(true);
            ShowTableSummary();
            pageText_->setText(run.page.ok ? ToQt(parcel::PageText(run.page.page)) : QString());
            if (!run.page.ok) {
                services_.prompts.Show(this, PromptKind::Error, ToQt(run.page.message));
                return;
            }
            previousButton_->setVisible(run.page.showPrevious);
            nextButton_->setVisible(run.page.showNext);
        },
        historyGuard_.StopToken());
}

// Asks with the selected waybills, then marks the rows on the GUI thread through
// BeginCancellation, which returns only the rows it marked. No guard is taken for this job.
// Refusals are collected once per distinct message. Only the message of the last cancelled order
// is shown, and the balance is refreshed only when one was cancelled.
void OrderTab::CancelSelectedOrder() {
    if (!Allows(parcel::kMenuCancelOrder))
        return;
    const std::vector<parcel::RowId> selected = SelectedIds();
    std::vector<std::string> waybills;
    for (parcel::RowId id : selected)
        waybills.push_back(table_->CellTextById(id, parcel::kColumnWaybill));
    if (!services_.prompts.Ask(this, ToQt(parcel::CancelQuestion(waybills))))
        return;
    // Marked before anything is sent: a second press meanwhile finds them cancelling already.
    std::vector<parcel::RowId> rows = parcel::BeginCancellation(*table_, selected);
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
                emit balanceChanged();
            }
            if (!refusals.isEmpty())
                services_.prompts.Show(this, PromptKind::Failure, refusals.join(QLatin1Char('\n')));
        });
}

// Edits the first selected row in a modal window. front() is valid only with a row selected, and
// Allows is the only check before it. The summary is rebuilt afterwards because the edit may
// change what is priced.
void OrderTab::OpenRowEditor() {
    if (!Allows(parcel::kMenuEdit))
        return;
    ParcelInfoWindow editor(*table_, SelectedIds().front(), services_.prompts, this);
    editor.exec();
    ShowTableSummary();
}

// Copies the waybill cell of the first selected row. When CopyCell gives nothing, the clipboard is
// left as it was.
void OrderTab::CopySelectedWaybill() {
    if (!Allows(parcel::kMenuCopy))
        return;
    const int row = table_->IndexOf(SelectedIds().front());
    if (std::optional<std::string> text = parcel::CopyCell(*table_, row, parcel::kColumnWaybill))
        QApplication::clipboard()->setText(ToQt(*text));
}

// Copies the whole first selected row as text. When CopyWholeRow gives nothing, the clipboard is
// left unchanged.
void OrderTab::CopySelectedRow() {
    if (!Allows(parcel::kMenuCopyRow))
        return;
    const int row = table_->IndexOf(SelectedIds().front());
    if (std::optional<std::string> text = parcel::CopyWholeRow(*table_, row))
        QApplication::clipboard()->setText(ToQt(*text));
}

}  // namespace kelvari::desktop
