/*
 * Builds the consumption page and wires it to a TablePages object that runs each query through
 * parcel::QueryConsumption on the page's shared table. The query button starts step 0 with filters
 * read from the boxes. The paging buttons pass -1 or +1 and leave the stored filters in use.
 * querying_ and exportGuard_ keep queries and exports apart: neither starts while the other is
 * active, and an export walks every page with the filters stored when it began. A context menu and
 * two view shortcuts copy the selected row's order number or the whole row.
 */
#include "desktop/parcel/consumption_page.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "core/app/log_writer.h"
#include "core/parcel/api_parcel_service.h"
#include "core/parcel/consumption_records.h"
#include "core/parcel/order_history.h"
#include "desktop/app/job_runner.h"
#include "desktop/app/prompts.h"
#include "desktop/app/qt_support.h"
#include "desktop/parcel/order_table_model.h"
#include "desktop/parcel/table_export.h"
#include "desktop/parcel/table_pages.h"
#include "desktop/ui/controls.h"

namespace kelvari::desktop {

ConsumptionPage::ConsumptionPage(const OrderServices& services, QWidget* parent)
    : QWidget(parent),
      services_(services),
      parcels_(services.parcels),
      table_(std::make_shared<parcel::OrderTable>(parcel::ConsumptionColumnTitles())),
      model_(std::make_unique<OrderTableModel>(*table_)) {
    setObjectName(QStringLiteral("消费明细页"));
    fromDate_ = NewDateBox("日期框3");
    toDate_ = NewDateBox("日期框4");
    // FollowingDateRange takes both date boxes, so they must exist before it is made; showEvent
    // and Filters call its Follow.
    dates_ = std::make_unique<FollowingDateRange>(fromDate_, toDate_);
    typeBox_ = Named(new QComboBox, "组合框4");
    // Each choice's type is stored as the item's data, which Filters reads back with toInt, so the
    // query never depends on the caption.
    for (const parcel::TypeChoice& choice : parcel::RecordTypeChoices())
        typeBox_->addItem(ToQt(choice.text), choice.type);
    orderEdit_ = Named(new QLineEdit, "编辑框9");
    remarkEdit_ = Named(new QLineEdit, "编辑框10");
    queryButton_ = CaptionButton(QStringLiteral("查询"), "图形按钮7");

    auto* filters = new QGridLayout;
    filters->setContentsMargins(16, 12, 16, 0);
    filters->setHorizontalSpacing(8);
    filters->setVerticalSpacing(8);
    filters->addWidget(FieldLabel(QStringLiteral("起始日期："), fromDate_), 0, 0);
    filters->addWidget(fromDate_, 0, 1);
    filters->addWidget(FieldLabel(QStringLiteral("结束日期："), toDate_), 0, 2);
    filters->addWidget(toDate_, 0, 3);
    filters->addWidget(FieldLabel(QStringLiteral("交易类型："), typeBox_), 0, 4);
    filters->addWidget(typeBox_, 0, 5);
    filters->addWidget(FieldLabel(QStringLiteral("订单号："), orderEdit_), 1, 0);
    filters->addWidget(orderEdit_, 1, 1);
    filters->addWidget(FieldLabel(QStringLiteral("消费说明："), remarkEdit_), 1, 2);
    filters->addWidget(remarkEdit_, 1, 3);
    filters->addWidget(queryButton_, 1, 5);
    filters->setColumnStretch(1, 1);
    filters->setColumnStretch(3, 1);

    view_ = NewListView("超级列表框3", QStringLiteral("消费明细列表"));
    view_->setModel(model_.get());
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    // One width per column, in the table's order; the array is sized by the column count the loop
    // runs to.
    const int widths[parcel::kConsumptionColumnCount] = {200, 90, 70, 160, 300};
    for (int column = 0; column < parcel::kConsumptionColumnCount; ++column)
        view_->setColumnWidth(column, widths[column]);

    statusLabel_ = Named(new QLabel, "消费状态");
    // Plain text, so a status message is never read as rich text.
    statusLabel_->setTextFormat(Qt::PlainText);
    statusLabel_->setAccessibleName(QStringLiteral("状态"));
    exportButton_ = CaptionButton(QStringLiteral("导出"), "按钮16");
    const PagingFrame paging = NewPagingFrame("外形框4", "按钮13", "按钮14");
    paging_ = paging.frame;
    previousButton_ = paging.previous;
    nextButton_ = paging.next;
    // The fetch lambda holds the table and service by shared pointer, so a running query job keeps
    // them alive even if the page is destroyed first. It receives the stored query, the step, the
    // new filters (null when paging) and a stop token.
    pages_ = std::make_unique<TablePages<parcel::RecordQuery>>(
        this, services_, paging,
        [table = table_, service = parcels_, log = &services_.log](
            parcel::RecordQuery& stored, int step, const parcel::RecordQuery* filters,
            std::stop_token stop) {
            return parcel::QueryConsumption(*table, *service, stored, step, filters, stop, log);
        });
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(16, 0, 24, 0);
    bottom->setSpacing(12);
    bottom->addWidget(statusLabel_, 1);
    bottom->addWidget(exportButton_);
    bottom->addWidget(paging_);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 16);
    page->setSpacing(16);
    page->addLayout(filters);
    page->addWidget(view_, 1);
    page->addLayout(bottom);

