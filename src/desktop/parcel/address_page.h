#pragma once
// Page 0 of the settings tab, "地址管理": the sender address book as a table (超级列表框2,
// five columns) under its entry form (contact, phone, address, postcode and the buttons 添加,
// 修改, 删除). The page owns the address table.

#include <QWidget>
#include <memory>

#include "core/parcel/order_table.h"

class QLineEdit;
class QPushButton;
class QTableView;

namespace kelvari::desktop {

struct DesktopServices;
class OrderTableModel;

class AddressPage : public QWidget {
    Q_OBJECT
public:
    explicit AddressPage(DesktopServices& services, QWidget* parent = nullptr);
    ~AddressPage() override;

    parcel::OrderTable& Table() { return *table_; }
    // For jobs on the table: they hold it, so it outlives the page if the page goes first.
    std::shared_ptr<parcel::OrderTable> SharedTable() const { return table_; }
    QTableView* View() const { return view_; }

private:
    DesktopServices& services_;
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
};

}  // namespace kelvari::desktop
