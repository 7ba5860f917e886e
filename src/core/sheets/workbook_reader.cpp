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
    char buffer[400];
    // A spreadsheet keeps 15 significant digits; beyond them lie binary leftovers such as the
    // 4 of 0.30000000000000004.
    auto rounded =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    double shown = value;
    std::from_chars(buffer, rounded.ptr, shown);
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

WorkbookReadResult ReadFirstSheet(const std::string& path, TableFileKind kind, int columns,
                                  const SheetRowCallback& onRow, const ProgressCallback& progress) {
    if (kind == TableFileKind::kXls)
        return ReadXlsFirstSheet(path, columns, onRow, progress);
    if (kind == TableFileKind::kXlsx)
        return ReadXlsxFirstSheet(path, columns, onRow, progress);
    WorkbookReadResult result;
    result.message = "不是 Excel 工作簿";
    return result;
}

}  // namespace kelvari::sheets
