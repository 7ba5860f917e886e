#pragma once
// Rows typed or pasted into the order table: the receiver lines of the entry box, appended when
// the order is placed, and text pasted from the clipboard.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/task_guard.h"
#include "core/parcel/order_import.h"
#include "core/parcel/order_table.h"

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

// Appends one row per non-empty line, from the last line to the first (so the rows of one entry
// come in reverse order), each numbered with the row count plus 1, the trimmed line in column
// 3. Window events are serviced before every line; the walk stops when the guard, which the
// caller has begun, no longer runs. Returns the number of rows added.
int AddReceiverLines(OrderTable& table, const ReceiverBatch& batch,
                     std::span<const std::string> lines, const app::TaskGuard& guard);

inline constexpr std::string_view kPasteStopCaption = "停止粘帖";

// Imports clipboard text as one job of the table (stop caption "停止粘帖"): the separator is
// the first of "|", "," and tab found anywhere in the text; each non-empty line becomes a row
// with fields 1 to 4 in columns 2 to 5, trimmed. Window events are serviced before every line.
ImportResult PasteRows(OrderTable& table, std::string_view clipboardText, app::TaskGuard& guard);

}  // namespace kelvari::parcel
