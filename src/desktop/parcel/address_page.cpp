/*
 * A page for the sender address book: a four-field form, three command buttons and a
 * single-selection list over an OrderTable shared with background jobs. Load fills the table
 * through the parcel service, and selecting a row copies it into the form. Add, Modify and Delete
 * go through Run, which checks what it can locally, disables the buttons and runs the command as a
 * job. The job's completion restores the buttons and reports the outcome. The busy_ flag keeps at
 * most one load or command in flight, and a successful command or any finished load emits
 * sendersChanged with the senders it returned.
 */
#include "desktop/parcel/address_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <QItemSelectionModel>

#include "core/parcel/api_parcel_service.h"
#include "desktop/app/job_runner.h"
#include "desktop/app/prompts.h"
#include "desktop/app/qt_support.h"
#include "desktop/parcel/order_table_model.h"
#include "desktop/ui/controls.h"

namespace kelvari::desktop {

// The table is held through a shared pointer so that job lambdas can keep it alive by themselves;
// the model refers to the same table.
AddressPage::AddressPage(std::shared_ptr<parcel::ParcelService> parcels, Prompts& prompts,
                         JobRunner& jobs, QWidget* parent)
    : QWidget(parent),
      prompts_(prompts),
      jobs_(jobs),
      parcels_(std::move(parcels)),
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
    // There is one width per address column. The array is sized by kAddressColumnCount, so an
    // initializer with too many widths does not compile.
    const int widths[parcel::kAddressColumnCount] = {60, 100, 140, 420, 80};
    for (int column = 0; column < parcel::kAddressColumnCount; ++column)
        view_->setColumnWidth(column, widths[column]);
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AddressPage::ShowAddressRow);
    connect(addButton_, &QPushButton::clicked, this, &AddressPage::AddAddress);
    connect(modifyButton_, &QPushButton::clicked, this, &AddressPage::ModifyAddress);
    connect(deleteButton_, &QPushButton::clicked, this, &AddressPage::DeleteAddress);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(12);
    page->addLayout(form);
    page->addWidget(view_, 1);
}

AddressPage::~AddressPage() {
    // Members such as model_ are destroyed before the QWidget base deletes its child view, so the
    // view is detached from the model here first.
    view_->setModel(nullptr);
}

void AddressPage::Load() {
    // A load already running, or a table that already has rows, makes the call do nothing.
    if (busy_ || table_->RowCount() > 0)
        return;
    busy_ = true;
    jobs_.Run<parcel::AddressBookLoad>(
        this,
        [table = table_, service = parcels_](std::stop_token) {
            return parcel::LoadAddressBook(*table, *service);
        },
        [this](parcel::AddressBookLoad load) {
            // The completion clears busy_ and records whether the load failed before it emits
            // anything, so slots see the page idle.
            busy_ = false;
            loadFailed_ = !load.ok;
            emit sendersChanged(load.senders);
            emit loadEnded(load.ok);
        });
}

parcel::RowId AddressPage::SelectedRowId() const {
    const std::vector<parcel::RowId> ids = model_->RowIds(view_->selectionModel()->selectedRows());
    // With no selection the id is 0, which Run treats as nothing selected.
    return ids.empty() ? 0 : ids.front();
}

parcel::SenderFormFields AddressPage::Form() const {
    // The aggregate's order is contact, address, phone, postcode, which differs from the on-screen
    // order of the fields.
    return {FromQt(contactEdit_->text()), FromQt(addressEdit_->text()), FromQt(phoneEdit_->text()),
            FromQt(postcodeEdit_->text())};
}

void AddressPage::SetForm(const parcel::SenderFormFields& form) {
    contactEdit_->setText(ToQt(form.contact));
    phoneEdit_->setText(ToQt(form.phone));
    addressEdit_->setText(ToQt(form.address));
    postcodeEdit_->setText(ToQt(form.postcode));
}

void AddressPage::ShowAddressRow() {
    SetForm(parcel::AddressRowForm(*table_, SelectedRowId()));
}

void AddressPage::AddAddress() {
    Run(Command::kAdd, addButton_);
}

void AddressPage::ModifyAddress() {
    Run(Command::kModify, modifyButton_);
}

void AddressPage::DeleteAddress() {
    Run(Command::kDelete, deleteButton_);
}

void AddressPage::Run(Command command, QPushButton* button) {
    if (busy_)
        return;
    // What needs no service is told at once, before anything shows "提交中".
    const parcel::RowId selected = SelectedRowId();
    // Modify and Delete need a selected row; Add does not.
    if (command != Command::kAdd && selected == 0) {
        prompts_.Show(this, PromptKind::Error, ToQt(parcel::kNoAddressSelected));
        return;
    }
    const parcel::SenderFormFields form = Form();
    // Delete does not use the form's contents, so its fields are not checked.
    if (command != Command::kDelete) {
        const parcel::SenderFormCheck check = parcel::ValidateSenderForm(form);
        if (!check.message.empty()) {
            prompts_.Show(this, PromptKind::Error, ToQt(check.message));
            return;
        }
    }
    busy_ = true;
    // The caption is kept so that the completion can put it back in place of "提交中".
    const QString caption = button->text();
    button->setText(QStringLiteral("提交中"));
    // All three buttons are disabled so that the user sees no other command can start while busy_
    // is set.
    for (QPushButton* b : {addButton_, modifyButton_, deleteButton_})
        b->setEnabled(false);
    jobs_.Run<parcel::AddressCommandResult>(
        this,
        [command, selected, form, table = table_, service = parcels_](std::stop_token) {
            switch (command) {
                case Command::kAdd:
                    return parcel::AddAddress(*table, *service, form);
                case Command::kModify:
                    return parcel::ModifyAddress(*table, *service, selected, form);
                case Command::kDelete:
                    // kDelete falls through to the return after the switch, which gives the lambda
                    // a return value on every path.
                    break;
            }
            return parcel::DeleteAddress(*table, *service, selected);
        },
        [this, button, caption](parcel::AddressCommandResult result) {
            busy_ = false;
            button->setText(caption);
            for (QPushButton* b : {addButton_, modifyButton_, deleteButton_})
                b->setEnabled(true);
            using Outcome = parcel::AddressCommandResult::Outcome;
            switch (result.outcome) {
                case Outcome::kDone:
                    // On success the form is emptied and the new sender list is passed on before
                    // the notice is shown.
                    SetForm({});
                    emit sendersChanged(result.senders);
                    prompts_.Show(this, PromptKind::Notice, ToQt(result.message));
                    break;
                case Outcome::kFailed:
                    prompts_.Show(this, PromptKind::Failure, ToQt(result.message));
                    break;
                // kInvalid and kNoSelection are answers about the input from the command itself.
                // They are shown with the same Error kind as the local checks in Run.
                case Outcome::kInvalid:
                case Outcome::kNoSelection:
                    prompts_.Show(this, PromptKind::Error, ToQt(result.message));
                    break;
            }
        });
}

}  // namespace kelvari::desktop