    // Only the query button sends new filters; paging reuses the ones TablePages stored from the
    // last step-0 query.
    connect(queryButton_, &QPushButton::clicked, this, [this] { QueryConsumption(0, true); });
    connect(previousButton_, &QPushButton::clicked, this, [this] { QueryConsumption(-1, false); });
    connect(nextButton_, &QPushButton::clicked, this, [this] { QueryConsumption(+1, false); });
    connect(exportButton_, &QPushButton::clicked, this, &ConsumptionPage::ShowExportDialog);

    // The export button is the stop button of an export; querying waits for its end.
    guardedControls_.push_back(std::make_unique<GuardedButton>(exportButton_));
    guardedControls_.push_back(std::make_unique<GuardedButton>(queryButton_));
    guardedControls_.push_back(std::make_unique<GuardedButton>(previousButton_));
    guardedControls_.push_back(std::make_unique<GuardedButton>(nextButton_));
    // Index 0, the export button, is bound as the guard's stop control, and indexes 1 to 3 as its
    // other controls, so the order of the pushes above must match these indexes.
    exportGuard_.Bind(
        nullptr, guardedControls_[0].get(),
        {guardedControls_[1].get(), guardedControls_[2].get(), guardedControls_[3].get()});

    // The table's menu: the order number and the whole row, each with its key.
    tableMenu_ = new QMenu(QStringLiteral("右键菜单"), this);
    tableMenu_->setObjectName(QStringLiteral("消费右键菜单"));
    // The actions belong to the view and are added to it as well as to the menu; with
    // WidgetShortcut their keys act only while the view has focus.
    copyAction_ = new QAction(ToQt(parcel::TableMenuText(parcel::kMenuCopy)), view_);
    copyAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    copyRowAction_ = new QAction(ToQt(parcel::TableMenuText(parcel::kMenuCopyRow)), view_);
    copyRowAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    for (QAction* action : {copyAction_, copyRowAction_}) {
        action->setShortcutContext(Qt::WidgetShortcut);
        view_->addAction(action);
        tableMenu_->addAction(action);
    }
    connect(copyAction_, &QAction::triggered, this, &ConsumptionPage::CopySelectedNumber);
    connect(copyRowAction_, &QAction::triggered, this, &ConsumptionPage::CopySelectedRow);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QTableView::customContextMenuRequested, this, &ConsumptionPage::ShowTableMenu);
}

ConsumptionPage::~ConsumptionPage() {
    // Asks a running export to stop, then detaches the model. model_ is destroyed with the page's
    // members, before QWidget's destructor deletes the child view, so the view must not keep
    // pointing at it.
    exportGuard_.RequestStop();
    view_->setModel(nullptr);
}

void ConsumptionPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    dates_->Follow();
}

