#pragma once
// "编辑" on a row of the order table: ParcelInfoWindow shows the row's sender and receiver as
// four fields each (page "发货信息" and page "收货信息"), checks each field as the user leaves
// it, and "提交" (按钮1) writes the corrected texts back into the row with its status cleared,
// so that the next "下单" sends it again. Closing the window discards the changes.

#include <QDialog>
#include <memory>
#include <vector>

#include "core/parcel/order_table.h"

class QTabWidget;

namespace kelvari::desktop {

class Prompts;
class ValidatedField;

class ParcelInfoWindow : public QDialog {
    Q_OBJECT
public:
    // The table must outlive the window; `row` is the row being edited.
    ParcelInfoWindow(parcel::OrderTable& table, parcel::RowId row, Prompts& prompts,
                     QWidget* parent = nullptr);
    ~ParcelInfoWindow() override;

public slots:
    // "提交": the form's messages in order, or the row written and the window closed.
    void Save();

private:
    QWidget* BuildPage(int first, bool sender);
    // The boxes of one side from a cell (nothing when the cell is empty).
    void Fill(int first, const std::string& cell);
    QString SideText(int first) const;

    parcel::OrderTable& table_;
    parcel::RowId row_;
    Prompts& prompts_;
    QTabWidget* pages_ = nullptr;
    std::vector<ValidatedField*> fields_;  // 编辑框1 to 编辑框8, in order
};

}  // namespace kelvari::desktop
