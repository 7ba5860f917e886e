/*
 * Tests exporting an OrderTable to CSV, TXT, XLS and XLSX files through WriteTableExport,
 * ExportOrderFile and ExportAllPages. The files are read back by the program's own importer, a
 * Python reader for XLSX, a FreeXL-based reader for XLS and a raw reader of BIFF records. Helpers
 * build a fixture table, the sheet cells a reader should find (numbers as %.15g), and page walks
 * over a fake service. The cases cover title modes, separators, cells that begin like formulas,
 * number cells, long strings, splitting past 65536 rows, stopping, and exports of every page of a
 * query.
 */
#include "core/parcel/order_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <stop_token>

#include "core/parcel/consumption_records.h"
#include "core/parcel/order_import.h"
#include "core/text/encoding.h"
#include "support/temp_dir.h"
#include "support/xlsx_python_reader.h"
#include "table_file_readers.h"
#include "workflow_fakes.h"

namespace kelvari::parcel {
namespace {

using kelvari::testing::ReadFileBytes;
using kelvari::testing::TempDir;
using parcel::testing::SheetCells;

// The cells of each sheet of an .xlsx file as the Python reader finds them, a number cell as "#"
// and its value (%.15g, as the other readers of the tests give it), so that a number and a text
// of the same digits differ.
std::vector<SheetCells> ReadXlsxMarkingNumbers(const std::string& path) {
    std::vector<SheetCells> sheets;
    // Each sheet holds a "cells" array. Each cell gives its row at index 0, its column at 1, its
    // type at 2 and its text at 4.
    const nlohmann::json book = kelvari::testing::ReadXlsxWithPython(path);
    for (const auto& sheet : book.at("sheets")) {
        SheetCells cells;
        for (const auto& cell : sheet.at("cells")) {
            std::string text = cell.at(4).get<std::string>();
            if (cell.at(2).get<std::string>() == "n" && !text.empty()) {
                char buffer[64];
                // The text is parsed and printed again with %.15g, so a stored 2.50 reads as
                // "#2.5", the same form NumberText and the expected cells use.
                std::snprintf(buffer, sizeof buffer, "%.15g", std::stod(text));
                text = "#" + std::string(buffer);
            }
            parcel::testing::PutCell(cells, cell.at(0).get<std::size_t>(),
                                     cell.at(1).get<std::size_t>(), std::move(text));
        }
        sheets.push_back(std::move(cells));
    }
    return sheets;
}

// Three order rows as a history query leaves them: digits that a spreadsheet would turn into
// numbers, a cell with "|", one with a comma and quotes, one with a line break, empty cells.
void FillOrders(OrderTable& table) {
    // The second argument, 1001, is passed along with the row. The sender and receiver cells each
    // hold four comma-separated parts, which the receiver export columns later split apart.
    table.AppendRow(
        {"1", "773012345678901", "张三,18888888888,广东省 深圳市 福田区 联合广场B座,000000",
         "李四,13912345678,浙江省 杭州市 西湖区 文三路90号,310000", "衣服", "1", "2.50", "yuantong",
         "2024-03-05 10:00:00", "下单成功"},
        1001);
    // The leading zeros, "|", the quotes and the CR LF are what the CSV writer must quote or keep
    // as text.
    table.AppendRow(
        {"2", "000123", "a|b", "say \"hi\"", "two\r\nlines", "", "", "zto", "", "失败"});
    // Only the number cell is filled, so exporting columns 2 to 5 gives the line ",,,".
    table.AppendRow({"3", "", "", "", "", "", "", "", "", ""});
}

// How the readers show a number cell (%.15g).
std::string NumberText(double value) {
    // %.15g drops trailing zeros: 3.0 prints "3" and 2.50 prints "2.5".
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return buffer;
}

// The table as rows of the chosen columns, with an optional title row: what a reader of a
// workbook export must find (weight and price as numbers), trailing empty cells dropped as the
// readers drop them.
SheetCells Expected(const OrderTable& table, const std::vector<int>& columns, bool titles) {
    SheetCells out;
    // Only the first call to add is a title row, and only when titles are requested. It is then
    // cleared, so title cells are never turned into numbers.
    bool titleRow = titles;
    auto add = [&](auto cellOf) {
        std::vector<std::string> row;
        for (int c : columns) {
            std::string cell = cellOf(c);
            // Only non-empty weight and price cells become numbers, for example "2.50" becomes
            // "2.5"; every other column stays as text.
            const bool numeric = !titleRow && (c == kColumnWeight || c == kColumnPrice);
            if (numeric && !cell.empty())
                cell = NumberText(std::stod(cell));
            row.push_back(cell);
        }
        titleRow = false;
        // Readers drop trailing empty cells and trailing empty rows. Under kAllColumns the third
        // fixture row has nothing filled, so it is removed as the last row.
        while (!row.empty() && row.back().empty())
            row.pop_back();
        out.push_back(row);
    };
    if (titles)
        add([&](int c) { return table.ColumnTitle(c); });
    for (const TableRow& r : table.ReadRows(0, table.RowCount()))
        add([&](int c) { return r.cells[c]; });
    while (!out.empty() && out.back().empty())
        out.pop_back();
    return out;
}

// Every column but 0.
const std::vector<int> kAllColumns = {1, 2, 3, 4, 5, 6, 7, 8, 9};

// The file type follows the extension. The options give the columns, the title mode and the
// separator.
TEST(ExportText, TitleModesSeparatorsAndColumnOrder) {
    OrderTable table;
    table.AppendRow({"1", "YT1", "寄,1", "收", "g", "2", "", "", "", ""});
    table.AppendRow({"2", "YT2", "s", "r\"q", "", "", "", "", "", ""});
    struct Case {
        std::string name;
        ExportOptions options;
        std::string utf8;
    };
    const Case cases[] = {
        // CSV with smart titles writes none; "," whatever the separator says; quoted fields.
        {"smart.csv", {{1, 2, 3}, kTitlesSmart, "|"}, "YT1,\"寄,1\",收\r\nYT2,s,\"r\"\"q\"\r\n"},
        {"titles.csv",
         {{3, 1}, kTitlesWritten, ""},
         "收货信息,快递单号\r\n收,YT1\r\n\"r\"\"q\",YT2\r\n"},
        // TXT: the separator as given, fields as they stand; empty: back to back.
        {"bar.txt", {{2, 1}, kTitlesWritten, "|"}, "发货信息|快递单号\r\n寄,1|YT1\r\ns|YT2\r\n"},
        {"joined.txt", {{1, 4, 5}, kTitlesSmart, ""}, "YT1g2\r\nYT2\r\n"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // rows counts the data rows only (2), even when a title row is written.
        ExportResult result = WriteTableExport(dir.File(c.name), table, c.options);
        EXPECT_EQ(result.status, ExportResult::Status::kWritten) << c.name;
        EXPECT_EQ(result.rows, 2);
        // Local text on disk.
        EXPECT_EQ(ReadFileBytes(dir.File(c.name)), text::Utf8ToLocal(c.utf8)) << c.name;
    }
}

// Columns 2 to 5 are written with no titles. The imported cells must land back in the columns they
// came from, with the comma, quotes, "|" and line break intact.
TEST(ExportText, CsvExportReadsBackAsTheSameFields) {
    OrderTable table;
    FillOrders(table);
    TempDir dir;
    const std::string path = dir.File("back.csv");
    ASSERT_EQ(WriteTableExport(path, table, {{2, 3, 4, 5}, kTitlesNone, ""}).status,
              ExportResult::Status::kWritten);
    OrderTable again;
    ImportTableFile(again, path);
    ASSERT_EQ(again.RowCount(), 3);  // the third line is ",,,": not empty
    for (int row = 0; row < 3; ++row)
        for (int c = kColumnSender; c <= kColumnWeight; ++c)
            EXPECT_EQ(again.CellText(row, c), table.CellText(row, c));
}

// Cells that start with "=", "+", "-" or "@" get an apostrophe in front. A cell that already
// starts with an apostrophe followed by "=" gets a second one. "'plain", a lone "'" and "a=b" stay
// as they are.
TEST(ExportText, CellsASpreadsheetWouldRunAreWrittenAsTextAndReadBackUnchanged) {
    // What a receiver line or a pasted cell may hold, and what the text file must show.
    const struct {
        const char* cell;
        const char* written;
    } cases[] = {
        {"=HYPERLINK(\"http://x\",\"点我\")", "'=HYPERLINK(\"http://x\",\"点我\")"},
        {"+8613912345678", "'+8613912345678"},
        {"-1", "'-1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"'=already", "''=already"},
        {"'plain", "'plain"},
        {"a=b", "a=b"},
        {"'", "'"},
    };
    OrderTable table;
    for (const auto& c : cases)
        table.AppendRow({"", "", c.cell, "x", "", "", "", "", "", ""});
    TempDir dir;
    for (const char* name : {"cells.txt", "cells.csv"}) {
        const std::string path = dir.File(name);
        ASSERT_EQ(
            WriteTableExport(path, table, {{kColumnSender, kColumnReceiver}, kTitlesNone, "|"})
                .status,
            ExportResult::Status::kWritten);
        // The leading "\n" lets the first line be found by the same "\n"-prefixed search as every
        // other line.
        const std::string file = "\n" + text::LocalToUtf8(ReadFileBytes(path));
        for (const auto& c : cases) {
            // As it stands, or in CSV's quotes (with its quotes doubled).
            std::string quoted = "\n\"";
            for (const char* p = c.written; *p; ++p)
                quoted += *p == '"' ? std::string("\"\"") : std::string(1, *p);
            EXPECT_TRUE(file.find(std::string("\n") + c.written) != std::string::npos ||
                        file.find(quoted) != std::string::npos)
                << name << ": " << c.cell << file;
        }
        // Read back, every sender cell equals the table's, so the importer takes away the
        // apostrophe the writer added.
        OrderTable again;
        ImportTableFile(again, path);
        ASSERT_EQ(again.RowCount(), table.RowCount()) << name;
        for (int row = 0; row < table.RowCount(); ++row)
            EXPECT_EQ(again.CellText(row, kColumnSender), table.CellText(row, kColumnSender))
                << name;
    }
}

// An unknown extension is unsupported. An empty column list and column 10, past the last offered
// column, are bad columns. None of the three creates a file.
TEST(ExportText, OtherTypesAndBadColumnsWriteNothing) {
    OrderTable table;
    FillOrders(table);
    TempDir dir;
    EXPECT_EQ(WriteTableExport(dir.File("orders.dat"), table, {kAllColumns}).status,
              ExportResult::Status::kUnsupported);
    EXPECT_EQ(WriteTableExport(dir.File("none.csv"), table, {{}}).status,
              ExportResult::Status::kBadColumns);
    EXPECT_EQ(WriteTableExport(dir.File("bad.xlsx"), table, {{1, 10}}).status,
              ExportResult::Status::kBadColumns);
    for (const char* name : {"orders.dat", "none.csv", "bad.xlsx"})
        EXPECT_FALSE(std::filesystem::exists(dir.File(name))) << name;
}

// Workbooks write a title row in smart mode, unlike CSV. None mode writes no titles, and the
// reordered columns check that the chosen order is kept.
TEST(ExportWorkbook, ReadersFindTheTableCellForCell) {
    OrderTable table;
    FillOrders(table);
    TempDir dir;
    const std::vector<int> reordered = {9, 3, 1, 2};
    struct Case {
        std::string name;
        std::vector<int> columns;
        int titleMode;
        bool titles;
    };
    const Case cases[] = {
        {"smart.xlsx", kAllColumns, kTitlesSmart, true},
        {"none.xlsx", reordered, kTitlesNone, false},
        {"smart.xls", kAllColumns, kTitlesSmart, true},
        {"titles.xls", reordered, kTitlesWritten, true},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File(c.name);
        ExportResult result = WriteTableExport(path, table, {c.columns, c.titleMode, "|"});
        ASSERT_EQ(result.status, ExportResult::Status::kWritten) << c.name;
        EXPECT_EQ(result.rows, 3);
        // The reader is chosen by file kind: FreeXL for .xls and the Python reader for .xlsx.
        const bool xls = sheets::TableFileKindOf(path) == sheets::TableFileKind::kXls;
        std::vector<SheetCells> sheets =
            xls ? parcel::testing::ReadXlsWithFreexl(path)
                : kelvari::testing::XlsxSheetTexts(kelvari::testing::ReadXlsxWithPython(path));
        ASSERT_EQ(sheets.size(), 1u) << c.name;
        EXPECT_EQ(sheets[0], Expected(table, c.columns, c.titles)) << c.name;
    }
}

// A number is a plain decimal with an optional single sign, optional surrounding spaces and an
// optional leading or trailing dot. Exponents, hex, units, a second dot, a bare sign or dot, inf,
// nan, grouping commas and double signs are all rejected.
TEST(ExportNumber, OnlyPlainDecimalsBecomeNumbers) {
    const std::pair<const char*, std::optional<double>> cases[] = {{"2.5", 2.5},
                                                                   {"2.50", 2.5},
                                                                   {"+100.00", 100.0},
                                                                   {"-3", -3.0},
                                                                   {" 12 ", 12.0},
                                                                   {"0", 0.0},
                                                                   {".5", 0.5},
                                                                   {"7.", 7.0},
                                                                   {"", std::nullopt},
                                                                   {"1e5", std::nullopt},
                                                                   {"0x10", std::nullopt},
                                                                   {"12kg", std::nullopt},
                                                                   {"1.2.3", std::nullopt},
                                                                   {"-", std::nullopt},
                                                                   {".", std::nullopt},
                                                                   {"inf", std::nullopt},
                                                                   {"nan", std::nullopt},
                                                                   {"1,000", std::nullopt},
                                                                   {"--1", std::nullopt}};
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ExportNumber(text), value) << text;
}

// The order table offers columns 1 to 9, all chosen, followed by the four receiver parts and the
// company title, all unchosen.
TEST(ExportColumns, TheOrderTableOffersTheReceiverFieldsAndCompanyTitleUnchosen) {
    std::vector<std::pair<int, bool>> offered;
    std::vector<std::string> titles;
    for (const ExportColumn& c : ExportColumnsFor(OrderColumnTitles())) {
        offered.emplace_back(c.id, c.chosen);
        titles.push_back(c.title);
    }
    EXPECT_EQ(offered, (std::vector<std::pair<int, bool>>{{1, true},
                                                          {2, true},
                                                          {3, true},
                                                          {4, true},
                                                          {5, true},
                                                          {6, true},
                                                          {7, true},
                                                          {8, true},
                                                          {9, true},
                                                          {kExportReceiverName, false},
                                                          {kExportReceiverPhone, false},
                                                          {kExportReceiverAddress, false},
                                                          {kExportReceiverZip, false},
                                                          {kExportCompanyTitle, false}}));
    EXPECT_EQ(
        std::vector<std::string>(titles.end() - 5, titles.end()),
        (std::vector<std::string>{"收件人", "收件电话", "收件地址", "收件邮编", "快递公司名称"}));
    // The consumption table has no receiver: its own columns only, and the extras are refused.
    EXPECT_EQ(ExportColumnsFor(ConsumptionColumnTitles()).size(), 4u);
    OrderTable records(ConsumptionColumnTitles());
    records.AppendRow({"P1", "-2.50", "消费", "2026-03-01 10:00:00", "下单"});
    TempDir dir;
    EXPECT_EQ(WriteTableExport(dir.File("r.csv"), records, {{1, kExportReceiverName}}).status,
              ExportResult::Status::kBadColumns);
}

// Weight, price and amount are number cells for both readers; the waybill, the receiver's phone
// and postcode keep their digits as text; the receiver's fields come apart and the company gets
// its title (its identifier when the list does not know it).
TEST(ExportWorkbook, NumbersAsNumbersDigitsAsTextAndTheReceiverApart) {
    OrderTable table;
    table.AppendRow({"1", "000123456789012345", "寄,1",
                     "张三,18888888888,广东省 深圳市 福田区 联合广场B座,010000", "衣服", "3",
                     "2.50", "yuantong", "2026-03-01 10:00:00", "下单成功"});
    table.AppendRow({"2", "YT2", "", "", "", "12kg", "", "mystery", "", ""});
    // Options are {columns, title mode, separator}. companyTitles maps a company identifier to its
    // title.
    ExportOptions options{
        {kColumnWaybill, kColumnWeight, kColumnPrice, kExportReceiverName, kExportReceiverPhone,
         kExportReceiverAddress, kExportReceiverZip, kColumnCompany, kExportCompanyTitle},
        kTitlesWritten,
        ""};
    options.companyTitles = {{"yuantong", "圆通速递"}};
    // The weight "3" and the price "2.50" become the numbers 3 and 2.5, while "12kg" stays text.
    // The receiver cell splits into four fields, with the postcode's leading zero kept. The
    // unknown "mystery" gets its identifier as the title.
    const SheetCells expected = {
        {"快递单号", "重量", "价格", "收件人", "收件电话", "收件地址", "收件邮编", "快递公司",
         "快递公司名称"},
        {"000123456789012345", "#3", "#2.5", "张三", "18888888888",
         "广东省 深圳市 福田区 联合广场B座", "010000", "yuantong", "圆通速递"},
        {"YT2", "12kg", "", "", "", "", "", "mystery", "mystery"},
    };
    TempDir dir;
    for (const char* name : {"n.xls", "n.xlsx"}) {
        const std::string path = dir.File(name);
        ASSERT_EQ(WriteTableExport(path, table, options).status, ExportResult::Status::kWritten);
        const bool xls = sheets::TableFileKindOf(path) == sheets::TableFileKind::kXls;
        std::vector<SheetCells> sheets =
            xls ? parcel::testing::ReadXlsWithFreexl(path, true) : ReadXlsxMarkingNumbers(path);
        ASSERT_EQ(sheets.size(), 1u) << name;
        EXPECT_EQ(sheets[0], expected) << name;
    }
    // Text files keep the cells as they stand, the receiver's fields apart there too.
    const std::string csv = dir.File("n.csv");
    ASSERT_EQ(WriteTableExport(csv, table, options).status, ExportResult::Status::kWritten);
    const std::string text = text::LocalToUtf8(ReadFileBytes(csv));
    // The CSV keeps "2.50" as written instead of the number form 2.5.
    EXPECT_NE(text.find("000123456789012345,3,2.50,张三,18888888888,广东省 深圳市 福田区 "
                        "联合广场B座,010000,yuantong,圆通速递\r\n"),
              std::string::npos)
        << text;
}

// The layout records of an .xls export: title cells white on green, 18 wide; rows 20 high;
// every cell in the text format.
TEST(ExportWorkbook, XlsLayout) {
    OrderTable table;
    FillOrders(table);
    TempDir dir;
    const std::string path = dir.File("layout.xls");
    ASSERT_EQ(WriteTableExport(path, table, {{1, 2, 3}, kTitlesWritten, ""}).status,
              ExportResult::Status::kWritten);
    using parcel::testing::Le16;
    using parcel::testing::Le32;
    std::vector<std::string> fonts, xfs;
    std::map<unsigned, unsigned> rowHeights;  // row -> twips
    std::map<std::pair<unsigned, unsigned>, unsigned> cellXf;
    std::vector<std::pair<unsigned, unsigned>> widths;  // first column, width
    // Records are sorted by type into the lists the checks read. Row heights are keyed by the row
    // at offset 0, with the height at offset 6. Each cell's format index is keyed by (row, column)
    // from offsets 0 and 2 and is read at offset 4.
    for (const auto& r : parcel::testing::ReadBiffRecords(path)) {
        if (r.type == 0x0031)
            fonts.push_back(r.data);
        else if (r.type == 0x00E0)
            xfs.push_back(r.data);
        else if (r.type == 0x0208)
            rowHeights[Le16(r.data, 0)] = Le16(r.data, 6);
        else if (r.type == 0x00FD || r.type == 0x0201)
            cellXf[{Le16(r.data, 0), Le16(r.data, 2)}] = Le16(r.data, 4);
        else if (r.type == 0x007D)
            widths.emplace_back(Le16(r.data, 0), Le16(r.data, 4));
    }
    // One title row and three data rows, each 400 twips, which is 20 points.
    ASSERT_EQ(rowHeights.size(), 4u);
    for (const auto& [row, twips] : rowHeights)
        EXPECT_EQ(twips, 400u) << row;
    // Widths count 1/256 of a character, so 18 × 256 means 18 characters, starting at the first
    // column.
    EXPECT_EQ(widths.front(), std::make_pair(0u, 18u * 256));
    auto fontOf = [&](unsigned xf) {
        unsigned index = Le16(xfs.at(xf), 0);
        // The font index comes from the cell's format. Any index above 4 maps to one less, so
        // index 5 reads the fifth stored font.
        return fonts.at(index > 4 ? index - 1 : index);
    };
    auto checkCell = [&](unsigned row, unsigned column, bool title) {
        const std::string& xf = xfs.at(cellXf.at({row, column}));
        EXPECT_EQ(Le16(xf, 2), 49u);    // "@"
        EXPECT_EQ(xf[6] & 0x77, 0x12);  // centred both ways
        const std::string font = fontOf(cellXf.at({row, column}));
        EXPECT_EQ(Le16(font, 0), 220u);             // 11 points
        EXPECT_EQ(Le16(font, 4), title ? 9u : 8u);  // white or black
        // The font name bytes from offset 14 must match exactly for both title and data cells.
        EXPECT_EQ(font.substr(14), std::string("\x04\x01\xAE\x5F\x6F\x8F\xC5\x96\xD1\x9E", 10));
        const std::uint32_t fill = Le32(xf, 14);
        // The fill pattern is the top six bits of the 32-bit word at offset 14: 1 for title cells
        // and 0 for all others.
        EXPECT_EQ(fill >> 26, title ? 1u : 0u);  // solid
        if (title) {
            EXPECT_EQ(Le16(xf, 18) & 0x7F, 17u);  // palette green 0x008000
        }
    };
    checkCell(0, 0, true);
    checkCell(0, 2, true);
    checkCell(1, 1, false);
    checkCell(3, 0, false);  // an empty cell keeps the format
}

// Texts longer than a BIFF record are split across records; the readers put them together.
TEST(ExportWorkbook, LongCellsSurviveTheRoundTrip) {
    std::string chinese;
    for (int i = 0; i < 5000; ++i)
        chinese += "中";
    OrderTable table;
    std::vector<TableRow> rows;
    for (int i = 0; i < 300; ++i)
        rows.push_back(TableRow{0, {"", "", "寄" + std::to_string(i) + std::string(i % 40, 'x')}});
    rows[7].cells[kColumnSender] = chinese;
    rows[150].cells[kColumnSender] = std::string(12000, 'a');
    rows[299].cells[kColumnSender] = "b" + chinese;
    table.AppendRows(std::move(rows));
    TempDir dir;
    for (const char* name : {"long.xls", "long.xlsx"}) {
        const std::string path = dir.File(name);
        ASSERT_EQ(WriteTableExport(path, table, {{2}, kTitlesNone, ""}).status,
                  ExportResult::Status::kWritten);
        const bool xls = sheets::TableFileKindOf(path) == sheets::TableFileKind::kXls;
        std::vector<SheetCells> sheets =
            xls ? parcel::testing::ReadXlsWithFreexl(path)
                : kelvari::testing::XlsxSheetTexts(kelvari::testing::ReadXlsxWithPython(path));
        ASSERT_EQ(sheets.size(), 1u);
        EXPECT_EQ(sheets[0], Expected(table, {2}, false)) << name;
        OrderTable again;
        EXPECT_EQ(ImportTableFile(again, path).rows, 300) << name;
        EXPECT_EQ(again.CellText(299, kColumnSender), "b" + chinese) << name;
    }
}

// Each .xls sheet holds at most 65536 rows including its title. 65540 rows give 65535 on the first
// sheet and the remaining 5 plus a title on the second. Smart titles repeat the title on each
// sheet.
TEST(ExportWorkbook, LongTablesGoOnToFurtherXlsSheets) {
    OrderTable table;
    std::vector<TableRow> rows;
    for (int i = 0; i < 65540; ++i)
        rows.push_back(TableRow{0, {std::to_string(i + 1), "YT" + std::to_string(i)}});
    table.AppendRows(std::move(rows));
    TempDir dir;
    const std::string path = dir.File("long.xls");
    ASSERT_EQ(WriteTableExport(path, table, {{1}, kTitlesSmart, ""}).status,
              ExportResult::Status::kWritten);
    auto sheets = parcel::testing::ReadXlsWithFreexl(path);
    ASSERT_EQ(sheets.size(), 2u);
    ASSERT_EQ(sheets[0].size(), 65536u);
    EXPECT_EQ(sheets[0][0][0], "快递单号");
    // Row 65535 of the first sheet is i = 65534, the last data row that fits.
    EXPECT_EQ(sheets[0][65535][0], "YT65534");
    ASSERT_EQ(sheets[1].size(), 6u);
    EXPECT_EQ(sheets[1][0][0], "快递单号");
    EXPECT_EQ(sheets[1][5][0], "YT65539");
    // Read back by the program: the first sheet.
    OrderTable again;
    // The importer reads only the first sheet, so its count equals that sheet's 65536 rows.
    EXPECT_EQ(ImportTableFile(again, path).rows, 65536);
}

// Asked to stop at the 11th row, by the guard's token or by the progress callback: the file
// holds the rows written before.
TEST(ExportOrderFile, StopsWithTheRowsWritten) {
    OrderTable table;
    std::vector<TableRow> rows;
    for (int i = 0; i < 5000; ++i)
        rows.push_back(TableRow{0, {std::to_string(i + 1), std::to_string(i)}});
    table.AppendRows(std::move(rows));
    TempDir dir;
    // Every file type is run twice: once stopped through the token and once through the callback.
    for (bool byToken : {true, false}) {
        for (const char* name : {"stop.txt", "stop.xls", "stop.xlsx"}) {
            SCOPED_TRACE(std::string(name) + (byToken ? " token" : " progress"));
            std::stop_source stop;
            int calls = 0;
            ExportResult result =
                ExportOrderFile(dir.File(name), table, {{1}, kTitlesNone, ""}, stop.get_token(),
                                [&](std::uint64_t, std::uint64_t) {
                                    if (++calls < 11)
                                        return true;
                                    if (!byToken)
                                        return false;
                                    stop.request_stop();
                                    return true;
                                });
            // The token is seen at the next row, the callback's refusal at this one.
            const int written = byToken ? 11 : 10;
            EXPECT_EQ(result.status, ExportResult::Status::kStopped);
            EXPECT_EQ(result.rows, written);
            OrderTable again;
            EXPECT_EQ(ImportTableFile(again, dir.File(name)).rows, written);
            // Row i holds to_string(i), so the last row read back holds written - 1.
            EXPECT_EQ(again.CellText(written - 1, kColumnSender), std::to_string(written - 1));
        }
    }
    // With no token and no callback, and the default title mode, all 5000 rows are written.
    ASSERT_EQ(ExportOrderFile(dir.File("all.csv"), table, {{1}}).status,
              ExportResult::Status::kWritten);
    OrderTable again;
    EXPECT_EQ(ImportTableFile(again, dir.File("all.csv")).rows, 5000);
}

// Page `page` of `pages`, `perPage` orders each: waybills YT<n> and prices n + 0.5 by the
// orders' place in the whole list.
api::OrderPage OrdersPage(int page, int pages, int perPage) {
    api::OrderPage out;
    for (int i = 0; i < perPage; ++i) {
        // n is the order's place in the whole list: page 2 with 2 per page gives n = 3 and 4.
        const int n = (page - 1) * perPage + i + 1;
        api::OrderRecord o;
        o.id = n;
        o.waybill = "YT" + std::to_string(n);
        o.company = "yto";
        o.receiver = "张三";
        o.receiverPhone = "18888888888";
        o.receiverAddress = "广东省 深圳市 福田区 联合广场B座";
        o.receiverZipcode = "010000";
        o.weight = 1;
        o.price = n + 0.5;
        out.data.push_back(std::move(o));
    }
    out.currentPage = page;
    out.perPage = perPage;
    // The page links are only tested for being empty: "p" and "n" are set only when a neighbouring
    // page exists.
    out.prevPageUrl = page > 1 ? "p" : "";
    out.nextPageUrl = page < pages ? "n" : "";
    return out;
}

// The service is captured by reference and must outlive the walk. The filters are copied into it.
PageWalk OrderPages(ParcelService& service, const OrderQuery& filters) {
    return
        [&service, filters](OrderTable& rows, std::stop_token stop, const PageProgress& progress) {
            return FetchEveryOrderPage(rows, service, filters, stop, progress);
        };
}

// "全部": every page of the last query with its filters, numbered as on screen, into the file;
// the table on screen (page 1) stays as it is.
TEST(ExportAllPages, WritesEveryPageOfTheQuery) {
    fake::FakeParcelService service;
    // Three pages of two orders each.
    service.onListParcels = [](const OrderQuery& q) {
        return Answer<api::OrderPage>(OrdersPage(q.page, 3, 2));
    };
    OrderQuery filters;
    filters.status = 1;
    filters.page = 2;  // the page on screen when the export starts: the walk starts at 1
    OrderTable shown;
    shown.AppendRow({"1", "YT1"});
    std::vector<std::pair<int, int>> progress;
    TempDir dir;
    const std::string path = dir.File("all.xlsx");
    // The arguments are the path, the table on screen, the page walk, the options, an empty stop
    // token and a progress callback receiving (pages so far, rows so far).
    const ExportResult result = ExportAllPages(
        path, shown, OrderPages(service, filters),
        {{kColumnNumber, kColumnWaybill, kColumnPrice, kExportReceiverZip}, kTitlesNone, ""}, {},
        [&](int pages, int rows) { progress.emplace_back(pages, rows); });
    ASSERT_EQ(result.status, ExportResult::Status::kWritten) << result.message;
    EXPECT_EQ(result.rows, 6);
    // Progress is reported after each page, with running totals.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 2}, {2, 4}, {3, 6}}));
    ASSERT_EQ(service.orderQueries.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(service.orderQueries[i].page, i + 1);
        EXPECT_EQ(service.orderQueries[i].status, 1);
    }
    // The expected rows are numbered 1 to 6 across the pages, the price n + 0.5 is a number cell,
    // and the postcode comes from the order's receiver postcode.
    SheetCells expected;
    for (int n = 1; n <= 6; ++n)
        expected.push_back(
            {std::to_string(n), "YT" + std::to_string(n), "#" + NumberText(n + 0.5), "010000"});
    const std::vector<SheetCells> sheets = ReadXlsxMarkingNumbers(path);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0], expected);
    EXPECT_EQ(shown.RowCount(), 1);
}

// A stop or a failure while the pages come writes no file at all; a path of another type asks
// for no page.
TEST(ExportAllPages, AStopOrAFailureWhileFetchingWritesNothing) {
    TempDir dir;
    const ExportOptions options{{kColumnWaybill, kColumnPrice}, kTitlesWritten, ""};
    OrderTable shown;
    std::stop_source stop;
    fake::FakeParcelService service;
    service.onListParcels = [&](const OrderQuery& q) {
        if (q.page == 2)
            stop.request_stop();  // the stop button, pressed while page 2 is asked for
        return Answer<api::OrderPage>(OrdersPage(q.page, 5, 2));
    };
    ExportResult result = ExportAllPages(dir.File("stopped.xls"), shown, OrderPages(service, {}),
                                         options, stop.get_token());
    EXPECT_EQ(result.status, ExportResult::Status::kCancelled);
    EXPECT_EQ(result.message, kExportCancelledMessage);
    // Only pages 1 and 2 are asked for. The stop requested during page 2 prevents page 3, and no
    // file is left behind.
    EXPECT_EQ(service.orderQueries.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(dir.File("stopped.xls")));

    fake::FakeParcelService failing;
    failing.onListParcels = [](const OrderQuery& q) {
        // The refusal of page 2 ends the export as failed, with the service's message passed
        // through.
        return q.page == 2 ? Answer<api::OrderPage>::Refused("服务器繁忙")
                           : Answer<api::OrderPage>(OrdersPage(q.page, 5, 2));
    };
    result = ExportAllPages(dir.File("failed.xlsx"), shown, OrderPages(failing, {}), options);
    EXPECT_EQ(result.status, ExportResult::Status::kFailed);
    EXPECT_EQ(result.message, "服务器繁忙");
    EXPECT_FALSE(std::filesystem::exists(dir.File("failed.xlsx")));

    fake::FakeParcelService unused;
    // The unsupported extension is refused before any page is asked for.
    EXPECT_EQ(ExportAllPages(dir.File("all.dat"), shown, OrderPages(unused, {}), options).status,
              ExportResult::Status::kUnsupported);
    EXPECT_TRUE(unused.orderQueries.empty());
}

// The consumption records page the same way; their amounts are numbers.
TEST(ExportAllPages, ConsumptionRecordsOfEveryPage) {
    fake::FakeParcelService service;
    // One charge record per page, with no next link after page 2.
    service.onListConsume = [](const RecordQuery& q) {
        const std::string n = std::to_string(q.page);
        api::RecordPage page;
        page.data = {{"P" + n, n + ".50", "下单", api::kRecordCharge, 0}};
        page.nextPageUrl = q.page < 2 ? "n" : "";
        return Answer<api::RecordPage>(page);
    };
    OrderTable shown(ConsumptionColumnTitles());
    TempDir dir;
    const std::string path = dir.File("records.xls");
    RecordQuery filters;
    filters.type = 2;
    const ExportResult result =
        ExportAllPages(path, shown,
                       [&](OrderTable& rows, std::stop_token stop, const PageProgress& progress) {
                           return FetchEveryRecordPage(rows, service, filters, stop, progress);
                       },
                       {{kConsumptionOrderNumber, kConsumptionMoney}, kTitlesNone, ""});
    ASSERT_EQ(result.status, ExportResult::Status::kWritten) << result.message;
    ASSERT_EQ(service.recordQueries.size(), 2u);
    // The type filter is still sent with the second page.
    EXPECT_EQ(service.recordQueries[1].type, 2);
    const std::vector<SheetCells> sheets = parcel::testing::ReadXlsWithFreexl(path, true);
    ASSERT_EQ(sheets.size(), 1u);
    // The charge amounts "1.50" and "2.50" become the negative numbers -1.5 and -2.5.
    EXPECT_EQ(sheets[0], (SheetCells{{"P1", "#-1.5"}, {"P2", "#-2.5"}}));
}

}  // namespace
}  // namespace kelvari::parcel
