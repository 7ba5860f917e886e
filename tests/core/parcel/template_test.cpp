/*
 * Tests WriteImportTemplate. The .xls and .xlsx templates are read back with the independent
 * readers, and the .xls layout is checked from its BIFF records. The tests also check naming that
 * never overwrites an existing file, the failure texts for an unwritable or missing folder, and
 * that an untouched template imports no orders.
 */
#include "core/parcel/import_template.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/parcel/order_import.h"
#include "support/temp_dir.h"
#include "table_file_readers.h"

namespace kelvari::parcel {
namespace {

using kelvari::testing::TempDir;
using parcel::testing::Le16;
using parcel::testing::SheetCells;

// The notice alone in A1, with the four header cells in the second row.
const SheetCells kTemplateCells = {
    {std::string(kTemplateNotice)},
    {"发货信息(必填)", "收货信息(必填)", "物品(选填)", "重量(选填)"},
};

TEST(ImportTemplate, XlsHoldsTheNoticeAndHeadersWithTheirLayout) {
    TempDir dir;
    TemplateResult result = WriteImportTemplate(dir.path(), TemplateFormat::kXls);
    ASSERT_TRUE(result.ok) << result.detail;
    EXPECT_EQ(result.path, dir.File("ParcelTemplete.xls"));
    auto sheets = parcel::testing::ReadXlsWithFreexl(result.path);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0], kTemplateCells);

    // The records gathered are XF formats (0x00E0) and row heights (0x0208). Each cell's XF index
    // comes from its cell record (0x00FD, 0x0201), along with merged ranges (0x00E5) and column
    // widths (0x007D).
    std::vector<std::string> xfs;
    std::map<unsigned, unsigned> rowHeights;
    std::map<std::pair<unsigned, unsigned>, unsigned> cellXf;
    std::vector<std::string> merges, widths;
    for (const auto& r : parcel::testing::ReadBiffRecords(result.path)) {
        if (r.type == 0x00E0)
            xfs.push_back(r.data);
        else if (r.type == 0x0208)
            rowHeights[Le16(r.data, 0)] = Le16(r.data, 6);
        else if (r.type == 0x00FD || r.type == 0x0201)
            cellXf[{Le16(r.data, 0), Le16(r.data, 2)}] = Le16(r.data, 4);
        else if (r.type == 0x00E5)
            merges.push_back(r.data);
        else if (r.type == 0x007D)
            widths.push_back(r.data.substr(0, 6));
    }
    // A1:D1 merged (rows 0-0, columns 0-3), 58 points high; row 2 at 20.
    EXPECT_EQ(merges, (std::vector<std::string>{std::string("\x01\0\0\0\0\0\0\0\x03\0", 10)}));
    // Heights are in twentieths of a point: 1160/20 = 58 and 400/20 = 20.
    EXPECT_EQ(rowHeights, (std::map<unsigned, unsigned>{{0, 1160}, {1, 400}}));
    // Width is in 1/256 of a character: 0x1200 = 4608, and 4608/256 = 18.
    EXPECT_EQ(widths.front(), std::string("\0\0\x03\0\0\x12", 6));  // A:D 18 wide
    for (unsigned column = 0; column < 4; ++column) {
        for (unsigned row = 0; row < 2; ++row) {
            // Byte 6 holds alignment: bit 0x08 is wrap, and 0x77 masks the horizontal and vertical
            // alignment fields. The fill pattern is the top six bits of the word at 14, and the
            // fill colour index is in the low seven bits at 18.
            const std::string& xf = xfs.at(cellXf.at({row, column}));
            EXPECT_EQ((xf[6] & 0x08) != 0, row == 0);  // the notice wraps
            EXPECT_EQ(xf[6] & 0x77, 0x12);             // centred
            EXPECT_EQ(Le16(xf, 18) & 0x7F, 17u);       // green fill
            EXPECT_EQ(parcel::testing::Le32(xf, 14) >> 26, 1u);
        }
    }
}

