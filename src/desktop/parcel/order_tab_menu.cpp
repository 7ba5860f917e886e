// The order tab's table: its context menu and keys, the states of their commands, removal and
// its undo, the kept rows, copying and the summary line under the table.

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>

#include "core/app/config_store.h"
#include "core/app/log_writer.h"
#include "core/client/api_client.h"
#include "core/parcel/order_entry.h"
#include "core/parcel/order_estimate.h"
#include "core/parcel/order_submission.h"
#include "core/parcel/pending_rows.h"
#include "core/text/number_format.h"
#include "desktop/app/file_chooser.h"
#include "desktop/app/prompts.h"
#include "desktop/app/qt_support.h"
#include "desktop/parcel/kept_rows_writer.h"
#include "desktop/parcel/order_tab.h"
#include "desktop/parcel/order_table_model.h"
#include "desktop/parcel/parcel_editor.h"
#include "desktop/parcel/sorted_rows_model.h"
#include "desktop/parcel/table_export.h"
#include "desktop/parcel/table_pages.h"

namespace kelvari::desktop {

// Each command becomes one action that lives on the view and also appears in the menu, so its key
// works without opening the menu. Ctrl+A here copies the selected row rather than selecting all.
void OrderTab::BuildTableCommands() {
    using parcel::TableMenuItem;
    struct Command {
        TableMenuItem item;
        QKeySequence keys;
        // Every handler takes no arguments and repeats its own Allows check, because keys bypass
        // the menu's enabled states.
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
    tableMenu_ = new QMenu(QStringLiteral("右键菜单"), this);
    tableMenu_->setObjectName(QStringLiteral("右键菜单"));
    for (const Command& c : commands) {
        auto* action = new QAction(ToQt(parcel::TableMenuText(c.item)), view_);
        action->setShortcut(c.keys);
        // The keys work while the table has the focus.
        action->setShortcutContext(Qt::WidgetShortcut);
        connect(action, &QAction::triggered, this, c.run);
        view_->addAction(action);
        tableMenu_->addAction(action);
        // Indexed by menu item. ApplyMenuStates walks indices 0 to kTableMenuItemCount and expects
        // every one to be filled here.
        tableActions_[c.item] = action;
    }
    // Beyond the nine: taking back a clear, a delete or a query that replaced unsent rows.
    tableMenu_->addSeparator();
    undoAction_ = new QAction(QStringLiteral("撤销"), view_);
    undoAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    undoAction_->setShortcutContext(Qt::WidgetShortcut);
    connect(undoAction_, &QAction::triggered, this, &OrderTab::UndoRemoval);
    view_->addAction(undoAction_);
    tableMenu_->addAction(undoAction_);
    // With a custom policy the view only emits a signal; ShowTableMenu sets the states and pops
    // the menu up.
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QTableView::customContextMenuRequested, this, &OrderTab::ShowTableMenu);
}

parcel::TableMenuState OrderTab::CommandStates() const {
    // The table counts as busy for every command while orderGuard_ is not idle. historyGuard_ is
    // not consulted here.
    return parcel::OrderTableMenu(*table_, SelectedIds(), !orderGuard_.IsIdle());
}

bool OrderTab::Allows(parcel::TableMenuItem item) {
    const parcel::MenuItemState state = CommandStates()[item];
    // A disabled command with no refusal text is refused silently.
    if (!state.enabled && !state.refusal.empty())
        services_.prompts.Show(this, PromptKind::Notice, ToQt(state.refusal));
    return state.enabled;
}

void OrderTab::ApplyMenuStates() {
    const parcel::TableMenuState states = CommandStates();
    for (int i = 0; i < parcel::kTableMenuItemCount; ++i)
        tableActions_[i]->setEnabled(states[i].enabled);
    // Undo is offered only when something is remembered and neither the order job nor the history
    // query is running.
    undoAction_->setEnabled(undo_.Remembered() && orderGuard_.IsIdle() && historyGuard_.IsIdle());
}

void OrderTab::ShowTableMenu(const QPoint& at) {
    ApplyMenuStates();
    tableMenu_->exec(view_->viewport()->mapToGlobal(at));
    // The actions are the table's keys too; their handlers ask the same rule before they act.
    for (QAction* action : tableActions_)
        action->setEnabled(true);
    undoAction_->setEnabled(true);
}

void OrderTab::KeepPendingRows(const std::string& path) {
    // Any earlier writer is replaced. The new one watches the model, so row changes reach it.
    kept_ = std::make_unique<KeptRowsWriter>(table_, setAside_, path, services_.jobs);
    kept_->Watch(model_.get());
}

void OrderTab::OfferKeptRows() {
    // Nothing is offered without a writer, or when nothing was kept.
    if (!kept_)
        return;
    std::vector<parcel::TableRow> rows = kept_->Load();
    if (rows.empty())
        return;
    if (services_.prompts.Ask(this,
                              QStringLiteral("上次还有 %1 行收货信息没有下单，是否恢复到表格中？")
                                  .arg(rows.size()))) {
        // Restored rows are appended after whatever the table already holds.
        table_->AppendRows(std::move(rows));
        ShowTableSummary();
    } else {
        // Declined: what is kept from now on is this table's own.
        kept_->WriteNow();
    }
}

void OrderTab::UndoRemoval() {
    // Same condition as the undo action's enabled state, checked again because the key reaches
    // this handler directly.
    if (!orderGuard_.IsIdle() || !historyGuard_.IsIdle())
        return;
    if (undo_.Undo(*table_, *setAside_))
        ShowTableSummary();
}

bool OrderTab::IsCurrentTab() const {
    // The nearest QTabWidget ancestor decides. A tab with no such ancestor always counts as
    // current.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(w))
            return tabs->currentWidget() == this;
    return true;
}

std::vector<parcel::RowId> OrderTab::SelectedIds() const {
    // By id, and only rows the table still has: the view may not have heard of a change yet.
    // Through the sorted and filtered view: the rows the user sees selected.
    std::vector<parcel::RowId> ids = shown_->RowIds(view_->selectionModel()->selectedRows());
    // IndexOf gives a negative value for an id the table no longer holds.
    std::erase_if(ids, [this](parcel::RowId id) { return table_->IndexOf(id) < 0; });
    return ids;
}

void OrderTab::ShowStatus(const QString& text) {
    // Empty text hides the status picture along with clearing the label.
    statusPicture_->setVisible(!text.isEmpty());
    statusLabel_->setText(text);
}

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
    // Box entry 0 is not a company, so box entry i maps to companyPrices_[i - 1]. For example,
    // index 2 picks companyPrices_[1], and index 0 leaves the context with no company.
    const bool companyChosen = chosen >= 1 && chosen <= static_cast<int>(companyPrices_.size());
    if (companyChosen)
        context.company = companyPrices_[chosen - 1].name;
    const api::AccountInfo account = services_.api.GetAccount();
    const parcel::BatchEstimate estimate = parcel::EstimateBatch(
        *table_, context, api::PriceTierFromWire(account.priceTier), account.balance, {}, false);
    // Pending counts priced rows plus refused ones. With 10 rows, 3 of them pending, the line
    // reads "共 10 行，待下单 3 行".
    const int pending = estimate.rows + estimate.refused;
    QString text = QStringLiteral("共 %1 行，待下单 %2 行").arg(rows).arg(pending);
    // A cost is added only when some rows are priced and none are unpriced. It names the company
    // only when exactly one company is involved.
    if (estimate.rows > 0 && estimate.unpriced == 0) {
        const QString cost = ToQt(text::MoneyText(estimate.cost));
        const QString balance = ToQt(text::MoneyText(account.balance));
        text += estimate.byCompany.size() == 1
                    ? QStringLiteral("，按%1约 %2 元（余额 %3 元）")
                          .arg(ToQt(estimate.byCompany.front().title), cost, balance)
                    : QStringLiteral("，约 %1 元（余额 %2 元）").arg(cost, balance);
    }
    // The set-aside note follows the summary, or stands alone when the table is empty.
    ShowStatus(text + asideText);
}

