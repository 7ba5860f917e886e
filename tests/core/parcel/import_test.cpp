#include "core/parcel/order_import.h"

#include <gtest/gtest.h>

#include <stop_token>

#include "core/sheets/workbook_reader.h"
#include "support/temp_dir.h"
#include "table_file_readers.h"

namespace kelvari::parcel {
namespace {

using kelvari::testing::TempDir;
using kelvari::testing::WriteFileBytes;
using parcel::testing::FixturePath;
using Fields = std::vector<std::vector<std::string>>;

// Columns 2 to 5 of every row, and the captions.
Fields ImportedFields(const OrderTable& table, std::vector<std::string>* captions = nullptr) {
    Fields out;
    for (const TableRow& row : table.ReadRows(0, table.RowCount())) {
        out.emplace_back(row.cells.begin() + kColumnSender, row.cells.begin() + kColumnWeight + 1);
        if (captions)
            captions->push_back(row.cells[kColumnNumber]);
        for (int c :
             {kColumnWaybill, kColumnPrice, kColumnCompany, kColumnOrderTime, kColumnStatus})
            EXPECT_EQ(row.cells[c], "");
    }
    return out;
}

Fields ImportFile(const std::string& path, ImportResult* result = nullptr) {
    OrderTable table;
    ImportResult r = ImportTableFile(table, path);
    if (result)
        *result = r;
    return ImportedFields(table);
}

TEST(ImportText, SplitsLinesIntoTheFourImportColumns) {
    struct Case {
        std::string name;
        std::string bytes;
        Fields rows;
    };
    const Case cases[] = {
        // The first line has both a bar and a tab: the bar wins for the whole file.
        {"bar.txt", "a|b\tc|d\r\ne\tf|g\r\n", {{"a", "b\tc", "d", ""}, {"e\tf", "g", "", ""}}},
        {"tab.txt", "\r\n  \r\na\tb\r\nc|d\r\n", {{"a", "b", "", ""}, {"c|d", "", "", ""}}},
        // Neither: each line is one field.
        {"plain.txt", "张三,1,地址,000000\n", {{"张三,1,地址,000000", "", "", ""}}},
        // Five fields fill only columns 2 to 5, one field only column 2, each trimmed.
        {"fields.csv", " a , b ,c,d,e\r\nonly\r\n", {{"a", "b", "c", "d"}, {"only", "", "", ""}}},
        // One line without a final line break.
        {"one.csv", "x,y", {{"x", "y", "", ""}}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        WriteFileBytes(dir.File(c.name), c.bytes);
        ImportResult result;
        EXPECT_EQ(ImportFile(dir.File(c.name), &result), c.rows) << c.name;
        EXPECT_EQ(result.status, ImportResult::Status::kImported);
        EXPECT_EQ(result.rows, static_cast<int>(c.rows.size()));
    }
}

TEST(ImportText, EmptyLinesTakeNoRowNumberAndNumberingFollowsExistingRows) {
    TempDir dir;
    // Ten lines, the first the longest.
    std::string text = std::string(300, 'x') + "|long\r\n\r\n";
    for (int i = 2; i <= 10; ++i)
        text += "r" + std::to_string(i) + "|f\r\n\r\n";
    WriteFileBytes(dir.File("ten.TXT"), text);  // the type ignores case
    OrderTable table;
    table.AppendRows({TableRow{0, {"1"}}, TableRow{0, {"2"}}});
    ImportResult result = ImportTableFile(table, dir.File("ten.TXT"));
    EXPECT_EQ(result.rows, 10);
    std::vector<std::string> captions;
    Fields rows = ImportedFields(table, &captions);
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[2][0], std::string(300, 'x'));
    EXPECT_EQ(rows[11][0], "r10");
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(captions[i], std::to_string(i + 1));
}

TEST(ImportText, GbkAndUtf8FilesGiveTheSameRows) {
    const Fields expected = {
        {"张三,18888888888,广东省 深圳市 福田区 联合广场B座,000000",
         "李四,13912345678,浙江省 杭州市 西湖区 文三路90号,310000", "衣服", "1"},
        {"王五,13800138000,北京市 北京市 朝阳区 建国路1号,100000",
         "赵六,0755-88886666,上海市 上海市 浦东新区 世纪大道100号,000000", "鞋子", "2"},
    };
    EXPECT_EQ(ImportFile(FixturePath("receivers_gbk.txt")), expected);
    EXPECT_EQ(ImportFile(FixturePath("receivers_utf8.txt")), expected);
    // The same with a byte-order mark.
    TempDir dir;
    WriteFileBytes(dir.File("bom.txt"), "\xEF\xBB\xBF" + kelvari::testing::ReadFileBytes(
                                                             FixturePath("receivers_utf8.txt")));
    EXPECT_EQ(ImportFile(dir.File("bom.txt")), expected);
}

TEST(ImportCsv, QuotedFieldsKeepTheirCommasQuotesAndLineBreaks) {
    TempDir dir;
    WriteFileBytes(dir.File("q.csv"),
                   "\"张三,188,地址,000000\",\"say \"\"hi\"\"\",\"two\r\nlines\",3\r\n"
                   "a,b\"c,\"\"\r\n"
                   "\"x\"tail,y\r\n"
                   "\"open,never closed\r\n");
    EXPECT_EQ(ImportFile(dir.File("q.csv")),
              (Fields{{"张三,188,地址,000000", "say \"hi\"", "two\r\nlines", "3"},
                      {"a", "b\"c", "", ""},
                      {"xtail", "y", "", ""},
                      // A quote left open to the end of the file is read as it stands.
                      {"\"open", "never closed", "", ""}}));
}

TEST(ImportWorkbook, XlsAndXlsxGiveTheRowsOfTheirCsvTwin) {
    // The workbooks were made from orders.csv by another spreadsheet program, which stored the
    // phone-like goods, the weights and the date as numbers.
    const Fields csv = ImportFile(FixturePath("orders.csv"));
    ASSERT_EQ(csv.size(), 4u);
    EXPECT_EQ(csv[1][2], "13800138000");
    EXPECT_EQ(csv[2][2], "773012345678901");
    EXPECT_EQ(csv[3][2], "2024-03-05");
    EXPECT_EQ(csv[3][3], "0.1");
    EXPECT_EQ(ImportFile(FixturePath("orders.xls")), csv);
    EXPECT_EQ(ImportFile(FixturePath("orders.xlsx")), csv);
}

// A workbook written by hand the way other programs write theirs: prefixed element names, the
// first sheet not named sheet1, inline, rich and escaped strings, a reading aid, the 1904 date
// system, custom date formats, rows and cells without references, a comment and CDATA.
TEST(ImportWorkbook, ReadsTheXlsxFormsOfOtherWriters) {
    EXPECT_EQ(ImportFile(FixturePath("hand_made.xlsx")),
              (Fields{{"张三,1888,地址&号,000000", "李四", "物品<1>", "18888888888"},
                      {"a\rb", "1904-01-01", "1904-01-02 12:00:00", "2.5"},
                      {"TRUE", "formula text", "#N/A", ""},
                      {"x<y", "", "", ""}}));
}

TEST(ImportWorkbook, CellTextsReadAsAPersonSeesThem) {
    struct Case {
        double value;
        const char* text;
    };
    const Case numbers[] = {{18888888888.0, "18888888888"},
                            {773012345678901.0, "773012345678901"},
                            {2.5, "2.5"},
                            {0.1 + 0.2, "0.3"},
                            {1e21, "1000000000000000000000"},
                            {-0.0, "0"},
                            {3.0, "3"}};
    for (const Case& c : numbers)
        EXPECT_EQ(sheets::SheetNumberText(c.value), c.text);
    EXPECT_EQ(sheets::SerialDateText(45356, false, sheets::SerialKind::kDate), "2024-03-05");
    EXPECT_EQ(sheets::SerialDateText(45356.75, false, sheets::SerialKind::kDateTime),
              "2024-03-05 18:00:00");
    EXPECT_EQ(sheets::SerialDateText(0.5, false, sheets::SerialKind::kTime), "12:00:00");
    EXPECT_EQ(sheets::SerialDateText(59, false, sheets::SerialKind::kDate), "1900-02-28");
    EXPECT_EQ(sheets::SerialDateText(61, false, sheets::SerialKind::kDate), "1900-03-01");
    EXPECT_EQ(sheets::SerialDateText(0, true, sheets::SerialKind::kDate), "1904-01-01");
}

TEST(ImportOrderFile, ImportsByTypeAndStopsWithTheRowsReadSoFar) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 10000; ++i)
        text += "s" + std::to_string(i) + ",r\r\n";
    WriteFileBytes(dir.File("big.csv"), text);
    WriteFileBytes(dir.File("orders.dat"), "a,b\r\n");
    OrderTable table;

