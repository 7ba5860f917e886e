#pragma once
// Page 1 of the settings tab, "消费明细": the filters of the account's money movements (dates,
// type, order number, remark and the query button), the consumption table (超级列表框3, five
// columns) and, at the bottom, the status line, the export button and the paging frame 外形框4.
// The page owns the table.
//
// A query runs on the job runner with the query button disabled, so queries never overlap;
// the table's menu has only 复制 (the order number) and 复制整行. An export goes through the
// export wizard (after a query, "全部" fetches its every page); the export button stops it.

#include <QWidget>
#include <memory>
#include <optional>

#include "core/app/task_guard.h"
#include "core/parcel/order_table.h"
#include "core/parcel/parcel_service.h"
#include "desktop/parcel/order_services.h"
#include "desktop/ui/date_range.h"

class QAction;
class QComboBox;
class QDateTimeEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;

namespace kelvari::desktop {

class OrderTableModel;
template <typename Query>
class TablePages;

class ConsumptionPage : public QWidget {
    Q_OBJECT
public:
    explicit ConsumptionPage(const OrderServices& services, QWidget* parent = nullptr);
    ~ConsumptionPage() override;

    parcel::OrderTable& Table() { return *table_; }
    // For jobs on the table: they hold it, so it outlives the page if the page goes first.
    std::shared_ptr<parcel::OrderTable> SharedTable() const { return table_; }
    QTableView* View() const { return view_; }
    OrderTableModel* Model() const { return model_.get(); }
    bool Querying() const { return querying_; }
    app::TaskGuard& ExportGuard() { return exportGuard_; }
    // What "today" is for the date range (tests move it).
    void SetToday(FollowingDateRange::Today today) { dates_->SetToday(std::move(today)); }

public slots:
    // Step 0 with new filters (the query button), or -1/+1 with the stored ones (paging).
    void QueryConsumption(int step, bool newFilters);
    void ShowExportDialog();
    void CopySelectedNumber();
    void CopySelectedRow();

protected:
    // The dates the user has not changed follow the day.
    void showEvent(QShowEvent* event) override;

private:
    parcel::RecordQuery Filters() const;
    std::optional<int> SelectedRow() const;
    void ShowTableMenu(const QPoint& at);
    void ShowStatus(const QString& text);

    OrderServices services_;
    std::shared_ptr<parcel::ParcelService> parcels_;
    std::shared_ptr<parcel::OrderTable> table_;
    std::unique_ptr<OrderTableModel> model_;
    bool querying_ = false;
    // The query's pages; after a query the export may fetch its every page.
    std::unique_ptr<TablePages<parcel::RecordQuery>> pages_;
    QDateTimeEdit* fromDate_ = nullptr;
    QDateTimeEdit* toDate_ = nullptr;
    std::unique_ptr<FollowingDateRange> dates_;
    QComboBox* typeBox_ = nullptr;
    QLineEdit* orderEdit_ = nullptr;
    QLineEdit* remarkEdit_ = nullptr;
    QPushButton* queryButton_ = nullptr;
    QTableView* view_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QFrame* paging_ = nullptr;
    QPushButton* previousButton_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QMenu* tableMenu_ = nullptr;
    QAction* copyAction_ = nullptr;
    QAction* copyRowAction_ = nullptr;
    app::TaskGuard exportGuard_;
    std::vector<std::unique_ptr<app::GuardedControl>> guardedControls_;
};

}  // namespace kelvari::desktop
