#include "desktop/parcel/consumption_page.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "core/parcel/consumption_records.h"
#include "desktop/app/qt_support.h"
#include "desktop/parcel/order_table_model.h"
#include "desktop/ui/controls.h"

namespace kelvari::desktop {

ConsumptionPage::ConsumptionPage(DesktopServices& services, QWidget* parent)
    : QWidget(parent),
      services_(services),
      table_(std::make_shared<parcel::OrderTable>(parcel::ConsumptionColumnTitles())),
      model_(std::make_unique<OrderTableModel>(*table_)) {
    setObjectName(QStringLiteral("消费明细页"));
    fromDate_ = NewDateBox("日期框3");
    toDate_ = NewDateBox("日期框4");
    SetLastThirtyDays(fromDate_, toDate_);
    typeBox_ = Named(new QComboBox, "组合框4");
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

    const PagingFrame paging = NewPagingFrame("外形框4", "按钮13", "按钮14");
    paging_ = paging.frame;
    previousButton_ = paging.previous;
    nextButton_ = paging.next;
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 24, 0);
    bottom->addStretch(1);
    bottom->addWidget(paging_);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 16);
    page->setSpacing(16);
    page->addLayout(filters);
    page->addWidget(view_, 1);
    page->addLayout(bottom);
}

ConsumptionPage::~ConsumptionPage() {
    view_->setModel(nullptr);
}

}  // namespace kelvari::desktop
