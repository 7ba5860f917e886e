#pragma once
// The "批量下单" (batch order) tab of the main window: the order form (courier company, sender,
// receiver lines, goods and weight, the order button), the history query fields and the row of
// list buttons in panel 图片框1; the order table 超级列表框1 below it on its model; the paging
// frame 外形框2 (with the page text), the filter box and the status line at the bottom. The view
// shows the table through SortedRowsModel: a header click sorts, the filter box narrows, and every
// command takes the rows the user sees by their ids. The tab owns the order table and the two
// busy guards of its jobs: the table's jobs (order, import, paste, export; 按钮1 becomes their
// stop button) and the history query (按钮2), each disabling the other's buttons while it runs.
// Every job runs on the job runner; its result comes back here.

#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app/task_guard.h"
#include "core/parcel/address_book.h"
#include "core/parcel/api_parcel_service.h"
#include "core/parcel/courier_companies.h"
#include "core/parcel/order_estimate.h"
#include "core/parcel/order_history.h"
#include "core/parcel/order_import.h"
#include "core/parcel/order_table.h"
#include "core/parcel/parcel_service.h"
#include "core/parcel/pending_rows.h"
#include "core/parcel/removal_undo.h"
#include "desktop/parcel/order_services.h"
#include "desktop/ui/date_range.h"

class QAction;
class QComboBox;
class QDateTimeEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTableView;

namespace kelvari::parcel {
struct SubmitCheck;
}

namespace kelvari::desktop {

class KeptRowsWriter;
class OrderTableModel;
class SortedRowsModel;
template <typename Query>
class TablePages;

class OrderTab : public QWidget {
    Q_OBJECT
public:
    explicit OrderTab(const OrderServices& services, QWidget* parent = nullptr);
    ~OrderTab() override;

    parcel::OrderTable& Table() { return *table_; }
    // For jobs on the table: they hold it, so it outlives the tab if the tab goes first.
    std::shared_ptr<parcel::OrderTable> SharedTable() const { return table_; }
    OrderTableModel* Model() const { return model_.get(); }
    // What the view shows: the model's rows sorted and filtered.
    SortedRowsModel* ShownRows() const { return shown_.get(); }
    QTableView* View() const { return view_; }
    app::TaskGuard& OrderGuard() { return orderGuard_; }
    app::TaskGuard& HistoryGuard() { return historyGuard_; }
    // The context menu of the table as it would open now (states applied).
    QMenu* TableMenu() const { return tableMenu_; }

    // Share of the tab's width that the company and sender lists take.
    static constexpr double kFormShare = 0.424;

    // Fetches the courier companies into 组合框1 (the window's loader). The company chosen
    // before (or, the first time, the one this account chose last) is chosen again by its
    // identifier.
    void LoadCompanies();
    // Puts the sender entries (placeholder first) into 组合框2, keeping the chosen one when it
    // is still there, else choosing the one this account chose last (by its id).
    void SetSenders(const std::vector<parcel::SenderEntry>& senders);
    // How the address book's load ended: a failed one is asked for again (sendersReloadRequested)
    // when the tab shows or 刷新 is pressed.
    void SendersLoaded(bool ok);
    // "刷新": the company list again, and the sender list from the address book.
    void RefreshLists();
    // Whether the company list is being fetched.
    bool CompaniesLoading() const { return companiesLoad_ == ListLoad::kLoading; }
    // What "today" is for the history's date range (tests move it).
    void SetToday(FollowingDateRange::Today today) { dates_->SetToday(std::move(today)); }
    // The form above, the table below: the user drags the receiver box taller.
    QSplitter* Splitter() const { return splitter_; }

    // "下单": checks, then the receiver lines and the pending rows are ordered on a worker; the
    // same button stops a running job of the table.
    void SubmitBatch();
    // Imports a file into the table on a worker ("停止导入" on the button). Nothing happens
    // for a path that is no file or while another job of the table runs. A file whose first
    // row is a header is read by its columns: the mapping remembered for that header, or the
    // one the mapping dialog shows and the user confirms (Cancel imports nothing).
    void ImportFile(const QString& path);
    // "导入": the open dialog, then ImportFile.
    void ShowImportDialog();
    // Pastes the clipboard's text on a worker ("停止粘帖"): rows in the table's layout into
    // their columns, receiver lines as new rows with the chosen sender (without one, the
    // question the order button asks); lines under a header by its columns, as ImportFile reads
    // a file with one.
    void PasteRows();
    // Removes the selected rows (not while a job of the table runs: a row in a request would take
    // the waybill of its paid order with it).
    void DeleteSelectedRows();
    void ClearRows();
    // "导出": the export wizard, the save dialog, then the rows are written on a worker
    // ("停止导出"); after a query the wizard offers every page of it ("全部"), fetched on that
    // worker. The company's title column uses the loaded company list.
    void ShowExportDialog();
    // "模板": the folder dialog, then the import template is written there.
    void DownloadTemplate();
    // "查询" (step 0, new filters; Enter in the waybill box too), "上一页" (-1) and "下一页" (+1):
    // a page of the history. When the table has rows not ordered yet it asks first; they are set
    // aside, kept in the file with the table's own, until "撤销" brings them back.
    void QueryOrders(int step, bool newFilters);
    // How many rows not ordered yet queries have set aside.
    int SetAsideCount() const { return setAside_->Count(); }
    // "申请退单" on the selected rows: asks first, naming their waybills; Yes sends a cancellation
    // for each.
    void CancelSelectedOrder();
    // Keeps the rows not yet ordered in the file (a few seconds after each change of the table,
    // and when the tab goes), so that a crash, a kill or a closed window loses none of them.
    void KeepPendingRows(const std::string& path);
    // Offers the rows kept by an earlier run of this account; Yes puts them back into the table.
    void OfferKeptRows();

