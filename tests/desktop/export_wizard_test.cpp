/*
 * Drives ExportWizardWindow directly, without showing it: the two column lists, the buttons that
 * move and order columns, and the title and range boxes. It checks that Save refuses an empty
 * choice and reads back the ExportOptions after an accepted Save. The second test builds the
 * wizard for another table with the flag that makes all pages selectable.
 */
#include "desktop/parcel/export_wizard.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "core/parcel/order_table.h"
#include "desktop_testing.h"

namespace kelvari::desktop {
namespace {

using testing::Control;

// Gives the item texts from top to bottom, so a list's order can be compared as a whole.
QStringList Texts(QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

TEST(ExportWizard, ColumnsAreMovedAndOrderedAndTheChoiceIsKept) {
    testing::ScriptedPrompts prompts;
    // The wizard starts from the order table's titles; prompts collects whatever Save shows.
    ExportWizardWindow wizard(parcel::OrderColumnTitles(), prompts);
    QListWidget* all = wizard.AllColumns();
    QListWidget* chosen = wizard.ChosenColumns();
    auto button = [&](const char* name) { return Control<QPushButton>(&wizard, name); };
    // Every column but 序号, in the table's order; the receiver's fields apart and the company's
    // title wait on the left.
    EXPECT_EQ(Texts(chosen), QStringList({"快递单号", "发货信息", "收货信息", "物品", "重量",
                                          "价格", "快递公司", "下单时间", "状态"}));
    EXPECT_EQ(Texts(all),
              QStringList({"收件人", "收件电话", "收件地址", "收件邮编", "快递公司名称"}));
    // Without a query there is only the page on screen to export.
    auto* range = Control<QComboBox>(&wizard, "组合框2");
    EXPECT_FALSE(range->isEnabled());
    EXPECT_EQ(range->currentText(), QStringLiteral("当前页"));

    // Moving everything left empties the chosen list, and with nothing chosen the single left move
    // is switched off.
    button("全部左移")->click();
    EXPECT_EQ(chosen->count(), 0);
    EXPECT_FALSE(button("单左移")->isEnabled());
    // Nothing chosen: the wizard says so and stays.
    wizard.Save();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("请先选择需要导出的列！"));
    // A result of 0 is QDialog::Rejected, so the refusal did not accept the dialog.
    EXPECT_EQ(wizard.result(), 0);

    // A single move needs a selection; a double click moves too.
    button("单右移")->click();
    // No item of the left list is current yet, so the single right move moves nothing.
    EXPECT_EQ(chosen->count(), 0);
    auto item = [&](const char* text) {
        return all->findItems(QString::fromUtf8(text), Qt::MatchExactly).value(0);
    };
    all->setCurrentItem(item("收货信息"));
    button("单右移")->click();
    emit all->itemDoubleClicked(item("快递单号"));
    all->setCurrentRow(all->count() - 1);  // 状态
    button("单右移")->click();
    EXPECT_EQ(Texts(chosen), QStringList({"收货信息", "快递单号", "状态"}));

    struct Case {
        int row;
        const char* button;
        QStringList order;
    };
    // Each row is picked before its button is clicked, starting from the order the case before
    // left behind. From 收货信息, 快递单号, 状态, picking row 2 and clicking 最前 puts 状态 first.
    const Case cases[] = {
        {2, "最前", {"状态", "收货信息", "快递单号"}},
        {0, "下移", {"收货信息", "状态", "快递单号"}},
        {2, "上移", {"收货信息", "快递单号", "状态"}},
        {0, "最后", {"快递单号", "状态", "收货信息"}},
        {0, "上移", {"快递单号", "状态", "收货信息"}},  // already first
    };
    for (const Case& c : cases) {
        chosen->setCurrentRow(c.row);
        button(c.button)->click();
        EXPECT_EQ(Texts(chosen), c.order) << c.button;
    }

    Control<QLineEdit>(&wizard, "编辑框1")->setText(QStringLiteral(" | "));
    auto* titles = Control<QComboBox>(&wizard, "组合框1");
    EXPECT_EQ(titles->currentText(), QStringLiteral("智能识别"));
    titles->setCurrentIndex(2);  // 不导出列标题
    wizard.Save();
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    const parcel::ExportOptions options = wizard.Options();
    // Columns come back as table column numbers in the chosen list's order, not the table's, and
    // the separator loses its spaces.
    EXPECT_EQ(options.columns, (std::vector<int>{parcel::kColumnWaybill, parcel::kColumnStatus,
                                                 parcel::kColumnReceiver}));
    EXPECT_EQ(options.titleMode, parcel::kTitlesNone);
    EXPECT_EQ(options.separator, "|");
    // The range box was never enabled, so only the current page is exported.
    EXPECT_FALSE(options.allPages);
}

TEST(ExportWizard, AfterAQueryEveryPageMayBeChosen) {
    testing::ScriptedPrompts prompts;
    // The trailing true is what enables the range box in this test.
    ExportWizardWindow wizard(parcel::ConsumptionColumnTitles(), prompts, nullptr, true);
    // The consumption table offers its own columns only.
    EXPECT_EQ(wizard.AllColumns()->count(), 0);
    EXPECT_EQ(wizard.ChosenColumns()->count(), 4);
    auto* range = Control<QComboBox>(&wizard, "组合框2");
    ASSERT_TRUE(range->isEnabled());
    // Some label must name the range box as its buddy and carry its title.
    bool labelled = false;
    for (QLabel* label : wizard.findChildren<QLabel*>())
        labelled =
            labelled || (label->buddy() == range && label->text() == QStringLiteral("导出范围："));
    EXPECT_TRUE(labelled);
    // Options reads the range box as it stands, so changing the selection changes allPages without
    // a Save.
    EXPECT_FALSE(wizard.Options().allPages);
    range->setCurrentIndex(range->findText(QStringLiteral("全部")));
    EXPECT_TRUE(wizard.Options().allPages);
}

}  // namespace
}  // namespace kelvari::desktop
