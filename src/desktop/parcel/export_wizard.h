#pragma once
// "导出向导": the columns to write and their order, the separator of text files, whether to
// write column titles and which rows (导出范围: the page on screen or every page of the last
// query), before the file is chosen. Every column but the first starts in the chosen list
// (列表框2), in the table's order; the order table's extra columns (the receiver's fields apart,
// the company's title) start in the other list.
//
//   ExportWizardWindow wizard(table.ColumnTitles(), prompts, this, canExportAllPages);
//   if (wizard.exec() == QDialog::Accepted) Export(wizard.Options());

#include <QDialog>
#include <string>
#include <vector>

#include "core/parcel/order_export.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kelvari::desktop {

class Prompts;

class ExportWizardWindow : public QDialog {
    Q_OBJECT
public:
    // Without `offerAllPages` (no query to page through) the range is the rows on screen.
    ExportWizardWindow(const std::vector<std::string>& columnTitles, Prompts& prompts,
                       QWidget* parent = nullptr, bool offerAllPages = false);

    // What was chosen; meaningful once the wizard was accepted.
    parcel::ExportOptions Options() const;
    // Shows earlier choices: their columns chosen in their order (ids the table lacks are
    // skipped; none left keeps the first choice), the titles, the separator and the range.
    void Restore(const parcel::ExportOptions& options);

    QListWidget* AllColumns() const { return allList_; }
    QListWidget* ChosenColumns() const { return chosenList_; }

public slots:
    // "保存(F)": refuses an empty choice with a message, else accepts.
    void Save();

private:
    // Moves the selected entry (or every entry) from one list to the end of the other.
    void Move(QListWidget* from, QListWidget* to, bool all);
    // Moves the selected chosen entry to `index` (clamped); -1 stands for the end.
    void Reorder(int step);
    void UpdateButtons();

    Prompts& prompts_;
    QListWidget* allList_ = nullptr;     // 列表框1
    QListWidget* chosenList_ = nullptr;  // 列表框2
    QLineEdit* separatorEdit_ = nullptr;
    QComboBox* titleBox_ = nullptr;
    QComboBox* rangeBox_ = nullptr;
    QPushButton* rightOne_ = nullptr;
    QPushButton* leftOne_ = nullptr;
    QPushButton* rightAll_ = nullptr;
    QPushButton* leftAll_ = nullptr;
};

}  // namespace kelvari::desktop
