// The streaming .xlsx writer, read back by the program's reader and by an independent one
// (Python's zipfile and xml.etree): cell texts and types, the look, further sheets, and the
// target left alone until the workbook is complete.
#include "core/sheets/xlsx_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/sheets/workbook_reader.h"
#include "support/temp_dir.h"
#include "support/xlsx_python_reader.h"

namespace kelvari::sheets {
namespace {

using kelvari::testing::ReadFileBytes;
using kelvari::testing::ReadXlsxWithPython;
using kelvari::testing::TempDir;
using kelvari::testing::WriteFileBytes;

std::vector<std::vector<std::string>> ReadWithOurReader(const std::string& path, int columns) {
    std::vector<std::vector<std::string>> rows;
    WorkbookReadResult result =
        ReadFirstSheet(path, TableFileKind::kXlsx, columns,
                       [&](std::uint32_t row, std::vector<std::string>& cells) {
                           rows.resize(row + 1);
                           rows[row] = cells;
                           return true;
                       },
                       {});
    EXPECT_TRUE(result.ok) << result.message;
    return rows;
}

std::string Repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Texts a table really holds, and those that XML cannot carry as they are.
TEST(XlsxWriter, CellsComeBackAsWrittenToBothReaders) {
    const std::string tooLong = Repeat("中", 32767) + "尾";
    struct Cell {
        std::string written;
        std::string read;  // what both readers must find
    };
    const std::vector<Cell> texts = {
        {"a<b>&c \"q\" 'a'", "a<b>&c \"q\" 'a'"},
        {"000123", "000123"},
        {"773012345678901", "773012345678901"},
        {" 前后有空格 ", " 前后有空格 "},
        {"two\r\nlines\tand a tab", "two\r\nlines\tand a tab"},
        {std::string("nul\0bell\x07 esc\x1B", 14), std::string("nul\0bell\x07 esc\x1B", 14)},
        {"_x0041_ stays _x0041_", "_x0041_ stays _x0041_"},
        {"_x00 _xZZZZ_ _", "_x00 _xZZZZ_ _"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF", "\xEF\xBF\xBE\xEF\xBF\xBF"},  // U+FFFE U+FFFF
        {"bad \xFF\xC0 utf-8 \xE4\xB8",
         "bad \xEF\xBF\xBD\xEF\xBF\xBD utf-8 \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"emoji 😀 and 张三", "emoji 😀 and 张三"},
        {tooLong, Repeat("中", 32767)},
    };
    TempDir dir;
    const std::string path = dir.File("cells.xlsx");
    {
        XlsxWriter book(path);
        book.StartSheet(3, false);
        for (const Cell& cell : texts) {
            book.StartRow();
            book.Text(0, "x");
            book.Text(1, cell.written);
            book.Text(2, "y");
        }
        // A short row after the full ones: the cells it leaves out are empty, not the last row's.
        book.StartRow();
        book.Text(1, "");
        book.Number(2, 2.5);
        book.StartRow();
        book.Number(0, 18888888888.0);
        book.Number(1, -0.001);
        book.Number(2, std::numeric_limits<double>::quiet_NaN());
        ASSERT_TRUE(book.Finish()) << book.error();
    }

    const auto ours = ReadWithOurReader(path, 3);
    const nlohmann::json python = ReadXlsxWithPython(path);
    const auto theirs = kelvari::testing::XlsxSheetTexts(python);
    ASSERT_EQ(ours.size(), texts.size() + 2);
    ASSERT_EQ(theirs.size(), 1u);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(ours[i], (std::vector<std::string>{"x", texts[i].read, "y"})) << i;
        ASSERT_GT(theirs[0].size(), i);
        EXPECT_EQ(theirs[0][i], (std::vector<std::string>{"x", texts[i].read, "y"})) << i;
    }
    EXPECT_EQ(ours[texts.size()], (std::vector<std::string>{"", "", "2.5"}));
    EXPECT_EQ(ours[texts.size() + 1], (std::vector<std::string>{"18888888888", "-0.001", "#NUM!"}));

    // Texts are text cells and numbers number cells.
    std::map<std::pair<int, int>, std::string> types;
    for (const auto& cell : python["sheets"][0]["cells"])
        types[{cell[0].get<int>(), cell[1].get<int>()}] = cell[2].get<std::string>();
    const int last = static_cast<int>(texts.size());
    EXPECT_EQ(types.at({0, 1}), "inlineStr");
    EXPECT_EQ(types.at({1, 1}), "inlineStr");  // "000123" keeps its zeros as text
    EXPECT_EQ(types.at({last, 2}), "n");
    EXPECT_EQ(types.at({last + 1, 0}), "n");
    EXPECT_EQ(types.at({last + 1, 2}), "e");
    EXPECT_EQ(theirs[0][last + 1][0], "18888888888");
}

// Every cell in 微软雅黑 11, centred; titles white on green in columns 18 wide; rows 20 high.
TEST(XlsxWriter, HasTheLookOfTheProgramsWorkbooks) {
    TempDir dir;
    const std::string path = dir.File("look.xlsx");
    XlsxWriter book(path);
    book.StartSheet(2, true);
    book.StartRow(XlsxWriter::RowKind::kTitle);
    book.Text(0, "快递单号");
    book.Text(1, "");
    book.StartRow();
    book.Text(0, "YT1");
    book.Number(1, 3);
    ASSERT_TRUE(book.Finish()) << book.error();

    const nlohmann::json python = ReadXlsxWithPython(path);
    const auto& styles = python["styles"];
    const auto& sheet = python["sheets"][0];
    EXPECT_EQ(sheet["defaultRowHeight"], "20");
    EXPECT_EQ(sheet["rows"]["0"], "20");
    EXPECT_EQ(sheet["rows"]["1"], "20");
    ASSERT_EQ(sheet["cols"].size(), 2u);
    EXPECT_EQ(sheet["cols"][0], nlohmann::json::parse(R"([1, 2, "18.7109375", "1"])"));
    EXPECT_EQ(sheet["cols"][1][0], 3);
    EXPECT_EQ(sheet["cols"][1][1], 16384);
    EXPECT_EQ(sheet["cols"][1][3], "1");  // the cell look for the columns beyond, too

    std::map<std::pair<int, int>, nlohmann::json> styleOf;
    for (const auto& cell : sheet["cells"])
        styleOf[{cell[0].get<int>(), cell[1].get<int>()}] = styles.at(cell[3].get<int>());
    ASSERT_EQ(styleOf.size(), 4u);  // the empty title cell is there, with its look
    for (const auto& [where, style] : styleOf) {
        const bool title = where.first == 0;
        EXPECT_EQ(style["font"]["name"], "微软雅黑");
        EXPECT_EQ(style["font"]["sz"], "11");
        EXPECT_EQ(style["font"]["rgb"], title ? "FFFFFFFF" : "FF000000");
        EXPECT_EQ(style["fill"], title ? nlohmann::json("FF008000") : nlohmann::json());
        EXPECT_EQ(style["horizontal"], "center");
        EXPECT_EQ(style["vertical"], "center");
    }
    EXPECT_EQ((styleOf[{1, 0}]["numFmtId"]), "49");  // text cells in the text format
    EXPECT_EQ((styleOf[{1, 1}]["numFmtId"]), "0");   // numbers in the general one
    EXPECT_EQ(styles.at(std::stoi(sheet["cols"][0][3].get<std::string>()))["font"]["name"],
              "微软雅黑");
}

TEST(XlsxWriter, FurtherSheetsFollowTheFirst) {
    TempDir dir;
    const std::string path = dir.File("sheets.xlsx");
    XlsxWriter book(path);
    for (int s = 0; s < 3; ++s) {
        book.StartSheet(1, true);
        book.StartRow(XlsxWriter::RowKind::kTitle);
        book.Text(0, "快递单号");
        for (int r = 0; r < 2 + s; ++r) {
            book.StartRow();
            book.Text(0, "YT" + std::to_string(s) + "-" + std::to_string(r));
        }
        EXPECT_EQ(book.rowsInSheet(), 3u + s);
    }
    ASSERT_TRUE(book.Finish()) << book.error();
    const auto sheets = kelvari::testing::XlsxSheetTexts(ReadXlsxWithPython(path));
    ASSERT_EQ(sheets.size(), 3u);
    EXPECT_EQ(sheets[2].size(), 5u);
    EXPECT_EQ(sheets[2][4][0], "YT2-3");
    const auto first = ReadWithOurReader(path, 1);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[2][0], "YT0-1");
}

// Cells must come in rising column order; one that does not is left out, not written twice.
TEST(XlsxWriter, LeavesOutCellsOutOfOrder) {
    TempDir dir;
    const std::string path = dir.File("order.xlsx");
    XlsxWriter book(path);
    book.StartSheet(3, false);
    book.StartRow();
    book.Text(1, "b");
    book.Text(1, "again");
    book.Text(0, "a");
    book.Text(2, "c");
    ASSERT_TRUE(book.Finish()) << book.error();
    EXPECT_EQ(ReadWithOurReader(path, 3)[0], (std::vector<std::string>{"", "b", "c"}));
}

// The target changes only when the whole workbook is there, and no scratch file stays behind.
TEST(XlsxWriter, ReplacesTheTargetOnlyWhenFinished) {
    TempDir dir;
    const std::string path = dir.File("orders.xlsx");
    WriteFileBytes(path, "old contents");
    {
        XlsxWriter book(path);
        book.StartSheet(1, false);
        book.StartRow();
        book.Text(0, "never finished");
    }
    EXPECT_EQ(ReadFileBytes(path), "old contents");
    {
        XlsxWriter book(path);
        book.StartSheet(1, false);
        book.StartRow();
        book.Text(0, "new");
        ASSERT_TRUE(book.Finish());
    }
    EXPECT_EQ(ReadWithOurReader(path, 1)[0][0], "new");
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++files;
        EXPECT_EQ(entry.path().filename(), "orders.xlsx");
    }
    EXPECT_EQ(files, 1);

    XlsxWriter nowhere(dir.File("missing/folder/orders.xlsx"));
    EXPECT_FALSE(nowhere.ok());
    EXPECT_FALSE(nowhere.error().empty());
    nowhere.StartSheet(1, false);
    nowhere.StartRow();
    nowhere.Text(0, "x");
    EXPECT_FALSE(nowhere.Finish());
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
}

}  // namespace
}  // namespace kelvari::sheets
