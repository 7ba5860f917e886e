/*
 * Builds the export wizard dialog: two column lists whose items carry each column's id in
 * Qt::UserRole, buttons that move entries between them or reorder the chosen list, and separator,
 * title-mode and range boxes. Every move re-runs UpdateButtons, so a move button is enabled only
 * while its source list has entries. Restore and Options are the two ends of the same state:
 * Restore puts saved ids, title mode, separator and range into the widgets, and Options reads them
 * back in the chosen list's order. Save keeps the dialog open until at least one column is chosen.
 */
#include "desktop/parcel/export_wizard.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/text/trim.h"
#include "desktop/app/prompts.h"
#include "desktop/app/qt_support.h"
#include "desktop/ui/controls.h"

namespace kelvari::desktop {
namespace {

// Where the wizard's reorder buttons send the selected entry.
enum Step : int { kToTop = -2, kUp = -1, kDown = 1, kToEnd = 2 };

// Single selection matters: Move and Reorder act on the one current item, and only while it is
// selected.
QListWidget* NewColumnList(const char* name, const QString& label) {
    auto* list = Named(new QListWidget, name);
    list->setAccessibleName(label);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

}  // namespace

ExportWizardWindow::ExportWizardWindow(const std::vector<std::string>& columnTitles,
                                       Prompts& prompts, QWidget* parent, bool offerAllPages)
    : QDialog(parent), prompts_(prompts) {
    setObjectName(QStringLiteral("ExportWizardWindow"));
    setWindowTitle(QStringLiteral("导出向导"));

    allList_ = NewColumnList("列表框1", QStringLiteral("所有列："));
    chosenList_ = NewColumnList("列表框2", QStringLiteral("已选列："));
    // Each column lands in one list by its chosen flag; the id kept as item data, not the title,
    // is what Options and Restore work with.
    for (const parcel::ExportColumn& column : parcel::ExportColumnsFor(columnTitles)) {
        auto* item =
            new QListWidgetItem(ToQt(column.title), column.chosen ? chosenList_ : allList_);
        item->setData(Qt::UserRole, column.id);
    }
    auto* allLabel = new QLabel(QStringLiteral("所有列："));
    allLabel->setBuddy(allList_);
    auto* chosenLabel = new QLabel(QStringLiteral("已选列："));
    chosenLabel->setBuddy(chosenList_);

    rightOne_ = CaptionButton(QStringLiteral("右移 >"), "单右移");
    leftOne_ = CaptionButton(QStringLiteral("< 左移"), "单左移");
    rightAll_ = CaptionButton(QStringLiteral("全部右移 >>"), "全部右移");
    leftAll_ = CaptionButton(QStringLiteral("<< 全部左移"), "全部左移");
    connect(rightOne_, &QPushButton::clicked, this, [this] { Move(allList_, chosenList_, false); });
    connect(leftOne_, &QPushButton::clicked, this, [this] { Move(chosenList_, allList_, false); });
    connect(rightAll_, &QPushButton::clicked, this, [this] { Move(allList_, chosenList_, true); });
    connect(leftAll_, &QPushButton::clicked, this, [this] { Move(chosenList_, allList_, true); });
    // A double click makes the item current first, because Move acts only on a current item that
    // is selected.
    connect(allList_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        allList_->setCurrentItem(item);
        Move(allList_, chosenList_, false);
    });
    connect(chosenList_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        chosenList_->setCurrentItem(item);
        Move(chosenList_, allList_, false);
    });
    auto* moves = new QVBoxLayout;
    moves->addStretch(1);
    for (QPushButton* b : {rightOne_, leftOne_, rightAll_, leftAll_})
        moves->addWidget(b);
    moves->addStretch(1);

    auto* order = new QVBoxLayout;
    order->addStretch(1);
    const std::pair<const char*, int> reorders[] = {
        {"最前", kToTop}, {"上移", kUp}, {"下移", kDown}, {"最后", kToEnd}};
    // step is copied into each lambda so every reorder button keeps its own Step value; the
    // caption doubles as the button's object name.
    for (const auto& [caption, step] : reorders) {
        QPushButton* b = CaptionButton(QString::fromUtf8(caption), caption);
        connect(b, &QPushButton::clicked, this, [this, step = step] { Reorder(step); });
        order->addWidget(b);
    }
    order->addStretch(1);

    separatorEdit_ = Named(new QLineEdit, "编辑框1");
    titleBox_ = Named(new QComboBox, "组合框1");
    titleBox_->addItem(QStringLiteral("智能识别"), parcel::kTitlesSmart);
    titleBox_->addItem(QStringLiteral("导出列标题"), parcel::kTitlesWritten);
    titleBox_->addItem(QStringLiteral("不导出列标题"), parcel::kTitlesNone);

    auto* group = new QGroupBox(QStringLiteral("选择导出列和分隔符"));
    auto* grid = new QGridLayout(group);
    grid->addWidget(allLabel, 0, 0);
    grid->addWidget(chosenLabel, 0, 2);
    grid->addWidget(allList_, 1, 0);
    grid->addLayout(moves, 1, 1);
    grid->addWidget(chosenList_, 1, 2);
    grid->addLayout(order, 1, 3);
    auto* options = new QHBoxLayout;
    options->addWidget(FieldLabel(QStringLiteral("分隔符："), separatorEdit_));
    options->addWidget(separatorEdit_);
    options->addSpacing(16);
    options->addWidget(FieldLabel(QStringLiteral("列标题："), titleBox_));
    options->addWidget(titleBox_);
    rangeBox_ = Named(new QComboBox, "组合框2");
    // Options reads the item data back with toBool: index 0 is the current page, index 1 every
    // page.
    rangeBox_->addItem(QStringLiteral("当前页"), false);
    rangeBox_->addItem(QStringLiteral("全部"), true);
    rangeBox_->setToolTip(offerAllPages ? QStringLiteral("全部：按上次查询的条件读取每一页后导出")
                                        : QStringLiteral("先查询，才能导出全部页"));
    // While disabled, Options reports allPages false whatever the box shows, and Restore leaves
    // the box alone.
    rangeBox_->setEnabled(offerAllPages);
    options->addSpacing(16);
    options->addWidget(FieldLabel(QStringLiteral("导出范围："), rangeBox_));
    options->addWidget(rangeBox_);
    options->addStretch(1);
    grid->addLayout(options, 2, 0, 1, 4);

