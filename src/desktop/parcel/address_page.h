#pragma once
// Page 0 of the settings tab, "地址管理": the sender address book as a table (超级列表框2,
// five columns) under its entry form (contact, phone, address, postcode and the buttons 添加,
// 修改, 删除). The page owns the address table, the one source of the order tab's sender list:
// whenever the table changes it hands the rebuilt list out through sendersChanged.
//
// The load and the three commands talk to the service on the job runner; while a command runs
// its button reads "提交中" and none of the three can be pressed.

#include <QWidget>
#include <memory>
#include <vector>

#include "core/parcel/address_book.h"
#include "core/parcel/order_table.h"
#include "core/parcel/parcel_service.h"

class QLineEdit;
class QPushButton;
class QTableView;

namespace kelvari::desktop {

class JobRunner;
class Prompts;
class OrderTableModel;

class AddressPage : public QWidget {
    Q_OBJECT
public:
    // `parcels`: the service the book is kept on.
    AddressPage(std::shared_ptr<parcel::ParcelService> parcels, Prompts& prompts, JobRunner& jobs,
                QWidget* parent = nullptr);
    ~AddressPage() override;

    // Reads the service's list into the empty table, then hands out the sender list and tells
    // how the load ended. Nothing while a load or a command runs, nor once the table has rows:
    // the commands keep those in step with the service.
    void Load();
    // Whether the last load failed (its table is empty).
    bool LoadFailed() const { return loadFailed_; }

    parcel::OrderTable& Table() { return *table_; }
    // For jobs on the table: they hold it, so it outlives the page if the page goes first.
    std::shared_ptr<parcel::OrderTable> SharedTable() const { return table_; }
    QTableView* View() const { return view_; }
    OrderTableModel* Model() const { return model_.get(); }
    // True while the load or a command talks to the service.
    bool Busy() const { return busy_; }

public slots:
    void AddAddress();
    void ModifyAddress();
    void DeleteAddress();

signals:
    // The sender drop-down list as the table now gives it (the placeholder first).
    void sendersChanged(const std::vector<parcel::SenderEntry>& senders);
    // A load ended; false: the service did not give the list.
    void loadEnded(bool ok);

private:
    enum class Command { kAdd, kModify, kDelete };
    // The form for the selected row, or empty boxes without one.
    void ShowAddressRow();
    parcel::RowId SelectedRowId() const;
    parcel::SenderFormFields Form() const;
    void SetForm(const parcel::SenderFormFields& form);
    void Run(Command command, QPushButton* button);

    Prompts& prompts_;
    JobRunner& jobs_;
    std::shared_ptr<parcel::ParcelService> parcels_;
    std::shared_ptr<parcel::OrderTable> table_;
    std::unique_ptr<OrderTableModel> model_;
    QTableView* view_ = nullptr;
    QLineEdit* contactEdit_ = nullptr;
    QLineEdit* phoneEdit_ = nullptr;
    QLineEdit* addressEdit_ = nullptr;
    QLineEdit* postcodeEdit_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* modifyButton_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    bool busy_ = false;
    bool loadFailed_ = false;
};

}  // namespace kelvari::desktop