void OrderTab::DeleteSelectedRows() {
    if (!IsCurrentTab() || !Allows(parcel::kMenuDelete))
        return;
    const std::vector<parcel::RowId> rows = SelectedIds();
    // Remembered before removal, so undo can put the deleted rows back.
    undo_.Remember(*table_, false);
    table_->RemoveRows(rows);
    ShowTableSummary();
}

void OrderTab::ClearRows() {
    if (!IsCurrentTab() || !Allows(parcel::kMenuClear))
        return;
    undo_.Remember(*table_, false);
    table_->Clear();
    ShowTableSummary();
}

void OrderTab::OpenRowEditor() {
    if (!Allows(parcel::kMenuEdit))
        return;
    // Takes the first selected id, on the understanding that the edit command is refused when
    // nothing is selected. The summary is refreshed after the modal editor closes, since it may
    // have changed the row.
    ParcelInfoWindow editor(*table_, SelectedIds().front(), services_.prompts, this);
    editor.exec();
    ShowTableSummary();
}

void OrderTab::CopySelectedWaybill() {
    if (Allows(parcel::kMenuCopy))
        CopyRowToClipboard(*table_, FirstSelectedRow(*table_, SelectedIds()),
                           parcel::kColumnWaybill);
}

void OrderTab::CopySelectedRow() {
    if (Allows(parcel::kMenuCopyRow))
        CopyRowToClipboard(*table_, FirstSelectedRow(*table_, SelectedIds()), std::nullopt);
}

}  // namespace kelvari::desktop