TEST(ImportTemplate, AnExistingTemplateIsNeverReplaced) {
    TempDir dir;
    const text::DateTime now{2026, 1, 31, 8, 5, 9};
    // A free base name is used as it is. Otherwise the time is appended as yyyyMMddHHmmss, and
    // then _2 if that is taken too.
    EXPECT_EQ(TemplateTargetPath(dir.path(), TemplateFormat::kXls, now),
              dir.File("ParcelTemplete.xls"));
    kelvari::testing::WriteFileBytes(dir.File("ParcelTemplete.xls"), "mine");
    EXPECT_EQ(TemplateTargetPath(dir.path(), TemplateFormat::kXls, now),
              dir.File("ParcelTemplete20260131080509.xls"));
    kelvari::testing::WriteFileBytes(dir.File("ParcelTemplete20260131080509.xls"), "mine too");
    EXPECT_EQ(TemplateTargetPath(dir.path(), TemplateFormat::kXls, now),
              dir.File("ParcelTemplete20260131080509_2.xls"));

    // This call uses the current time, so only the untouched original and a different path are
    // checked.
    TemplateResult second = WriteImportTemplate(dir.path(), TemplateFormat::kXls);
    ASSERT_TRUE(second.ok);
    EXPECT_NE(second.path, dir.File("ParcelTemplete.xls"));
    EXPECT_EQ(kelvari::testing::ReadFileBytes(dir.File("ParcelTemplete.xls")), "mine");

    EXPECT_FALSE(WriteImportTemplate(dir.File("no such folder"), TemplateFormat::kXls).ok);
}

TEST(ImportTemplate, AFailureSaysWhatFailedAndWhy) {
    TempDir dir;
    // A folder no file can be made in: read-only for a user; root writes anywhere but sysfs.
    std::string folder = dir.File("locked");
    // Root ignores file permissions, so a read-only folder would not fail for root. /sys is used
    // instead.
    if (::geteuid() == 0) {
        folder = "/sys";
    } else {
        ASSERT_EQ(::mkdir(folder.c_str(), 0500), 0);
    }
    const TemplateResult result = WriteImportTemplate(folder, TemplateFormat::kXls);
    ASSERT_FALSE(result.ok);
    const std::string text = TemplateFailureText(result);
    // rfind with position 0 checks that the text starts with the prefix.
    EXPECT_EQ(text.rfind("下载模板失败：无法写入文件 " + folder, 0), 0u) << text;
    // The reason in brackets after the file, and no program to install.
    EXPECT_NE(text.find("ParcelTemplete.xls（"), std::string::npos) << text;
    EXPECT_EQ(text.find("（原因不明）"), std::string::npos) << text;
    EXPECT_EQ(text.find("办公软件"), std::string::npos) << text;

    const TemplateResult missing =
        WriteImportTemplate(dir.File("no such folder"), TemplateFormat::kXlsx);
    // A missing folder gets its own message that names the folder, not a file.
    EXPECT_EQ(TemplateFailureText(missing),
              "下载模板失败：目录不存在：" + dir.File("no such folder"));
}

TEST(ImportTemplate, XlsxTwinHoldsTheSameCells) {
    TempDir dir;
    TemplateResult result = WriteImportTemplate(dir.path(), TemplateFormat::kXlsx);
    ASSERT_TRUE(result.ok) << result.detail;
    EXPECT_EQ(result.path, dir.File("ParcelTemplete.xlsx"));
    auto sheets = parcel::testing::ReadXlsxWithOrcus(result.path);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0], kTemplateCells);
    // Its own two rows are no orders: an untouched template imports nothing.
    OrderTable table;
    // The notice and header rows are not counted as orders.
    EXPECT_EQ(ImportTableFile(table, result.path).rows, 0);
}

}  // namespace
}  // namespace kelvari::parcel
