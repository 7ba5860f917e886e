#pragma once
// The "批量下单" (batch order) tab of the main window: the order form (courier company, sender,
// receiver lines, goods and weight, the order button), the history query fields and the row of
// list buttons in panel 图片框1; the order table 超级列表框1 below it on its model; the paging
// frame 外形框2 and the status line at the bottom. The tab owns the order table and the two
// busy guards of its jobs: the batch (按钮1 becomes its stop button) and the history query
// (按钮2), each disabling the other's buttons while it runs.

#include <QWidget>
#include <memory>
#include <vector>

#include "core/app/task_guard.h"
#include "core/parcel/order_table.h"

class QComboBox;
class QDateTimeEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace kelvari::desktop {

struct DesktopServices;
class OrderTableModel;

class OrderTab : public QWidget {
    Q_OBJECT
public:
    explicit OrderTab(DesktopServices& services, QWidget* parent = nullptr);
    ~OrderTab() override;

    parcel::OrderTable& Table() { return *table_; }
    // For jobs on the table: they hold it, so it outlives the page if the page goes first.
    std::shared_ptr<parcel::OrderTable> SharedTable() const { return table_; }
    OrderTableModel* Model() const { return model_.get(); }
    QTableView* View() const { return view_; }
    app::TaskGuard& OrderGuard() { return orderGuard_; }
    app::TaskGuard& HistoryGuard() { return historyGuard_; }

    // Share of the tab's width that the company and sender lists take.
    static constexpr double kFormShare = 0.424;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QFrame* BuildForm();
    QWidget* BuildBottomRow();
    void BindGuards();
    // The widths that follow the tab's width: the lists at kFormShare of it, the receiver box
    // and the order button beside it in the same width, goods and weight half the box each.
    void FitFormWidths();

    DesktopServices& services_;
    std::shared_ptr<parcel::OrderTable> table_;
    std::unique_ptr<OrderTableModel> model_;
    app::TaskGuard orderGuard_;
    app::TaskGuard historyGuard_;
    std::vector<std::unique_ptr<app::GuardedControl>> guardedControls_;
    std::unique_ptr<app::GuardedListView> guardedView_;

    QFrame* panel_ = nullptr;
    QComboBox* companyBox_ = nullptr;
    QComboBox* senderBox_ = nullptr;
    QPlainTextEdit* receiversEdit_ = nullptr;
    QLineEdit* goodsEdit_ = nullptr;
    QLineEdit* weightEdit_ = nullptr;
    QPushButton* submitButton_ = nullptr;
    QWidget* receiverRow_ = nullptr;
    QWidget* goodsRow_ = nullptr;
    QDateTimeEdit* fromDate_ = nullptr;
    QDateTimeEdit* toDate_ = nullptr;
    QComboBox* statusBox_ = nullptr;
    QLineEdit* waybillEdit_ = nullptr;
    QPushButton* queryButton_ = nullptr;
    std::vector<QPushButton*> listButtons_;  // 按钮3 to 按钮7, 按钮15
    QTableView* view_ = nullptr;
    QFrame* paging_ = nullptr;
    QPushButton* previousButton_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QLabel* statusPicture_ = nullptr;
    QLabel* statusLabel_ = nullptr;
};

}  // namespace kelvari::desktop
