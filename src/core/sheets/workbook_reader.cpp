/*
 * Turns numeric cell values into the text a spreadsheet shows, enforces the SheetLimits through
 * SheetBudget, and dispatches ReadFirstSheet to the .xls or .xlsx reader. SheetNumberText rounds
 * to 15 significant digits and prints in fixed notation; SerialDateText splits a serial into whole
 * days and rounded seconds; SerialKindOfFormatCode scans a format code to choose date, date-time
 * or time. One SheetBudget keeps held_ across its Hold and TakeRow calls, so kept strings and
 * handed-out cells share the textBytes bound, and every refusal comes back with tooLarge set.
 */
#include "core/sheets/workbook_reader.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/sheets/xls_reader.h"
#include "core/sheets/xlsx_sheet_reader.h"

namespace kelvari::sheets {

std::string SheetNumberText(double value) {
    if (!std::isfinite(value))
        return "#NUM!";
    // Fixed notation of the largest doubles runs past 300 digits, hence the size.
    char buffer[400];
    // A spreadsheet keeps 15 significant digits; beyond them lie binary leftovers such as the
    // 4 of 0.30000000000000004.
    auto rounded =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    double shown = value;
    // Reading the rounded text back makes the fixed print below give the shortest form of the
    // rounded value: 0.30000000000000004 prints "0.3", 1e20 prints all 21 digits.
    std::from_chars(buffer, rounded.ptr, shown);
    // -0.0 compares equal to 0, so it is never shown as "-0".
    if (shown == 0)
        return "0";
    auto done = std::to_chars(buffer, buffer + sizeof buffer, shown, std::chars_format::fixed);
    return std::string(buffer, done.ptr);
}

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(long long z, int& year, int& month, int& day) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

std::string SerialDateText(double serial, bool date1904, SerialKind kind) {
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)
        return SheetNumberText(serial);
    long long days = static_cast<long long>(std::floor(serial));
    long long seconds = std::llround((serial - static_cast<double>(days)) * 86400.0);
    // Rounding can reach a full day: a fraction of 0.9999999 becomes 00:00:00 of the next day.
    if (seconds >= 86400) {
        ++days;
        seconds -= 86400;
    }
    char text[64];
    int year = 0, month = 0, day = 0;
    if (!date1904 && days == 60) {
        // The day the 1900 date system counts although it never was.
        year = 1900, month = 2, day = 29;
    } else {
        // Days from 1970-01-01 to the epoch: 1899-12-31 (day 1 is 1900-01-01; after the
        // phantom 29 February one day less) or 1904-01-01.
        const long long epoch = date1904 ? -24107 : (days > 60 ? -25569 : -25568);
        // Serial 1 gives -25568 + 1 = -25567, 1900-01-01; serial 61 gives -25569 + 61 = -25508,
        // 1900-03-01.
        CivilFromDays(epoch + days, year, month, day);
    }
    const int hour = static_cast<int>(seconds / 3600);
    const int minute = static_cast<int>(seconds / 60 % 60);
    const int second = static_cast<int>(seconds % 60);
    switch (kind) {
        case SerialKind::kDate:
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
            break;
        case SerialKind::kDateTime:
            std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day,
                          hour, minute, second);
            break;
        case SerialKind::kTime:
            std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
            break;
    }
    return text;
}

std::optional<SerialKind> SerialKindOfFormatCode(std::string_view code) {
    bool date = false;
    bool time = false;
    bool month = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        if (c == ';')
            break;  // the first section decides
        if (c == '"') {
            std::size_t close = code.find('"', i + 1);
            if (close == std::string_view::npos)
                break;
            // An unclosed quote ends the scan, keeping what was seen before it.
            i = close;
            continue;
        }
        if (c == '\\' || c == '_' || c == '*') {
            ++i;  // the next character is a literal or a padding
            continue;
        }
        if (c == '[') {
            std::size_t close = code.find(']', i + 1);
            if (close == std::string_view::npos)
                break;
            std::string_view inside = code.substr(i + 1, close - i - 1);
            // Elapsed time ([h], [mm], [ss]) is time; colours, locales and conditions are not.
            if (!inside.empty() && std::strchr("hHmMsS", inside[0]) &&
                inside.find_first_not_of(inside[0]) == std::string_view::npos)
                time = true;
            i = close;
            continue;
        }
        switch (c) {
            case 'y':
            case 'Y':
            case 'd':
            case 'D':
                date = true;
                break;
            case 'h':
            case 'H':
            case 's':
            case 'S':
                time = true;
                break;
            // 'm' is a month only when no h or s appears: "mm:ss" reads as kTime, "yyyy-mm-dd" as
            // kDate, "General" as a number.
            case 'm':
            case 'M':
                month = true;
                break;
            default:
                break;
        }
    }
    if (date && time)
        return SerialKind::kDateTime;
    if (date || (month && !time))
        return SerialKind::kDate;
    if (time)
        return SerialKind::kTime;
    return std::nullopt;
}

