#include "desktop/app/file_chooser.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kelvari::desktop
