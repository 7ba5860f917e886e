#include "desktop/parcel/address_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "core/parcel/address_book.h"
#include "desktop/parcel/order_table_model.h"
#include "desktop/ui/controls.h"

namespace kelvari::desktop {

AddressPage::AddressPage(DesktopServices& services, QWidget* parent)
    : QWidget(parent),
      services_(services),
      table_(std::make_shared<parcel::OrderTable>(parcel::AddressColumnTitles())),
      model_(std::make_unique<OrderTableModel>(*table_)) {
    setObjectName(QStringLiteral("地址管理页"));
    contactEdit_ = Named(new QLineEdit, "编辑框5");
    phoneEdit_ = Named(new QLineEdit, "编辑框7");
    addressEdit_ = Named(new QLineEdit, "编辑框6");
    postcodeEdit_ = Named(new QLineEdit, "编辑框8");
    addButton_ = CaptionButton(QStringLiteral("添加"), "按钮10");
    modifyButton_ = CaptionButton(QStringLiteral("修改"), "按钮11");
    deleteButton_ = CaptionButton(QStringLiteral("删除"), "按钮12");

    auto* form = new QGridLayout;
    form->setContentsMargins(16, 12, 16, 0);
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(8);
    form->addWidget(FieldLabel(QStringLiteral("联系人："), contactEdit_), 0, 0);
    form->addWidget(contactEdit_, 0, 1);
    form->addWidget(FieldLabel(QStringLiteral("联系电话："), phoneEdit_), 0, 2);
    form->addWidget(phoneEdit_, 0, 3);
    form->addWidget(FieldLabel(QStringLiteral("发货地址："), addressEdit_), 1, 0);
    form->addWidget(addressEdit_, 1, 1);
    form->addWidget(FieldLabel(QStringLiteral("邮政编码："), postcodeEdit_), 1, 2);
    form->addWidget(postcodeEdit_, 1, 3);
    form->setColumnStretch(1, 3);
    form->setColumnStretch(3, 2);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(addButton_);
    buttons->addWidget(modifyButton_);
    buttons->addWidget(deleteButton_);
    form->addLayout(buttons, 2, 0, 1, 4);

    view_ = NewListView("超级列表框2", QStringLiteral("地址列表"));
    view_->setModel(model_.get());
    view_->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(12);
    page->addLayout(form);
    page->addWidget(view_, 1);
}

AddressPage::~AddressPage() {
    view_->setModel(nullptr);
}

}  // namespace kelvari::desktop
