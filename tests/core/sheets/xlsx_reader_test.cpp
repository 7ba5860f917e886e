// The .xlsx reader's sheet scanner on the forms other writers use for cell attributes and texts,
// and on a long text that the scanner receives in more than one piece of inflated input.
#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <utility>
#include <vector>

#include "core/sheets/workbook_reader.h"
#include "support/temp_dir.h"

namespace kelvari::sheets {
namespace {

using kelvari::testing::TempDir;

// Writes a four-part archive in which the root relationships lead to the workbook, whose
// relationships lead to the single sheet, so the reader finds the sheet through that chain; the
// caller supplies only the rows inside sheetData.
void WriteSheet(const std::string& path, const std::string& sheetData) {
    const std::vector<std::pair<std::string, std::string>> parts = {
        {"_rels/.rels",
         "<Relationships><Relationship Id=\"r1\" Type=\"http://x/officeDocument\" "
         "Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<workbook><sheets><sheet name=\"S\" r:id=\"r1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships><Relationship Id=\"r1\" Type=\"http://x/worksheet\" "
         "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet><sheetData>" + sheetData + "</sheetData></worksheet>"},
    };
    int error = 0;
    // ZIP_TRUNCATE lets each case overwrite the same path, since the attribute test writes every
    // case to one file name in turn.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, content] : parts) {
        // With a free flag of 0, libzip keeps pointing at content and reads it only in zip_close,
        // so every string in parts must still be alive at that point, which it is because parts
        // lives until the function ends.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
    }
    // The archive is only written to disk here, so a nonzero result means the file on disk is
    // incomplete.
    ASSERT_EQ(zip_close(archive), 0);
}

// Returns the rows indexed by the zero-based row number the reader passes in; a row the callback
// never receives stays an empty vector.
std::vector<std::vector<std::string>> ReadRows(const std::string& path, int columns) {
    std::vector<std::vector<std::string>> rows;
    WorkbookReadResult result =
        ReadFirstSheet(path, TableFileKind::kXlsx, columns,
                       [&](std::uint32_t row, std::vector<std::string>& cells) {
                           // Growing to row + 1 rather than appending keeps each row at its own
                           // index: row 3000 gives 3001 entries.
                           rows.resize(row + 1);
                           rows[row] = std::move(cells);  // a caller may take the texts
                           return true;
                       },
                       {});
    EXPECT_TRUE(result.ok) << result.message;
    return rows;
}

TEST(XlsxReader, CellAttributesInTheFormsWritersUse) {
    struct Case {
        const char* cell;
        std::vector<std::string> row;
    };
    const Case cases[] = {
        {"<c r='B1' t='inlineStr'><is><t>single quotes</t></is></c>", {"", "single quotes"}},
        {"<c r = \"B1\" t = \"str\"><v>blanks around =</v></c>", {"", "blanks around ="}},
        {"<c x:r=\"C1\" x:t=\"inlineStr\"><is><t>prefixed</t></is></c>", {"", "", "prefixed"}},
        {"<c r=\"&#66;1\" t=\"inlineStr\"><is><t>entity in the reference</t></is></c>",
         {"", "entity in the reference"}},
        {"<c r=\"A1\" s=\" 0\" t=\"n\"><v>2.50</v></c>", {"2.5"}},
        {"<c r=\"A1\" t=\"inlineStr\"><is><r><t>rich </t></r><r><rPr/><t>runs</t></r>"
         "<rPh><t>phonetic</t></rPh></is></c>",
         {"rich runs"}},
        {"<c r=\"A1\" t=\"inlineStr\"><is><t>a_x000D_b &amp; _x005F_x0041_</t></is></c>",
         {"a\rb & _x0041_"}},
        {"<c r=\"A1\" t=\"inlineStr\"><is><t><![CDATA[<cdata> & _]]></t></is></c>",
         {"<cdata> & _"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.File("case.xlsx");
        // Row r="1" must come back at index 0, which the size check of 1 below confirms.
        WriteSheet(path, std::string("<row r=\"1\">") + c.cell + "</row>");
        std::vector<std::string> expected = c.row;
        // The reader always hands over exactly as many cells as the number of columns asked for,
        // so shorter expected rows are padded with empty texts to 3.
        expected.resize(3);
        const auto rows = ReadRows(path, 3);
        ASSERT_EQ(rows.size(), 1u) << c.cell;
        EXPECT_EQ(rows[0], expected) << c.cell;
    }
}

// Texts the callback takes away, rows shorter than the one before, and a long text that arrives
// in more than one piece of inflated input.
TEST(XlsxReader, RowsKeepNothingOfTheRowBefore) {
    std::string data;
    // Each of the 3000 rows holds a 100-character text and a number, enough inflated XML that the
    // scanner has to work across more than one piece of input.
    for (int r = 1; r <= 3000; ++r)
        data += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) +
                "\" t=\"inlineStr\"><is><t>" + std::string(100, 'a') + "</t></is></c><c r=\"B" +
                std::to_string(r) + "\"><v>" + std::to_string(r) + "</v></c></row>";
    // The three-byte UTF-8 character comes after 90000 single-byte ones, so it lies deep inside
    // the long text.
    const std::string longText = std::string(90000, 'x') + "中";
    data +=
        "<row r=\"3001\"><c r=\"B3001\" t=\"inlineStr\"><is><t>" + longText + "</t></is></c></row>";
    TempDir dir;
    const std::string path = dir.File("rows.xlsx");
    WriteSheet(path, data);
    const auto rows = ReadRows(path, 2);
    ASSERT_EQ(rows.size(), 3001u);
    EXPECT_EQ(rows[2999], (std::vector<std::string>{std::string(100, 'a'), "3000"}));
    // Row 3001 has only a B cell, so A must come back empty rather than holding row 3000's text,
    // which the callback has moved away.
    EXPECT_EQ(rows[3000], (std::vector<std::string>{"", longText}));
}

}  // namespace
}  // namespace kelvari::sheets
