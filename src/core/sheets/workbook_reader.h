#pragma once
// Reading the first sheet of an Excel workbook (.xls from its BIFF8 records, .xlsx from its zip
// parts) row by row, every cell as the text a person sees in it: numbers with all their digits and
// no exponent, dates as "yyyy-MM-dd" (with " HH:mm:ss" when they carry a time).

#include <cstddef>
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
    bool ok = false;        // the file could be read (also when the reader was stopped)
    bool stopped = false;   // the row callback or the progress callback asked to stop
    bool tooLarge = false;  // refused for going beyond one of the SheetLimits
    std::string message;    // why it could not be read
};

// How much a workbook may make the reader hold, hand out or inflate. A small file can stand for
// far more than its size (one long string referenced by every cell, a zip part that inflates a
// thousandfold), so a file that goes beyond any of these is refused, with a message that names
// the bound, rather than read until memory runs out. Real order lists stay far below each.
struct SheetLimits {
    // The text of one cell handed out: the longest an Excel cell holds (32,767 UTF-16 units of up
    // to three bytes each), so that every table the program exports imports again. (The service
    // takes at most 240 bytes per field.)
    std::size_t cellBytes = 96u << 10;
    // Rows handed out, and the highest row number: the most rows an .xlsx sheet has.
    std::uint32_t rows = 1048576;
    // What the reader holds and hands out together: the shared strings it keeps and the cells
    // of every row handed out, each string counted with its own size and its bookkeeping.
    std::uint64_t textBytes = 256ull << 20;
    // Bytes inflated from one zip part of an .xlsx file, and from all of its parts: counted as
    // they are read, whatever sizes the archive announces.
    std::uint64_t partBytes = 1ull << 30;
    std::uint64_t archiveBytes = 2ull << 30;
    // One piece of an .xlsx part's markup (a tag, or a text between tags) held at once.
    std::size_t markupBytes = 16u << 20;
};

// Reads the first sheet of an .xls or .xlsx file; rows come in sheet order, each with
// `columns` cells. Progress counts rows for .xls and bytes of the sheet part for .xlsx.
WorkbookReadResult ReadFirstSheet(const std::string& path, TableFileKind kind, int columns,
                                  const SheetRowCallback& onRow, const ProgressCallback& progress,
                                  const SheetLimits& limits = {});

// Keeps count of what a read holds and hands out, against the SheetLimits; the messages of a
// refusal name the bound that was passed ("…超过…").
class SheetBudget {
public:
    explicit SheetBudget(const SheetLimits& limits) : limits_(limits) {}

    const SheetLimits& limits() const { return limits_; }

    // Counts a text the reader keeps, with the bookkeeping of its string; false once the texts
    // together go beyond the bound.
    bool Hold(std::uint64_t bytes);
    bool CellFits(std::size_t bytes) const { return bytes <= limits_.cellBytes; }
    // Counts a row about to be handed out (`row` is its 0-based sheet row) and its cells: the
    // refusal when the row lies beyond the bound, a cell is too long or the texts together go
    // beyond the bound.
    std::optional<WorkbookReadResult> TakeRow(std::uint64_t row,
                                              const std::vector<std::string>& cells);

    // Refusals; each fills the result (not ok, tooLarge, message) and returns it.
    WorkbookReadResult CellTooLong(std::uint64_t row) const;
    WorkbookReadResult TooManyRows() const;
    WorkbookReadResult TooMuchText() const;
    WorkbookReadResult TooMuchInflated(std::uint64_t bound) const;
    WorkbookReadResult MarkupTooLong() const;

private:
    SheetLimits limits_;
    std::uint64_t held_ = 0;
    std::uint64_t rows_ = 0;
};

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