parcel::RecordQuery ConsumptionPage::Filters() const {
    // Brings the dates the user left alone up to the day before they are read, as showEvent does.
    dates_->Follow();
    parcel::RecordQuery query;
    query.from = FromQtDateTime(fromDate_->dateTime());
    query.to = FromQtDateTime(toDate_->dateTime());
    query.type = typeBox_->currentData().toInt();
    query.orderNumber = FromQt(orderEdit_->text());
    query.remark = FromQt(remarkEdit_->text());
    return query;
}

void ConsumptionPage::QueryConsumption(int step, bool newFilters) {
    // Refuses while a query is pending or the export guard is not idle, so a second click can't
    // start an overlapping query.
    if (querying_ || !exportGuard_.IsIdle())
        return;
    querying_ = true;
    queryButton_->setEnabled(false);
    ShowStatus(QStringLiteral("正在查询…"));
    // Left empty when paging, so TablePages keeps the filters it stored from the last step-0
    // query.
    std::optional<parcel::RecordQuery> filters;
    if (newFilters)
        filters = Filters();
    // The callback undoes the busy flag, disabled button and status text set above.
    pages_->Run(step, std::move(filters), [this] {
        querying_ = false;
        queryButton_->setEnabled(true);
        ShowStatus({});
    });
}

void ConsumptionPage::ShowExportDialog() {
    // The same button stops an export: a click while one runs only asks it to stop.
    if (exportGuard_.IsRunning()) {
        exportGuard_.RequestStop();
        return;
    }
    if (!exportGuard_.IsIdle() || querying_)
        return;
    const std::optional<TableExport> chosen =
        ChooseTableExport(this, services_, *table_, pages_->Queried());
    // Nothing starts if no export was chosen or Begin refuses.
    if (!chosen || !exportGuard_.Begin(parcel::kExportStopCaption, true, false))
        return;
    // filters is an init-capture copy of the stored query taken now, so a query made during the
    // export can't change the pages it fetches. The service is held by shared pointer for the same
    // lifetime reason as in the query job.
    parcel::PageWalk walk = [service = parcels_, filters = pages_->Stored(), log = &services_.log](
                                parcel::OrderTable& rows, std::stop_token stop,
                                const parcel::PageProgress& progress) {
        return parcel::FetchEveryRecordPage(rows, *service, filters, stop, progress, log);
    };
    // Progress text goes to the status line; the end callback calls End(false) on the guard, which
    // the IsIdle checks in QueryConsumption and ShowExportDialog wait for.
    StartTableExport(
        this, services_, table_, *chosen, [this](const QString& text) { ShowStatus(text); },
        [this](const parcel::ExportResult&) { exportGuard_.End(false); }, exportGuard_.StopToken(),
        std::move(walk));
}

std::optional<int> ConsumptionPage::SelectedRow() const {
    // Maps the view's selected rows to table row ids through the model, then asks FirstSelectedRow
    // for the table row.
    return FirstSelectedRow(*table_, model_->RowIds(view_->selectionModel()->selectedRows()));
}

void ConsumptionPage::CopySelectedNumber() {
    CopyRowToClipboard(*table_, SelectedRow(), parcel::kConsumptionOrderNumber);
}

void ConsumptionPage::CopySelectedRow() {
    // Passes no column, where CopySelectedNumber names the order-number column.
    CopyRowToClipboard(*table_, SelectedRow(), std::nullopt);
}

void ConsumptionPage::ShowTableMenu(const QPoint& at) {
    // Enables each entry from the selection state before exec, which blocks until the menu closes.
    // Both are enabled again afterwards because a disabled action's shortcut would not fire in the
    // view.
    const parcel::TableMenuState states = parcel::ConsumptionTableMenu(SelectedRow().has_value());
    copyAction_->setEnabled(states[parcel::kMenuCopy].enabled);
    copyRowAction_->setEnabled(states[parcel::kMenuCopyRow].enabled);
    tableMenu_->exec(view_->viewport()->mapToGlobal(at));
    copyAction_->setEnabled(true);
    copyRowAction_->setEnabled(true);
}

void ConsumptionPage::ShowStatus(const QString& text) {
    statusLabel_->setText(text);
}

}  // namespace kelvari::desktop
