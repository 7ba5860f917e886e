#include "desktop/app/file_chooser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <functional>

#include "core/sheets/table_file.h"
#include "desktop/app/qt_support.h"

namespace kelvari::desktop {
namespace {

TEST(FileChooser, TheCoresFiltersBecomeQtFilters) {
    struct Case {
        const char* filter;
        const char* qt;
    };
    const Case cases[] = {
        // Descriptions that end with their pattern keep it once, whatever brackets come before.
        {"文本文档(*.txt)|*.txt|CSV(逗号分隔)(*.csv)|*.csv",
         "文本文档(*.txt);;CSV(逗号分隔)(*.csv)"},
        {"Excel 工作簿|*.xlsx", "Excel 工作簿 (*.xlsx)"},
        {"所有文件(*.*)|*.*|落单", "所有文件(*.*)"},  // a description without a pattern is dropped
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QtFileFilter(QString::fromUtf8(c.filter)), QString::fromUtf8(c.qt)) << c.filter;
    EXPECT_EQ(QtFileFilter(ToQt(sheets::kTableFileFilter)).count(QStringLiteral(";;")), 4);
}

TEST(FileChooser, ANameTakesTheChosenTypesExtension) {
    const QString filter = ToQt(sheets::kTableFileFilter);
    EXPECT_EQ(FilterSuffixes(filter), QStringList({"txt", "csv", "xls", "xlsx", ""}));
    struct Case {
        const char* name;
        int type;
        const char* followed;  // WithTypeSuffix: the name in the box after a change of type
        const char* returned;  // WithSomeFilterSuffix: the path a dialog gives back
    };
    const Case cases[] = {
        {"空包数据20261214", 3, "空包数据20261214.xlsx", "空包数据20261214.xlsx"},
        {"a.xlsx", 2, "a.xls", "a.xlsx"},
        {"a.XLS", 3, "a.xlsx", "a.XLS"},
        {"a.csv", 0, "a.txt", "a.csv"},
        {"/tmp/a.2024", 1, "/tmp/a.2024.csv", "/tmp/a.2024.csv"},
        {"a", 4, "a", "a"},  // 所有文件: nothing to add
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(WithTypeSuffix(name, filter, c.type), QString::fromUtf8(c.followed)) << c.name;
        EXPECT_EQ(WithSomeFilterSuffix(name, filter, c.type), QString::fromUtf8(c.returned))
            << c.name;
    }
}

// Runs `steps` on the save dialog once it shows; closes it if the steps left it open.
void OnSaveDialog(std::function<void(QFileDialog*)> steps) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, steps] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        steps(dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
    poll->start(10);
}

// Qt's own save dialog: the proposed name comes with the chosen type's extension and is accepted
// as it stands; a change of type changes it; a typed name without an extension gets one.
TEST(FileChooser, TheSaveDialogProposesANameOfTheChosenType) {
    const QString filter = ToQt(sheets::kTableFileFilter);
    DialogFileChooser files;
    QString shown;
    OnSaveDialog([&](QFileDialog* dialog) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        shown = name->text();
        EXPECT_TRUE(dialog->selectedNameFilter().contains(QStringLiteral("*.xlsx")));
        static_cast<QDialog*>(dialog)->accept();  // the Save button
    });
    QString path = files.SaveFile(nullptr, QStringLiteral("导出"), filter,
                                  QStringLiteral("空包数据20261214101010"), 3);
    EXPECT_EQ(shown, QStringLiteral("空包数据20261214101010.xlsx"));
    EXPECT_TRUE(path.endsWith(QStringLiteral("/空包数据20261214101010.xlsx")))
        << path.toStdString();
    EXPECT_EQ(sheets::TableFileKindOf(FromQt(path)), sheets::TableFileKind::kXlsx);

    OnSaveDialog([&](QFileDialog* dialog) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_TRUE(name && types);
        types->setFocus();
        QTest::keyClick(types, Qt::Key_Up);  // Excel 97-2003 工作簿 (*.xls)
        shown = name->text();
        name->setText(QStringLiteral("报表"));
        static_cast<QDialog*>(dialog)->accept();  // the Save button
    });
    path = files.SaveFile(nullptr, QStringLiteral("导出"), filter, QStringLiteral("空包数据1"), 3);
    EXPECT_EQ(shown, QStringLiteral("空包数据1.xls"));
    EXPECT_TRUE(path.endsWith(QStringLiteral("/报表.xls"))) << path.toStdString();

    OnSaveDialog([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_TRUE(
        files.SaveFile(nullptr, QStringLiteral("导出"), filter, QStringLiteral("x"), 3).isEmpty());
}

}  // namespace
}  // namespace kelvari::desktop