    // "撤销" (Ctrl+Z): brings back what the last clear, delete or history query took away,
    // keeping every row not ordered yet there is now; once that is done, the rows queries set
    // aside. Nothing while a job of the table runs.
    void UndoRemoval();
    bool CanUndo() const { return undo_.CanUndo(*setAside_); }
    // "编辑": the single parcel editor on the selected row (OrderTableMenu says when).
    void OpenRowEditor();
    // "复制" (the waybill) and "复制整行" of the selected row to the clipboard.
    void CopySelectedWaybill();
    void CopySelectedRow();

signals:
    // The account's balance changed (an order run, a cancellation).
    void balanceChanged();
    // The user wants to add a sender: the address page should show.
    void addressBookRequested();
    // The sender list should be loaded again (its load failed, or 刷新).
    void sendersReloadRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A list that failed to load is asked for again; the history's dates follow the day.
    void showEvent(QShowEvent* event) override;

private:
    QFrame* BuildForm();
    QWidget* BuildBottomRow();
    void BuildTableCommands();
    void BindGuards();
    // The widths that follow the tab's width: the lists at kFormShare of it, the receiver box
    // and the order button beside it in the same width, goods and weight half the box each.
    void FitFormWidths();
    // The context menu's items as the rule of the table's commands has them now.
    void ApplyMenuStates();
    void ShowTableMenu(const QPoint& at);
    bool IsCurrentTab() const;
    // The ids of the selected rows that the table still has, top to bottom.
    std::vector<parcel::RowId> SelectedIds() const;
    // What the table's commands may do now (parcel::OrderTableMenu for the selected rows).
    parcel::TableMenuState CommandStates() const;
    // Whether a command may run now. Every menu item, key and button asks before it acts; one
    // that is off does nothing, or tells its refusal when it has one.
    bool Allows(parcel::TableMenuItem item);
    parcel::OrderQuery QueryFilters() const;
    void ShowStatus(const QString& text);
    // The question before a run: what it orders and costs; for a shortfall, the rows the balance
    // covers or nothing. The context to run with (limited to those rows), or nothing.
    std::optional<parcel::BatchContext> ConfirmCost(parcel::BatchContext context,
                                                    const parcel::BatchEstimate& estimate);
    bool QuietWhenCovered(const std::string& user) const;
    void SetQuietWhenCovered(const std::string& user, bool quiet);
    void RunBatch(parcel::BatchContext context);
    // The rows, how many of them wait to be ordered and what that costs at the chosen company's
    // price for the account, beside the balance, on the status line.
    void ShowTableSummary();
    // Tells why receiver lines cannot go in without a sender (MissingSender); Yes to the offer
    // of the address book opens it.
    void AskForSender(const parcel::SubmitCheck& refusal);
    // What imported rows take from the form: the chosen sender, goods, weight and company.
    parcel::ImportDefaults FormDefaults() const;
    // How a file or paste is read: nothing special without a header; with one, its remembered
    // mapping or the mapping dialog's (then remembered); nullopt when the user cancels.
    std::optional<parcel::ImportOptions> ChooseImportColumns(const parcel::TablePreview& preview);
    void RunImport(const std::string& path, parcel::ImportOptions options);
    // The account's remembered choices (company, sender, splitter) in Config.ini.
    std::string Remembered(std::string_view what) const;
    void Remember(std::string_view what, const std::string& value);
    void ShowLineCount();

    enum class ListLoad { kLoading, kLoaded, kFailed };
    ListLoad companiesLoad_ = ListLoad::kLoading;
    ListLoad sendersLoad_ = ListLoad::kLoading;

    OrderServices services_;
    std::shared_ptr<parcel::OrderTable> table_;
    std::unique_ptr<OrderTableModel> model_;
    std::unique_ptr<SortedRowsModel> shown_;
    // Shared with the saves on the job runner.
    std::shared_ptr<parcel::SetAsideRows> setAside_;
    std::shared_ptr<parcel::ParcelService> service_;
    std::vector<parcel::CompanyEntry> companies_;
    // The companies in the list's order from entry 1 on, for their prices.
    std::vector<parcel::CourierCompany> companyPrices_;
    std::vector<parcel::SenderEntry> senders_;
    // The history's pages; after a query "全部" in the export wizard may fetch every page of it.
    std::unique_ptr<TablePages<parcel::OrderQuery>> pages_;
    parcel::RemovalUndo undo_;
    // Keeps the rows not ordered yet in their file (KeepPendingRows).
    std::unique_ptr<KeptRowsWriter> kept_;
    QAction* undoAction_ = nullptr;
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
    std::unique_ptr<FollowingDateRange> dates_;
    QSplitter* splitter_ = nullptr;
    QLabel* lineCount_ = nullptr;
    QPushButton* refreshButton_ = nullptr;
    QComboBox* statusBox_ = nullptr;
    QLineEdit* waybillEdit_ = nullptr;
    QPushButton* queryButton_ = nullptr;
    std::vector<QPushButton*> listButtons_;  // 按钮3 to 按钮7, 按钮15
    QTableView* view_ = nullptr;
    QMenu* tableMenu_ = nullptr;
    QAction* tableActions_[parcel::kTableMenuItemCount] = {};
    QLineEdit* filterEdit_ = nullptr;
    QFrame* paging_ = nullptr;
    QPushButton* previousButton_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QLabel* statusPicture_ = nullptr;
    QLabel* statusLabel_ = nullptr;
};

}  // namespace kelvari::desktop