namespace {

// A bound as a person reads it: "256 MB", "96 KB", or "1000 字节" off the multiples of a KB.
std::string BoundText(std::uint64_t bytes) {
    // 256 << 20 prints "256 MB", 96 << 10 "96 KB", 1000 falls through to bytes.
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0)
        return std::to_string(bytes >> 20) + " MB";
    if (bytes >= (1u << 10) && bytes % (1u << 10) == 0)
        return std::to_string(bytes >> 10) + " KB";
    return std::to_string(bytes) + " 字节";
}

WorkbookReadResult Refusal(std::string message) {
    WorkbookReadResult result;
    // ok stays false, so a refusal is also a failed read.
    result.tooLarge = true;
    result.message = std::move(message);
    return result;
}

}  // namespace

bool SheetBudget::Hold(std::uint64_t bytes) {
    // Each kept string also costs sizeof(std::string) of bookkeeping.
    held_ += bytes + sizeof(std::string);
    return held_ <= limits_.textBytes;
}

std::optional<WorkbookReadResult> SheetBudget::TakeRow(std::uint64_t row,
                                                       const std::vector<std::string>& cells) {
    // The row index and the running count both meet the bound; ++rows_ only runs once the index
    // has passed.
    if (row >= limits_.rows || ++rows_ > limits_.rows)
        return TooManyRows();
    std::uint64_t bytes = 0;
    for (const std::string& cell : cells) {
        // A too-long cell is refused before any of the row's bytes are added to held_.
        if (!CellFits(cell.size()))
            return CellTooLong(row);
        bytes += cell.size() + sizeof(std::string);
    }
    held_ += bytes;
    if (held_ > limits_.textBytes)
        return TooMuchText();
    return std::nullopt;
}

WorkbookReadResult SheetBudget::CellTooLong(std::uint64_t row) const {
    // Shown as row + 1, the way a spreadsheet numbers rows.
    return Refusal("第 " + std::to_string(row + 1) + " 行的单元格超过 " +
                   BoundText(limits_.cellBytes) + "，无法导入");
}

WorkbookReadResult SheetBudget::TooManyRows() const {
    return Refusal("工作表超过 " + std::to_string(limits_.rows) + " 行，无法导入");
}

WorkbookReadResult SheetBudget::TooMuchText() const {
    return Refusal("工作簿的文字超过 " + BoundText(limits_.textBytes) + "，无法导入");
}

// The bound comes from the caller, which knows whether one part or the whole archive went over.
WorkbookReadResult SheetBudget::TooMuchInflated(std::uint64_t bound) const {
    return Refusal("工作簿解压后超过 " + BoundText(bound) + "，无法导入");
}

WorkbookReadResult SheetBudget::MarkupTooLong() const {
    return Refusal("工作簿中有一段内容超过 " + BoundText(limits_.markupBytes) + "，无法导入");
}

WorkbookReadResult ReadFirstSheet(const std::string& path, TableFileKind kind, int columns,
                                  const SheetRowCallback& onRow, const ProgressCallback& progress,
                                  const SheetLimits& limits) {
    if (kind == TableFileKind::kXls)
        return ReadXlsFirstSheet(path, columns, onRow, progress, limits);
    if (kind == TableFileKind::kXlsx)
        return ReadXlsxFirstSheet(path, columns, onRow, progress, limits);
    // Text, CSV and other kinds come back not ok, with a message but no tooLarge.
    WorkbookReadResult result;
    result.message = "不是 Excel 工作簿";
    return result;
}

}  // namespace kelvari::sheets
