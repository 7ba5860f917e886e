#pragma once
// Reading the first sheet of an Excel workbook (.xls from its BIFF8 records, .xlsx from its zip
// parts) row by row, every cell as the text a person sees in it: numbers with all their digits and
// no exponent, dates as "yyyy-MM-dd" (with " HH:mm:ss" when they carry a time).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sheets/table_file.h"

namespace kelvari::sheets {

// One sheet row: its 0-based index and the texts of its first cells ("" for a missing cell).
// Returns false to stop reading.
using SheetRowCallback = std::function<bool(std::uint32_t row, std::vector<std::string>& cells)>;

struct WorkbookReadResult {
    bool ok = false;       // the file could be read (also when the reader was stopped)
    bool stopped = false;  // the row callback or the progress callback asked to stop
    std::string message;   // why it could not be read
};

// Reads the first sheet of an .xls or .xlsx file; rows come in sheet order, each with
// `columns` cells. Progress counts rows for .xls and bytes of the sheet part for .xlsx.
WorkbookReadResult ReadFirstSheet(const std::string& path, TableFileKind kind, int columns,
                                  const SheetRowCallback& onRow, const ProgressCallback& progress);

// How a number cell reads: rounded to the 15 significant digits a spreadsheet keeps, written
// in full without an exponent or a trailing ".0": 18888888888 -> "18888888888", 2.5 -> "2.5".
std::string SheetNumberText(double value);

// The text of a date serial (days since the workbook's epoch, the fraction being the time of
// day): "2024-03-05", "2024-03-05 14:30:00" or "14:30:00".
enum class SerialKind { kDate, kDateTime, kTime };
std::string SerialDateText(double serial, bool date1904, SerialKind kind);

// How a number cell with this format code reads: as a date, a date and time or a time of day,
// or (nullopt) as a number. The first section of the code decides; quoted texts, escaped
// characters and bracketed colours, locales and conditions do not count.
std::optional<SerialKind> SerialKindOfFormatCode(std::string_view code);

}  // namespace kelvari::sheets