    // Asked to stop at the 100th row, by the guard's token or by the progress callback: the rows
    // read so far stay.
    for (bool byToken : {true, false}) {
        SCOPED_TRACE(byToken ? "token" : "progress");
        OrderTable stoppedTable;
        std::stop_source stop;
        std::uint64_t calls = 0;
        std::uint64_t lastDone = 0;
        const ImportResult stopped =
            ImportOrderFile(stoppedTable, dir.File("big.csv"), stop.get_token(),
                            [&](std::uint64_t done, std::uint64_t total) {
                                EXPECT_EQ(total, text.size());
                                lastDone = done;
                                if (++calls < 100)
                                    return true;
                                if (!byToken)
                                    return false;
                                stop.request_stop();
                                return true;
                            });
        EXPECT_EQ(stopped.status, ImportResult::Status::kStopped);
        // The token is seen at the next row, the callback's refusal at this one.
        const int rows = byToken ? 100 : 99;
        EXPECT_EQ(stopped.rows, rows);
        EXPECT_EQ(stoppedTable.RowCount(), rows);
        EXPECT_EQ(calls, 100u);
        EXPECT_EQ(lastDone, text.find("s100,"));  // the bytes of the first 100 lines
    }

    EXPECT_EQ(ImportOrderFile(table, dir.File("missing.csv")).status,
              ImportResult::Status::kNotFound);
    EXPECT_EQ(ImportOrderFile(table, dir.File("orders.dat")).status,
              ImportResult::Status::kUnsupported);
    WriteFileBytes(dir.File("broken.xlsx"), "not a zip");
    EXPECT_EQ(ImportOrderFile(table, dir.File("broken.xlsx")).status,
              ImportResult::Status::kUnreadable);
    EXPECT_EQ(table.RowCount(), 0);

    table.AppendRow({"1"});
    ImportResult full = ImportOrderFile(table, dir.File("big.csv"));
    EXPECT_EQ(full.status, ImportResult::Status::kImported);
    EXPECT_EQ(full.rows, 10000);
    EXPECT_EQ(table.CellText(1, kColumnNumber), "2");
    EXPECT_EQ(table.CellText(10000, kColumnSender), "s9999");
}

}  // namespace
}  // namespace kelvari::parcel
