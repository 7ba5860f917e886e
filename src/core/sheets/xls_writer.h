#pragma once
// A compact writer of Excel 97-2003 workbooks (BIFF8 records in an OLE compound file): text,
// number and blank cells with fonts, solid fills, centring and wrapping, row heights, column widths
// and merged ranges; what the table exports and the import template need, nothing more.
//
//   XlsWorkbook book;                                   // font 0 is the default font
//   int style = book.AddStyle({.font = 0, .centred = true});
//   int sheet = book.AddSheet("Sheet1");
//   book.SetText(sheet, 0, 0, "快递单号", style);
//   std::string bytes = book.Save();

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvari::sheets {

class XlsWorkbook {
public:
    static constexpr int kMaxRows = 65536;
    static constexpr int kMaxColumns = 256;
    // The longest cell text, in UTF-16 units; longer texts are cut.
    static constexpr std::size_t kMaxTextUnits = 32767;

    struct Font {
        std::string name = "Arial";
        double points = 10;
        std::uint32_t rgb = 0x000000;  // written as the nearest colour of the standard palette
    };
    struct Style {
        int font = 0;
        bool centred = false;  // horizontally and vertically
        bool wrap = false;
        std::optional<std::uint32_t> fill;  // solid fill colour (RGB)
        bool text = true;                   // the "@" (text) number format
    };

    // The first font is the workbook's default; without a call it is Arial 10.
    XlsWorkbook();
    void SetDefaultFont(const Font& font) { fonts_[0] = font; }
    int AddFont(const Font& font);
    int AddStyle(const Style& style);
    int AddSheet(std::string name);

    // Row heights in points; column widths in characters (0 keeps the default width).
    void SetDefaultRowHeight(int sheet, double points);
    void SetColumns(int sheet, int first, int last, double width, int style);
    void SetRow(int sheet, int row, double points, int style = -1);
    // Cells outside the sheet's limits are ignored.
    void SetText(int sheet, int row, int column, std::string_view utf8, int style);
    // A NUMBER cell; give it a style without the text format so that it shows as a number.
    void SetNumber(int sheet, int row, int column, double value, int style);
    void SetBlank(int sheet, int row, int column, int style);
    void Merge(int sheet, int firstRow, int firstColumn, int lastRow, int lastColumn);

    // The bytes of the .xls file.
    std::string Save() const;

private:
    struct Cell {
        std::uint16_t column;
        std::uint16_t xf;
        // Index into the shared strings, or with kNumberBit into the numbers; kBlank for a
        // blank cell.
        std::uint32_t value;
    };
    struct Row {
        double points = 0;  // 0: the sheet's default height
        int style = -1;
        std::vector<Cell> cells;
    };
    struct Columns {
        int first, last;
        double width;
        int style;
    };
    struct Range {
        int firstRow, firstColumn, lastRow, lastColumn;
    };
    struct Sheet {
        std::string name;
        double defaultRowPoints = 0;
        std::vector<Columns> columns;
        std::vector<Row> rows;
        std::vector<Range> merges;
    };
    static constexpr std::uint32_t kBlank = 0xFFFFFFFF;
    static constexpr std::uint32_t kNumberBit = 0x80000000;

    Row* RowFor(int sheet, int row, int column);
    void PutCell(Row& row, Cell cell);
    std::uint16_t XfOf(int style) const;
    std::uint32_t StringIndex(std::string_view utf8);

    void WriteGlobals(std::string& out, std::vector<std::size_t>& sheetOffsetPatches) const;
    void WriteSharedStrings(std::string& out) const;
    void WriteSheet(std::string& out, const Sheet& sheet, bool first) const;

    std::vector<Font> fonts_;
    std::vector<Style> styles_;
    std::vector<Sheet> sheets_;
    std::vector<std::string> strings_;  // UTF-16LE, cut to the longest cell text
    std::vector<double> numbers_;
    std::unordered_map<std::string, std::uint32_t> stringIndex_;
    std::uint32_t stringUses_ = 0;
};

// Wraps one stream in an OLE compound file (version 3, 512-byte sectors), the container of
// .xls files. A stream shorter than 4096 bytes is padded with zeros up to that size.
std::string CompoundFileWithStream(std::u16string_view streamName, std::string stream);

}  // namespace kelvari::sheets
