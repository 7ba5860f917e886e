#include "desktop/parcel/order_tab.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDropEvent>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include "core/client/api_client.h"
#include "core/app/config_store.h"
#include "core/parcel/form_memory.h"
#include "core/parcel/order_history.h"
#include "core/parcel/pending_rows.h"
#include "desktop/app/prompts.h"
#include "desktop/app/qt_support.h"
#include "desktop/parcel/kept_rows_writer.h"
#include "desktop/parcel/order_table_model.h"
#include "desktop/parcel/sorted_rows_model.h"
#include "desktop/parcel/table_pages.h"
#include "desktop/ui/controls.h"
#include "desktop/ui/pictures.h"

namespace kelvari::desktop {
namespace {

constexpr int kReceiverGap = 16;  // between the receiver box and the order button
constexpr int kGoodsGap = 10;     // between the goods and the weight box

QHBoxLayout* Row(QWidget* owner) {
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

}  // namespace

OrderTab::OrderTab(const OrderServices& services, QWidget* parent)
    : QWidget(parent),
      services_(services),
      table_(std::make_shared<parcel::OrderTable>()),
      model_(std::make_unique<OrderTableModel>(*table_)),
      shown_(std::make_unique<SortedRowsModel>(*model_, parcel::OrderColumnKind)),
      setAside_(std::make_shared<parcel::SetAsideRows>()),
      service_(services.parcels) {
    setObjectName(QStringLiteral("批量下单页"));
    view_ = NewListView("超级列表框1", QStringLiteral("订单列表"));
    view_->setModel(shown_.get());
    // A header click sorts the view (again: the other way; a third time: the order of entry).
    view_->horizontalHeader()->setSortIndicatorClearable(true);
    view_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    view_->setSortingEnabled(true);
    // Widths that fit what the columns hold: numbers, waybills, sender and receiver lines.
    const int widths[parcel::kOrderColumnCount] = {50, 150, 240, 300, 70, 50, 60, 80, 150, 100};
    for (int column = 0; column < parcel::kOrderColumnCount; ++column)
        view_->setColumnWidth(column, widths[column]);
    // Files dropped on the table are imported.
    view_->setAcceptDrops(true);
    view_->viewport()->setAcceptDrops(true);
    view_->viewport()->installEventFilter(this);

    // The form and the table share the height; the handle between them makes the receiver box
    // taller or shorter, and the account's choice comes back at the next login.
    splitter_ = Named(new QSplitter(Qt::Vertical), "表单分隔条");
    splitter_->setAccessibleName(QStringLiteral("表单与订单列表"));
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(16);
    splitter_->addWidget(BuildForm());
    splitter_->addWidget(view_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    const QByteArray kept =
        QByteArray::fromBase64(QByteArray::fromStdString(Remembered(parcel::kOrderSplitter)));
    // At first the form takes no more than it needs (the receiver box two lines high): the
    // sizes are scaled to the splitter's height and the form's minimum holds.
    if (kept.isEmpty() || !splitter_->restoreState(kept))
        splitter_->setSizes({1, 100000});
    connect(splitter_, &QSplitter::splitterMoved, this, [this] {
        Remember(parcel::kOrderSplitter, splitter_->saveState().toBase64().toStdString());
    });

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 16);
    page->setSpacing(16);
    page->addWidget(splitter_, 1);
    page->addWidget(BuildBottomRow());
    BindGuards();
    BuildTableCommands();
    ShowTableSummary();
}

OrderTab::~OrderTab() {
    // Jobs of a tab that goes are asked to stop; they hold the table, not the tab.
    orderGuard_.RequestStop();
    historyGuard_.RequestStop();
    // A change not yet kept is kept now, whatever the jobs still do to the table.
    kept_.reset();
    // The view lets go of the model before the model goes.
    view_->setModel(nullptr);
}

QFrame* OrderTab::BuildForm() {
    panel_ = Named(new QFrame, "图片框1");
    // The panel takes the tab's width whatever its contents ask for: the form's widths follow
    // the panel's (FitFormWidths), so asking would hold the tab at its old width. Its height is
    // the splitter's to give.
    panel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    panel_->installEventFilter(this);

    companyBox_ = Named(new QComboBox, "组合框1");
    senderBox_ = Named(new QComboBox, "组合框2");
    receiversEdit_ = Named(new QPlainTextEdit, "编辑框3");
    receiversEdit_->setPlaceholderText(
        QStringLiteral("例: 张三,18888888888,广东省 深圳市 福田区 联合广场B座,000000（一行一个）"));
    receiversEdit_->setTabChangesFocus(true);
    receiversEdit_->setMinimumHeight(52);
    receiversEdit_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Ctrl+Enter in the box is the press of 下单 (not while a job of the table runs: then the
    // button stops it).
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* order = new QShortcut(keys, receiversEdit_);
        order->setContext(Qt::WidgetShortcut);
        connect(order, &QShortcut::activated, this, [this] {
            if (orderGuard_.IsIdle() && submitButton_->isEnabled())
                SubmitBatch();
        });
    }
    lineCount_ = Named(new QLabel, "收货行数");
    lineCount_->setAccessibleName(QStringLiteral("收货行数"));
    connect(receiversEdit_, &QPlainTextEdit::textChanged, this, &OrderTab::ShowLineCount);
    goodsEdit_ = Named(new QLineEdit, "编辑框1");
    goodsEdit_->setPlaceholderText(QStringLiteral("物品名称"));
    weightEdit_ = Named(new QLineEdit, "编辑框2");
    weightEdit_->setPlaceholderText(QStringLiteral("物品重量(KG)"));
    weightEdit_->setAccessibleName(weightEdit_->placeholderText());
    submitButton_ = CaptionButton(QStringLiteral("下单"), "按钮1");
    submitButton_->setFixedSize(80, 52);

    receiverRow_ = new QWidget;
    auto* receiverRow = Row(receiverRow_);
    receiverRow->setSpacing(kReceiverGap);
    auto* receiverColumn = new QVBoxLayout;
    receiverColumn->setContentsMargins(0, 0, 0, 0);
    receiverColumn->setSpacing(2);
    receiverColumn->addWidget(receiversEdit_, 1);
    receiverColumn->addWidget(lineCount_);
    receiverRow->addLayout(receiverColumn, 1);
    receiverRow->addWidget(submitButton_, 0, Qt::AlignTop);
    ShowLineCount();

    // Beside the lists: both loaded again (a load that failed at login comes back this way).
    refreshButton_ = CaptionButton(QStringLiteral("刷新"), "刷新列表");
    refreshButton_->setToolTip(QStringLiteral("重新读取快递公司和发货信息"));
    refreshButton_->setMinimumWidth(56);
    connect(refreshButton_, &QPushButton::clicked, this, &OrderTab::RefreshLists);
    goodsRow_ = new QWidget;
    auto* goodsRow = Row(goodsRow_);
    goodsRow->setSpacing(kGoodsGap);
    goodsRow->addWidget(goodsEdit_);
    goodsRow->addWidget(weightEdit_);
    goodsRow->addStretch(1);

    auto* form = new QGridLayout;
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(8);
    form->addWidget(FieldLabel(QStringLiteral("快递公司："), companyBox_), 0, 0);
    form->addWidget(companyBox_, 0, 1);
    form->addWidget(FieldLabel(QStringLiteral("发货信息："), senderBox_), 1, 0);
    form->addWidget(senderBox_, 1, 1);
    form->addWidget(refreshButton_, 0, 2, 2, 1, Qt::AlignVCenter);
    form->addWidget(FieldLabel(QStringLiteral("收货信息："), receiversEdit_), 2, 0,
                    Qt::AlignTop | Qt::AlignLeft);
    form->addWidget(receiverRow_, 2, 1);
    form->addWidget(FieldLabel(QStringLiteral("物品信息："), goodsEdit_), 3, 0);
    form->addWidget(goodsRow_, 3, 1);
    form->setRowStretch(2, 1);

    // The history query and the list buttons, right of the form.
    fromDate_ = NewDateBox("日期框1");
    toDate_ = NewDateBox("日期框2");
    dates_ = std::make_unique<FollowingDateRange>(fromDate_, toDate_);
    statusBox_ = Named(new QComboBox, "组合框3");
    for (const parcel::StatusChoice& choice : parcel::OrderStatusChoices())
        statusBox_->addItem(ToQt(choice.text), choice.code);
    waybillEdit_ = Named(new QLineEdit, "编辑框4");
    queryButton_ = CaptionButton(QStringLiteral("查询"), "按钮2");

    auto* dates = new QWidget;
    auto* datesRow = Row(dates);
    datesRow->setSpacing(4);
    datesRow->addWidget(fromDate_);
    auto* dash = new QLabel(QStringLiteral("-"));
    datesRow->addWidget(dash);
    datesRow->addWidget(toDate_);
    datesRow->addStretch(1);
    toDate_->setAccessibleName(QStringLiteral("下单时间：-"));
    auto* statusRow = new QWidget;
    auto* statusLayout = Row(statusRow);
    statusLayout->setSpacing(16);
    statusLayout->addWidget(statusBox_);
    statusLayout->addWidget(queryButton_);
    statusLayout->addStretch(1);

    auto* buttons = Named(new QFrame, "外形框1");
    auto* buttonRow = Row(buttons);
    buttonRow->setSpacing(8);
    const std::pair<const char*, const char*> listButtons[] = {
        {"载入", "按钮3"}, {"导入", "按钮4"}, {"导出", "按钮5"},
        {"删除", "按钮6"}, {"清空", "按钮7"}, {"模板", "按钮15"}};
    for (const auto& [caption, name] : listButtons) {
        QPushButton* b = CaptionButton(QString::fromUtf8(caption), name);
        // Short captions: the row fits beside the form in a small window.
        b->setMinimumWidth(56);
        buttonRow->addWidget(b);
        listButtons_.push_back(b);
    }
    buttonRow->addStretch(1);
    connect(listButtons_[0], &QPushButton::clicked, this, [this] {
        services_.prompts.Show(
            this, PromptKind::Notice,
            QStringLiteral("本功能正在开发中，主要实现从平台自动抓取订单下单并发货！"));
    });
    connect(listButtons_[1], &QPushButton::clicked, this, &OrderTab::ShowImportDialog);
    connect(listButtons_[2], &QPushButton::clicked, this, &OrderTab::ShowExportDialog);
    connect(listButtons_[3], &QPushButton::clicked, this, &OrderTab::DeleteSelectedRows);
    connect(listButtons_[4], &QPushButton::clicked, this, &OrderTab::ClearRows);
    connect(listButtons_[5], &QPushButton::clicked, this, &OrderTab::DownloadTemplate);
    connect(submitButton_, &QPushButton::clicked, this, &OrderTab::SubmitBatch);
    connect(companyBox_, &QComboBox::currentIndexChanged, this, &OrderTab::ShowTableSummary);
    // The user's choices (not the lists' own changes) are remembered for the next login.
    connect(companyBox_, &QComboBox::activated, this, [this](int index) {
        if (std::optional<std::string> name = parcel::SelectedCompanyName(companies_, index))
            Remember(parcel::kChosenCompany, *name);
    });
    connect(senderBox_, &QComboBox::activated, this, [this](int index) {
        if (index > 0 && index < static_cast<int>(senders_.size()))
            Remember(parcel::kChosenSender, std::to_string(senders_[index].id));
    });
    connect(queryButton_, &QPushButton::clicked, this, [this] { QueryOrders(0, true); });
    // Enter in the waybill box is the press of 查询, as that button stands now.
    connect(waybillEdit_, &QLineEdit::returnPressed, this, [this] {
        if (queryButton_->isEnabled())
            queryButton_->click();
    });

    auto* query = new QGridLayout;
    query->setHorizontalSpacing(1);
    query->setVerticalSpacing(8);
    query->addWidget(FieldLabel(QStringLiteral("下单时间："), fromDate_), 0, 0);
    query->addWidget(dates, 0, 1);
    query->addWidget(FieldLabel(QStringLiteral("订单状态："), statusBox_), 1, 0);
    query->addWidget(statusRow, 1, 1);
    query->addWidget(FieldLabel(QStringLiteral("快递单号："), waybillEdit_), 2, 0);
    query->addWidget(waybillEdit_, 2, 1);
    query->addWidget(buttons, 3, 0, 1, 2);
    query->setColumnStretch(1, 1);
    query->setRowStretch(4, 1);

    auto* panel = new QHBoxLayout(panel_);
    panel->setContentsMargins(12, 12, 12, 12);
    panel->setSpacing(24);
    panel->addLayout(form);
    panel->addLayout(query, 1);
    FitFormWidths();
    return panel_;
}

QWidget* OrderTab::BuildBottomRow() {
    auto* bottom = new QWidget;
    auto* row = Row(bottom);
    row->setContentsMargins(8, 0, 24, 0);
    statusPicture_ = Named(new QLabel, "连接提示_图片");
    statusPicture_->setPixmap(StatusDot(QColor(82, 196, 26)));
    statusLabel_ = Named(new QLabel, "连接提示_标签");
    statusLabel_->setTextFormat(Qt::PlainText);  // also the service's messages
    // The status line stays empty until the tab has something to report.
    statusPicture_->setVisible(false);
    row->addWidget(statusPicture_);
    row->addWidget(statusLabel_);
    row->addStretch(1);

    filterEdit_ = Named(new QLineEdit, "筛选框");
    filterEdit_->setPlaceholderText(QStringLiteral("筛选：姓名、电话、单号、地址"));
    filterEdit_->setAccessibleName(QStringLiteral("筛选"));
    filterEdit_->setFixedWidth(220);
    connect(filterEdit_, &QLineEdit::textChanged, shown_.get(), &SortedRowsModel::SetFilterText);
    row->addWidget(filterEdit_);

    const PagingFrame paging = NewPagingFrame("外形框2", "按钮8", "按钮9");
    paging_ = paging.frame;
    previousButton_ = paging.previous;
    nextButton_ = paging.next;
    pages_ = std::make_unique<TablePages<parcel::OrderQuery>>(
        this, services_, paging,
        [table = table_, service = service_, aside = setAside_, log = &services_.log](
            parcel::OrderQuery& stored, int step, const parcel::OrderQuery* filters,
            std::stop_token stop) {
            return parcel::QueryOrders(*table, *service, stored, step, filters, stop, log,
                                       aside.get());
        });
    row->addWidget(paging_);
    connect(previousButton_, &QPushButton::clicked, this, [this] { QueryOrders(-1, false); });
    connect(nextButton_, &QPushButton::clicked, this, [this] { QueryOrders(+1, false); });
    return bottom;
}

void OrderTab::BindGuards() {
    auto button = [this](QPushButton* b) {
        guardedControls_.push_back(std::make_unique<GuardedButton>(b));
        return guardedControls_.back().get();
    };
    guardedView_ = std::make_unique<GuardedView>(view_);
    // 按钮1 to 按钮7: order, query, and the list buttons 载入 to 清空.
    app::GuardedControl* order = button(submitButton_);
    app::GuardedControl* query = button(queryButton_);
    std::vector<app::GuardedControl*> list;
    for (int i = 0; i < 5; ++i)
        list.push_back(button(listButtons_[i]));
    std::vector<app::GuardedControl*> othersOfOrder{query};
    othersOfOrder.insert(othersOfOrder.end(), list.begin(), list.end());
    std::vector<app::GuardedControl*> othersOfQuery{order};
    othersOfQuery.insert(othersOfQuery.end(), list.begin(), list.end());
    orderGuard_.Bind(guardedView_.get(), order, othersOfOrder);
    historyGuard_.Bind(guardedView_.get(), query, othersOfQuery);
}

void OrderTab::FitFormWidths() {
    const int share = static_cast<int>(panel_->width() * kFormShare);
    companyBox_->setFixedWidth(share);
    senderBox_->setFixedWidth(share);
    receiverRow_->setFixedWidth(share);
    const int receiverWidth = share - kReceiverGap - submitButton_->width();
    goodsRow_->setFixedWidth(share);
    goodsEdit_->setFixedWidth(std::max(receiverWidth / 2, 0));
    weightEdit_->setFixedWidth(std::max(receiverWidth / 2, 0));
}

void OrderTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    dates_->Follow();
    if (companiesLoad_ == ListLoad::kFailed)
        LoadCompanies();
    if (sendersLoad_ == ListLoad::kFailed)
        emit sendersReloadRequested();  // the address page ignores it while it loads
}

void OrderTab::ShowLineCount() {
    int lines = 0;
    for (const QString& line : receiversEdit_->toPlainText().split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            ++lines;
    lineCount_->setText(QStringLiteral("%1 行").arg(lines));
}

std::string OrderTab::Remembered(std::string_view what) const {
    return parcel::RememberedChoice(services_.config, services_.api.GetAccount().userName, what);
}

void OrderTab::Remember(std::string_view what, const std::string& value) {
    parcel::RememberChoice(services_.config, services_.api.GetAccount().userName, what, value);
}

bool OrderTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel_ && event->type() == QEvent::Resize)
        FitFormWidths();
    if (watched == view_->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDropEvent*>(event);
            if (drag->mimeData()->hasUrls()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            for (const QUrl& url : drop->mimeData()->urls()) {
                if (url.isLocalFile()) {
                    ImportFile(url.toLocalFile());
                    break;
                }
            }
            drop->acceptProposedAction();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kelvari::desktop
