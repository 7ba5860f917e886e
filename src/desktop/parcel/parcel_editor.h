#pragma once
// "编辑" on a row of the order table: ParcelInfoWindow shows the row's sender and receiver as
// four fields each (page "发货信息" and page "收货信息"), every field as much of the cell as could
// be read. It opens checked, on the page whose cell fails (the sender's when both or neither
// do), with the focus in the first field that fails there; each field is checked again as the
// user leaves it, and "提交" (按钮1) checks them all and writes the corrected texts back into the
// row with its status cleared, so that the next "下单" sends it again, or shows the page of the
// first problem. Closing the window discards the changes. Under an
// address that names no place the divisions it may mean are offered as buttons, which put the
// address right; under an address with a former district name, today's name is shown.

#include <QDialog>
#include <memory>
#include <vector>

#include "core/address/contact_validation.h"
#include "core/parcel/order_table.h"

class QLabel;
class QLineEdit;
class QPushButton;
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
    QWidget* BuildAddressHelp(int side, QLineEdit* box, int number);
    // The boxes of one side from a cell (nothing when the cell is empty).
    void Fill(int first, const std::string& cell);
    // Every field of both pages, left by the user or not, with its mark.
    void CheckAll();
    // The page of the side whose first box is `first`, the focus in its first field that fails.
    void ShowSide(int first);
    QString SideText(int first) const;
    // The address box's rule: the core's check, with its choices or note shown under the box.
    QString CheckAddress(int side, const QString& text);
    void ShowAddressHelp(int side, const parcel::FieldCheck& check);

    // Under each side's address box: the note, or "可能是：" and a button per choice.
    struct AddressHelp {
        QWidget* panel = nullptr;
        QLabel* label = nullptr;
        std::vector<QPushButton*> choices;
        std::vector<std::string> addresses;  // what each choice puts into the box
    };

    parcel::OrderTable& table_;
    parcel::RowId row_;
    Prompts& prompts_;
    QTabWidget* pages_ = nullptr;
    std::vector<ValidatedField*> fields_;  // 编辑框1 to 编辑框8, in order
    AddressHelp addressHelp_[2];           // sender, receiver
};

}  // namespace kelvari::desktop
