#pragma once
// Page 1 of the settings tab, "消费明细": the filters of the account's money movements (dates,
// type, order number, remark and the query button), the consumption table (超级列表框3, five
// columns) and its paging frame 外形框4 at the bottom right. The page owns the table.

#include <QWidget>
#include <memory>

#include "core/parcel/order_table.h"

class QComboBox;
class QDateTimeEdit;
class QFrame;
class QLineEdit;
class QPushButton;
class QTableView;

namespace kelvari::desktop {

struct DesktopServices;
class OrderTableModel;

class ConsumptionPage : public QWidget {
    Q_OBJECT
public:
    explicit ConsumptionPage(DesktopServices& services, QWidget* parent = nullptr);
    ~ConsumptionPage() override;

    parcel::OrderTable& Table() { return *table_; }
    // For jobs on the table: they hold it, so it outlives the page if the page goes first.
    std::shared_ptr<parcel::OrderTable> SharedTable() const { return table_; }
    QTableView* View() const { return view_; }

private:
    DesktopServices& services_;
    std::shared_ptr<parcel::OrderTable> table_;
    std::unique_ptr<OrderTableModel> model_;
    QDateTimeEdit* fromDate_ = nullptr;
    QDateTimeEdit* toDate_ = nullptr;
    QComboBox* typeBox_ = nullptr;
    QLineEdit* orderEdit_ = nullptr;
    QLineEdit* remarkEdit_ = nullptr;
    QPushButton* queryButton_ = nullptr;
    QTableView* view_ = nullptr;
    QFrame* paging_ = nullptr;
    QPushButton* previousButton_ = nullptr;
    QPushButton* nextButton_ = nullptr;
};

}  // namespace kelvari::desktop
