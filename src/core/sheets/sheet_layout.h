#pragma once
// The look shared by the workbooks the program writes (table exports and the import template),
// for the .xls writer, the streaming .xlsx writer (xlsx_writer.h, table exports) and libxlsxwriter
// (the import template): every cell text in 微软雅黑 11, black, centred, rows 20 points high;
// title cells 18 characters wide, white on green. Cells hold text (the "@" format, so that digits
// stay as typed) except number cells, which have the general format.

#include <xlsxwriter.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/sheets/xls_writer.h"

namespace kelvari::sheets {

inline constexpr double kSheetRowPoints = 20;
inline constexpr double kTitleColumnWidth = 18;
inline constexpr std::string_view kSheetFontName = "微软雅黑";
inline constexpr double kSheetFontPoints = 11;
inline constexpr std::uint32_t kSheetFontColour = 0x000000;
inline constexpr std::uint32_t kTitleFill = 0x008000;
inline constexpr std::uint32_t kTitleFontColour = 0xFFFFFF;

// A cell holds at most 32767 characters (libxlsxwriter refuses longer texts); a longer text is
// cut there.
inline constexpr std::size_t kMaxCellCharacters = 32767;
std::string_view CutToCellLimit(std::string_view text);

struct XlsSheetStyles {
    int cell;
    int number;  // a number cell: the cell's look without the text format
    int title;
    int wrappedTitle;  // a title cell whose text wraps
};
XlsSheetStyles AddSheetStyles(XlsWorkbook& book);
// Row height, the cell style for every column, and the title width for the first `columns`.
void LayOutSheet(XlsWorkbook& book, int sheet, const XlsSheetStyles& styles, int columns,
                 bool titles);

struct XlsxSheetStyles {
    lxw_format* cell;
    lxw_format* title;
    lxw_format* wrappedTitle;
};
XlsxSheetStyles AddSheetStyles(lxw_workbook* book);
void LayOutSheet(lxw_worksheet* sheet, const XlsxSheetStyles& styles, int columns, bool titles);
// Writes a text cell (an empty text as a formatted blank), cut to the longest cell text.
void WriteXlsxText(lxw_worksheet* sheet, lxw_row_t row, int column, std::string_view text,
                   lxw_format* format);

// A temporary file for libxlsxwriter, which writes to a path of its own: once the workbook is
// complete it is moved to the target with an atomic replacement; removed in any case.
class XlsxScratchFile {
public:
    XlsxScratchFile();
    ~XlsxScratchFile();
    XlsxScratchFile(const XlsxScratchFile&) = delete;
    XlsxScratchFile& operator=(const XlsxScratchFile&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    bool MoveTo(const std::string& target);

private:
    std::string path_;
};

}  // namespace kelvari::sheets