    auto* save = Named(new QPushButton(QStringLiteral("保存(&F)")), "保存导出");
    save->setAccessibleName(QStringLiteral("保存(F)"));
    save->setDefault(true);
    auto* cancel = Named(new QPushButton(QStringLiteral("取消(&C)")), "取消导出");
    cancel->setAccessibleName(QStringLiteral("取消(C)"));
    connect(save, &QPushButton::clicked, this, &ExportWizardWindow::Save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(save);
    buttons->addWidget(cancel);

    auto* page = new QVBoxLayout(this);
    page->addWidget(group);
    page->addLayout(buttons);
    // Sets the move buttons for the lists as filled above; for example, 右移 starts disabled if
    // every column begins chosen.
    UpdateButtons();
}

void ExportWizardWindow::Move(QListWidget* from, QListWidget* to, bool all) {
    if (all) {
        // Always takes row 0, so the entries arrive at the end of the other list in their old
        // order.
        while (from->count() > 0)
            to->addItem(from->takeItem(0));
    } else {
        QListWidgetItem* item = from->currentItem();
        // No current item, or one that is not selected, makes this a no-op.
        if (!item || !item->isSelected())
            return;
        to->addItem(from->takeItem(from->row(item)));
    }
    UpdateButtons();
}

void ExportWizardWindow::Reorder(int step) {
    QListWidgetItem* item = chosenList_->currentItem();
    if (!item || !item->isSelected())
        return;
    // With 5 chosen entries and the third selected (from 2, last 4), kUp gives 1, kDown 3, kToTop
    // 0 and kToEnd 4. On the last entry kDown stays at 4. An unknown step leaves target equal to
    // from.
    const int from = chosenList_->row(item);
    const int last = chosenList_->count() - 1;
    int target = from;
    switch (step) {
        case kToTop:
            target = 0;
            break;
        case kUp:
            target = std::max(from - 1, 0);
            break;
        case kDown:
            target = std::min(from + 1, last);
            break;
        case kToEnd:
            target = last;
            break;
    }
    // last was counted before the take, so afterwards the list has only last entries and inserting
    // at last appends. kDown from 2 to 3 lands the item after the entry that was at 3.
    chosenList_->takeItem(from);
    chosenList_->insertItem(target, item);
    // Keeps the moved item current so repeated clicks go on moving it.
    chosenList_->setCurrentItem(item);
}

void ExportWizardWindow::UpdateButtons() {
    // Only the four move buttons depend on the counts; the reorder buttons are left enabled.
    rightOne_->setEnabled(allList_->count() > 0);
    rightAll_->setEnabled(allList_->count() > 0);
    leftOne_->setEnabled(chosenList_->count() > 0);
    leftAll_->setEnabled(chosenList_->count() > 0);
}

void ExportWizardWindow::Save() {
    // An empty choice shows a notice and leaves the dialog open.
    if (chosenList_->count() == 0) {
        prompts_.Show(this, PromptKind::Notice, QStringLiteral("请先选择需要导出的列！"));
        return;
    }
    accept();
}

void ExportWizardWindow::Restore(const parcel::ExportOptions& options) {
    // take removes the item with that id from whichever list holds it. An id not found, or
    // repeated after its item was already taken, yields null and is skipped.
    auto take = [this](int id) -> QListWidgetItem* {
        for (QListWidget* list : {allList_, chosenList_})
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->data(Qt::UserRole).toInt() == id)
                    return list->takeItem(i);
        return nullptr;
    };
    std::vector<QListWidgetItem*> chosen;
    for (int id : options.columns)
        if (QListWidgetItem* item = take(id))
            chosen.push_back(item);
    // Only when some id matched: the remaining chosen entries go back to the all list, then the
    // found ones are appended in the saved order. With no match the lists stay as built.
    if (!chosen.empty()) {
        while (chosenList_->count() > 0)
            allList_->addItem(chosenList_->takeItem(0));
        for (QListWidgetItem* item : chosen)
            chosenList_->addItem(item);
    }
    // A title mode the box lacks gives -1 and keeps the current one.
    const int titles = titleBox_->findData(options.titleMode);
    if (titles >= 0)
        titleBox_->setCurrentIndex(titles);
    separatorEdit_->setText(ToQt(options.separator));
    // A saved 全部 is only shown while the box is enabled, that is, when a query exists to page
    // through.
    if (rangeBox_->isEnabled())
        rangeBox_->setCurrentIndex(options.allPages ? 1 : 0);
    UpdateButtons();
}

parcel::ExportOptions ExportWizardWindow::Options() const {
    parcel::ExportOptions options;
    for (int i = 0; i < chosenList_->count(); ++i)
        options.columns.push_back(chosenList_->item(i)->data(Qt::UserRole).toInt());
    options.titleMode = titleBox_->currentData().toInt();
    // The separator is returned with surrounding blanks trimmed.
    options.separator = text::TrimBlanks(FromQt(separatorEdit_->text()));
    options.allPages = rangeBox_->isEnabled() && rangeBox_->currentData().toBool();
    return options;
}

}  // namespace kelvari::desktop
