/*
 * Applies the shared sheet look to two writers, XlsWorkbook through style indices and
 * libxlsxwriter through format pointers, and supplies the cell length cut and a scratch file for
 * libxlsxwriter. For either writer AddSheetStyles runs first and its result goes to LayOutSheet,
 * whose column settings use the cell style. WriteXlsxText routes every text through
 * CutToCellLimit. XlsxScratchFile reserves a unique temporary path for libxlsxwriter to write to;
 * MoveTo copies the bytes to the target and the destructor unlinks the scratch file.
 */
#include "core/sheets/sheet_layout.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/platform/files.h"

namespace kelvari::sheets {

XlsSheetStyles AddSheetStyles(XlsWorkbook& book) {
    const std::string font(kSheetFontName);
    book.SetDefaultFont({font, kSheetFontPoints, kSheetFontColour});
    // The cell and number styles name font 0, the title styles the white font added here.
    const int white = book.AddFont({font, kSheetFontPoints, kTitleFontColour});
    XlsSheetStyles styles;
    styles.cell = book.AddStyle({.font = 0, .centred = true});
    styles.number = book.AddStyle({.font = 0, .centred = true, .text = false});
    styles.title = book.AddStyle({.font = white, .centred = true, .fill = kTitleFill});
    styles.wrappedTitle =
        book.AddStyle({.font = white, .centred = true, .wrap = true, .fill = kTitleFill});
    return styles;
}

void LayOutSheet(XlsWorkbook& book, int sheet, const XlsSheetStyles& styles, int columns,
                 bool titles) {
    book.SetDefaultRowHeight(sheet, kSheetRowPoints);
    book.SetColumns(sheet, 0, columns - 1, titles ? kTitleColumnWidth : 0, styles.cell);
    // The second range runs to the last column, so every column of the sheet carries the cell
    // style.
    book.SetColumns(sheet, columns, XlsWorkbook::kMaxColumns - 1, 0, styles.cell);
}

namespace {

// Every format gets the "@" text format; the .xlsx styles have no number style.
lxw_format* SheetFormat(lxw_workbook* book, bool title, bool wrap) {
    lxw_format* format = workbook_add_format(book);
    const std::string font(kSheetFontName);
    format_set_font_name(format, font.c_str());
    format_set_font_size(format, kSheetFontPoints);
    format_set_font_color(format, title ? kTitleFontColour : kSheetFontColour);
    // Horizontal and vertical centring are separate calls.
    format_set_align(format, LXW_ALIGN_CENTER);
    format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
    format_set_num_format(format, "@");
    if (title) {
        format_set_pattern(format, LXW_PATTERN_SOLID);
        format_set_bg_color(format, kTitleFill);
    }
    if (wrap)
        format_set_text_wrap(format);
    return format;
}

}  // namespace

std::string_view CutToCellLimit(std::string_view text) {
    // Texts shorter in bytes than the limit in characters need no count.
    if (text.size() <= kMaxCellCharacters)
        return text;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so only lead bytes are counted
        // and the cut falls before the lead byte of the 32768th character, never inside one. 40000
        // bytes of two-byte characters are 20000 characters and pass whole.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 &&
            ++characters > kMaxCellCharacters)
            return text.substr(0, i);
    }
    return text;
}

XlsxSheetStyles AddSheetStyles(lxw_workbook* book) {
    return {SheetFormat(book, false, false), SheetFormat(book, true, false),
            SheetFormat(book, true, true)};
}

void LayOutSheet(lxw_worksheet* sheet, const XlsxSheetStyles& styles, int columns, bool titles) {
    // LXW_FALSE leaves unused rows visible.
    worksheet_set_default_row(sheet, kSheetRowPoints, LXW_FALSE);
    worksheet_set_column(sheet, 0, columns - 1, titles ? kTitleColumnWidth : LXW_DEF_COL_WIDTH,
                         styles.cell);
    worksheet_set_column(sheet, columns, LXW_COL_MAX - 1, LXW_DEF_COL_WIDTH, styles.cell);
}

void WriteXlsxText(lxw_worksheet* sheet, lxw_row_t row, int column, std::string_view text,
                   lxw_format* format) {
    const auto col = static_cast<lxw_col_t>(column);
    if (text.empty()) {
        // An empty text still gets the format, as a blank cell.
        worksheet_write_blank(sheet, row, col, format);
        return;
    }
    // The copy supplies the terminating null that a string_view lacks for c_str.
    const std::string cell(CutToCellLimit(text));
    worksheet_write_string(sheet, row, col, cell.c_str(), format);
}

XlsxScratchFile::XlsxScratchFile() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    // On any failure path_ stays empty and ok() is false.
    if (error)
        return;
    std::string pattern = (folder / "kelvari-XXXXXX.xlsx").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // The suffix length 5 covers ".xlsx", so mkstemps replaces the six X before it and creates the
    // file; the descriptor is closed because libxlsxwriter opens the file by path.
    int fd = ::mkstemps(name.data(), 5);
    if (fd < 0)
        return;
    ::close(fd);
    path_ = name.data();
}

XlsxScratchFile::~XlsxScratchFile() {
    // MoveTo copies rather than renames, so the scratch file is removed here whether or not the
    // move succeeded.
    if (!path_.empty())
        ::unlink(path_.c_str());
}

bool XlsxScratchFile::MoveTo(const std::string& target) {
    // The whole workbook is read into memory; false when reading or writing fails.
    std::optional<std::string> bytes = platform::ReadWholeFile(path_);
    return bytes && platform::WriteFileAtomically(target, *bytes);
}

}  // namespace kelvari::sheets
