#pragma once
// Rows typed or pasted into the order table: the receiver lines of the entry box, appended when
// the order is placed, and text pasted from the clipboard.

#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/parcel/order_import.h"
#include "core/parcel/order_table.h"
#include "core/sheets/table_file.h"

namespace kelvari::parcel {

// What every row of one entry shares.
struct ReceiverBatch {
    std::string sender;   // column 2
    std::string goods;    // column 4
    std::string weight;   // column 5
    std::string company;  // column 7
};

// The lines of a multi-line text, split at "\n" (a "\r" before it goes with the break).
std::vector<std::string> SplitEntryLines(std::string_view text);

// The most rows a long entry or paste hands to the table at once: the view gets one
// notification per step rather than one per row.
inline constexpr std::size_t kEntryAppendStep = 1024;

// Appends one row per non-empty line, from the last line to the first (so the rows of one entry
// come in reverse order), each numbered with the row count plus 1, the trimmed line in column
// 3. Rows reach the table in steps of up to kEntryAppendStep. `progress` is told the lines
// looked at, the coming one included, before its row is made; the walk stops before a line when
// `stop` is requested or `progress` returns false, and the rows made so far stay. Returns the
// number of rows added.
int AddReceiverLines(OrderTable& table, const ReceiverBatch& batch,
                     std::span<const std::string> lines, std::stop_token stop = {},
                     const sheets::ProgressCallback& progress = {});

inline constexpr std::string_view kPasteStopCaption = "停止粘帖";

// Clipboard text into rows: the separator is the first of "|", "," and tab found anywhere in the
// text; each non-empty line becomes a row with fields 1 to 4 in columns 2 to 5, trimmed, in
// steps of up to kEntryAppendStep rows. `progress` counts bytes of the text, as the file import
// does; a stop request, or `progress` returning false, ends the paste with kStopped and the rows
// made so far stay. A window runs it as a job of the table under its guard (stop caption
// "停止粘帖") and reports kBusy itself when the guard refuses.
ImportResult PasteRows(OrderTable& table, std::string_view clipboardText, std::stop_token stop = {},
                       const sheets::ProgressCallback& progress = {});

}  // namespace kelvari::parcel
