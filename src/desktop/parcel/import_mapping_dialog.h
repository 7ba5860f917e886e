#pragma once
// "导入列": how the columns of a file (or a paste) with a header are read, before anything is
// added. One row per file column: its header text, its meaning in a combo box and its first
// values; below, the first data rows as they would become order rows, each with its check
// result. Changing a meaning redraws the rows. A thin layer over parcel/import_columns.
//
//   ImportMappingDialog dialog(preview, preview.header.mapping, defaults, this);
//   if (dialog.exec() == QDialog::Accepted) Import(dialog.Mapping());

#include <QDialog>
#include <vector>

#include "core/parcel/import_columns.h"
#include "core/parcel/order_import.h"

class QComboBox;
class QLabel;
class QTableWidget;

namespace kelvari::desktop {

class ImportMappingDialog : public QDialog {
    Q_OBJECT
public:
    // `preview`: its first row is the header. `defaults`: what rows take from the form.
    ImportMappingDialog(const parcel::TablePreview& preview, const parcel::ColumnMapping& initial,
                        const parcel::ImportDefaults& defaults, QWidget* parent = nullptr);

    // The meanings as chosen, mobile columns before other phones.
    parcel::ColumnMapping Mapping() const;

    QTableWidget* ColumnsTable() const { return columnsTable_; }
    QTableWidget* PreviewTable() const { return previewTable_; }
    // The meaning box of a file column (0-based).
    QComboBox* MeaningBox(int column) const { return meaningBoxes_.at(column); }

private:
    void ShowPreview();

    std::vector<std::string> header_;
    std::vector<std::vector<std::string>> rows_;  // data rows after the header
    parcel::ImportDefaults defaults_;
    QTableWidget* columnsTable_ = nullptr;
    QTableWidget* previewTable_ = nullptr;
    QLabel* missingLabel_ = nullptr;
    std::vector<QComboBox*> meaningBoxes_;
};

}  // namespace kelvari::desktop
