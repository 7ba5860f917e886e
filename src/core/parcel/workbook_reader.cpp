/*
 * Turns spreadsheet values into cell text and reads the first sheet of an xls workbook through
 * FreeXL, or hands an xlsx file to ReadXlsxFirstSheet. Each sheet row is padded or cut to the
 * requested column count and passed to the row callback. Progress is reported before every row and
 * once at the end, and a false from either callback stops the read with stopped set.
 */
#include "core/parcel/workbook_reader.h"

#include <freexl.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/parcel/xlsx_sheet_reader.h"

namespace kelvari::parcel {

std::string SheetNumberText(double value) {
    if (!std::isfinite(value))
        return "#NUM!";
    // Large enough for any finite double in fixed notation, which can run to over 300 digits.
    char buffer[400];
    // A spreadsheet keeps 15 significant digits; beyond them lie binary leftovers such as the
    // 4 of 0.30000000000000004.
    auto rounded =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    // Rounds to 15 significant digits first, so 0.1 + 0.2 comes back as 0.3 and is written "0.3".
    double shown = value;
    std::from_chars(buffer, rounded.ptr, shown);
    // Also catches -0.0, which fixed notation would write as "-0".
    if (shown == 0)
        return "0";
    auto done = std::to_chars(buffer, buffer + sizeof buffer, shown, std::chars_format::fixed);
    return std::string(buffer, done.ptr);
}

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(long long z, int& year, int& month, int& day) {
    // Moves the origin to 0000-03-01, so that each 400-year era of 146097 days ends with a leap
    // day and mp counts months from March.
    z += 719468;
    // Floors the era for negative day counts, since both sheet epochs lie before 1970.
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
    // Values that are not finite or lie outside 0..2958466 are shown as plain numbers.
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)
        return SheetNumberText(serial);
    long long days = static_cast<long long>(std::floor(serial));
    // Turns the day's fraction into whole seconds: 0.5 gives 43200, which is 12:00:00. A fraction
    // that rounds up to 86400 moves to the next day at 00:00:00.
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
        // In the 1900 system, serial 1 gives -25567 days, which is 1900-01-01, and serial 61 gives
        // -25508, which is 1900-03-01.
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

namespace {

class FreexlHandle {
public:
    ~FreexlHandle() {
        if (handle_)
            freexl_close(handle_);
    }
    // Lets freexl_open store the handle, which the destructor then closes.
    const void** out() { return &handle_; }
    const void* get() const { return handle_; }

private:
    const void* handle_ = nullptr;
};

std::string XlsCellText(const FreeXL_CellValue& value) {
    switch (value.type) {
        case FREEXL_CELL_INT:
            return std::to_string(value.value.int_value);
        case FREEXL_CELL_DOUBLE:
            return SheetNumberText(value.value.double_value);
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        // FreeXL gives date and time cells as text; a null text becomes an empty cell.
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
            return value.value.text_value ? std::string(value.value.text_value) : std::string();
        default:
            return {};
    }
}

WorkbookReadResult ReadXlsFirstSheet(const std::string& path, int columns,
                                     const SheetRowCallback& onRow,
                                     const ProgressCallback& progress) {
    WorkbookReadResult result;
    FreexlHandle handle;
    if (freexl_open(path.c_str(), handle.out()) != FREEXL_OK) {
        result.message = "不是可以读取的 Excel 97-2003 工作簿";
        return result;
    }
    unsigned int info = 0;
    // A workbook that FreeXL reports as password-protected is refused; if the query itself fails,
    // reading goes on.
    if (freexl_get_info(handle.get(), FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
        info == FREEXL_BIFF_OBFUSCATED) {
        result.message = "工作簿设有密码，无法读取";
        return result;
    }
    unsigned int sheets = 0;
    freexl_get_info(handle.get(), FREEXL_BIFF_SHEET_COUNT, &sheets);
    // Set before the sheet is opened, so a workbook whose first sheet is missing, cannot be
    // selected or cannot be measured reads as a success with no rows.
    result.ok = true;
    if (sheets == 0 || freexl_select_active_worksheet(handle.get(), 0) != FREEXL_OK)
        return result;
    unsigned int rows = 0;
    unsigned short sheetColumns = 0;
    if (freexl_worksheet_dimensions(handle.get(), &rows, &sheetColumns) != FREEXL_OK)
        return result;
    // Columns past the sheet's width stay empty, so each row passed on has `columns` cells.
    const int used = std::min<int>(columns, sheetColumns);
    std::vector<std::string> cells;
    for (unsigned int row = 0; row < rows; ++row) {
        if (!ReportProgress(progress, row, rows)) {
            result.stopped = true;
            return result;
        }
        cells.assign(columns, std::string());
        for (int column = 0; column < used; ++column) {
            FreeXL_CellValue value;
            // A cell that FreeXL cannot read stays empty.
            if (freexl_get_cell_value(handle.get(), row, static_cast<unsigned short>(column),
                                      &value) == FREEXL_OK)
                cells[column] = XlsCellText(value);
        }
        if (!onRow(row, cells)) {
            result.stopped = true;
            return result;
        }
    }
    // Reports completion; its answer is not used.
    ReportProgress(progress, rows, rows);
    return result;
}

}  // namespace

WorkbookReadResult ReadFirstSheet(const std::string& path, TableFileKind kind, int columns,
                                  const SheetRowCallback& onRow, const ProgressCallback& progress) {
    if (kind == TableFileKind::kXls)
        return ReadXlsFirstSheet(path, columns, onRow, progress);
    if (kind == TableFileKind::kXlsx)
        return ReadXlsxFirstSheet(path, columns, onRow, progress);
    // Any other kind fails with a message and ok false.
    WorkbookReadResult result;
    result.message = "不是 Excel 工作簿";
    return result;
}

}  // namespace kelvari::parcel
