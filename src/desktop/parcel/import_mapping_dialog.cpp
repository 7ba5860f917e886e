/*
 * Builds a dialog where the user sets what each column of an imported file means and sees the
 * effect. The preview's first row becomes the header and the rest become data rows. One table
 * lists each file column with its header title, a meaning combo box and up to three sample values.
 * A second table shows up to ten data rows as they would map. Each combo change re-runs
 * ShowPreview, which rebuilds the mapping from the boxes through Mapping, re-checks the rows and
 * names in a red label the meanings no column has.
 */
#include "desktop/parcel/import_mapping_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/address/contact_validation.h"
#include "core/parcel/order_table.h"
#include "desktop/app/qt_support.h"

namespace kelvari::desktop {
namespace {

// The preview shows at most this many data rows; each column shows at most this many non-empty
// samples.
constexpr int kPreviewRows = 10;
constexpr int kSampleValues = 3;

QTableWidgetItem* ReadOnlyItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

}  // namespace

ImportMappingDialog::ImportMappingDialog(const parcel::TablePreview& preview,
                                         const parcel::ColumnMapping& initial,
                                         const parcel::ImportDefaults& defaults, QWidget* parent)
    : QDialog(parent), defaults_(defaults) {
    setWindowTitle(QStringLiteral("导入列"));
    setObjectName(QStringLiteral("导入列窗口"));
    // An empty preview leaves header and rows empty, so the columns table gets no rows.
    if (!preview.rows.empty()) {
        header_ = preview.rows.front();
        rows_.assign(preview.rows.begin() + 1, preview.rows.end());
    }
    // The column count is the widest of the header and every row. A header of 3 cells and a row of
    // 5 give 5 columns, the last 2 with empty titles.
    int columns = static_cast<int>(header_.size());
    for (const auto& row : rows_)
        columns = std::max(columns, static_cast<int>(row.size()));

    auto* layout = new QVBoxLayout(this);
    auto* intro =
        new QLabel(QStringLiteral("文件的第一行是表头。请确认每一列的含义（不需要的列选“忽略”），"
                                  "下方是前几行导入后的样子："),
                   this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* columnsLabel = new QLabel(QStringLiteral("文件的列："), this);
    layout->addWidget(columnsLabel);
    columnsTable_ = new QTableWidget(columns, 3, this);
    columnsTable_->setObjectName(QStringLiteral("列表格1"));
    columnsTable_->setAccessibleName(QStringLiteral("文件的列"));
    columnsLabel->setBuddy(columnsTable_);
    columnsTable_->setHorizontalHeaderLabels(
        {QStringLiteral("表头"), QStringLiteral("含义"), QStringLiteral("前几个值")});
    columnsTable_->horizontalHeader()->setStretchLastSection(true);
    // One meaning per column index, taken from the initial mapping, sets each box's starting
    // choice below.
    const std::vector<parcel::ColumnMeaning> meanings = parcel::MeaningsOfMapping(initial, columns);
    for (int c = 0; c < columns; ++c) {
        const QString title = c < static_cast<int>(header_.size()) ? ToQt(header_[c]) : QString();
        columnsTable_->setVerticalHeaderItem(c, new QTableWidgetItem(QString::number(c + 1)));
        columnsTable_->setItem(c, 0, ReadOnlyItem(title));
        auto* box = new QComboBox(columnsTable_);
        box->setObjectName(QStringLiteral("含义组合框%1").arg(c + 1));
        box->setAccessibleName(QStringLiteral("第%1列“%2”的含义").arg(c + 1).arg(title));
        // Item index m holds meaning m as its data, so setCurrentIndex with the meaning's number
        // selects that meaning, and Mapping reads it back from currentData.
        for (int m = 0; m < parcel::kColumnMeaningCount; ++m)
            box->addItem(ToQt(parcel::MeaningCaption(static_cast<parcel::ColumnMeaning>(m))), m);
        box->setCurrentIndex(static_cast<int>(meanings[c]));
        connect(box, &QComboBox::currentIndexChanged, this, [this] { ShowPreview(); });
        columnsTable_->setCellWidget(c, 1, box);
        meaningBoxes_.push_back(box);
        QStringList samples;
        // Takes the first three non-empty values of this column from the data rows, skipping rows
        // too short to reach it.
        for (int r = 0; r < static_cast<int>(rows_.size()) && samples.size() < kSampleValues; ++r)
            if (c < static_cast<int>(rows_[r].size()) && !rows_[r][c].empty())
                samples << ToQt(rows_[r][c]);
        columnsTable_->setItem(c, 2, ReadOnlyItem(samples.join(QStringLiteral(" / "))));
    }
    columnsTable_->resizeColumnsToContents();
    layout->addWidget(columnsTable_, 3);

    auto* previewLabel = new QLabel(QStringLiteral("导入后的前几行："), this);
    layout->addWidget(previewLabel);
    previewTable_ = new QTableWidget(0, 4, this);
    previewTable_->setObjectName(QStringLiteral("预览表格1"));
    previewTable_->setAccessibleName(QStringLiteral("导入后的前几行"));
    previewLabel->setBuddy(previewTable_);
    previewTable_->setHorizontalHeaderLabels({QStringLiteral("收货信息"), QStringLiteral("物品"),
                                              QStringLiteral("重量"), QStringLiteral("校验")});
    previewTable_->horizontalHeader()->setStretchLastSection(true);
    previewTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(previewTable_, 2);

    missingLabel_ = new QLabel(this);
    missingLabel_->setObjectName(QStringLiteral("缺少列_标签"));
    missingLabel_->setStyleSheet(QStringLiteral("color: #FF0000"));
    layout->addWidget(missingLabel_);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("导入"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("导入按钮"));
    ok->setAccessibleName(QStringLiteral("导入"));
    QPushButton* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("取消按钮"));
    cancel->setAccessibleName(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(760, 560);
    // Fills the preview and the missing-columns label for the initial mapping before the dialog is
    // shown.
    ShowPreview();
}

parcel::ColumnMapping ImportMappingDialog::Mapping() const {
    std::vector<parcel::ColumnMeaning> meanings;
    for (const QComboBox* box : meaningBoxes_)
        meanings.push_back(static_cast<parcel::ColumnMeaning>(box->currentData().toInt()));
    // Built fresh from the combo boxes on each call, so it always matches what they show.
    return parcel::MappingFromMeanings(meanings, header_);
}

void ImportMappingDialog::ShowPreview() {
    const parcel::ColumnMapping mapping = Mapping();
    // The plan is built once from the mapping and reused for every preview row.
    const parcel::ColumnPlan plan(mapping);
    // Clears the old rows; the row count then serves as the counter for the ten-row limit.
    previewTable_->setRowCount(0);
    std::vector<std::string_view> cells;
    for (const auto& row : rows_) {
        if (previewTable_->rowCount() == kPreviewRows)
            break;
        if (row == header_)
            continue;  // the header again: skipped by the import
        // The views point into rows_, a member, so they stay valid while MapRow uses them.
        cells.assign(row.begin(), row.end());
        parcel::MappedRow mapped = parcel::MapRow(cells, plan, defaults_);
        std::string check;
        // A refusal from MapRow is shown as the check; otherwise the receiver cell is validated
        // and either 可以下单 or its status is shown.
        if (mapped.refusal) {
            check = *mapped.refusal;
        } else {
            const parcel::ContactCellCheck receiver = parcel::ValidateContactCell(
                mapped.cells[parcel::kColumnReceiver], parcel::kReceiverColumnTitle);
            check = receiver.valid ? "可以下单" : receiver.status;
        }
        const int r = previewTable_->rowCount();
        previewTable_->insertRow(r);
        previewTable_->setItem(r, 0, ReadOnlyItem(ToQt(mapped.cells[parcel::kColumnReceiver])));
        previewTable_->setItem(r, 1, ReadOnlyItem(ToQt(mapped.cells[parcel::kColumnGoods])));
        previewTable_->setItem(r, 2, ReadOnlyItem(ToQt(mapped.cells[parcel::kColumnWeight])));
        previewTable_->setItem(r, 3, ReadOnlyItem(ToQt(check)));
    }
    previewTable_->resizeColumnsToContents();
    QStringList missing;
    // Empty when every needed meaning has a column, which clears the label.
    for (parcel::ColumnMeaning m : parcel::MissingMeanings(mapping))
        missing << ToQt(parcel::MeaningCaption(m));
    missingLabel_->setText(missing.isEmpty()
                               ? QString()
                               : QStringLiteral("没有选择这些列：") +
                                     missing.join(QStringLiteral("、")) +
                                     QStringLiteral("（这些行会因缺少它们而无法下单）"));
}

}  // namespace kelvari::desktop
