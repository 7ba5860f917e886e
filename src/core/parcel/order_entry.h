#pragma once
// Rows typed or pasted into the order table: the receiver lines of the entry box, appended when
// the order is placed, and text pasted from the clipboard, which holds either rows in the
// table's own layout or receiver lines.

#include <optional>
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

// Where pasted table rows split into cells: at tabs when every non-empty line holds one (cells
// copied from a spreadsheet, whose texts may hold commas), else at the first of "|", "," and
// tab found anywhere in the text; "" when none occurs (each line is one cell).
std::string_view PasteSeparator(std::string_view clipboardText);

// Clipboard text as rows in the table's own layout: each non-empty line split at
// PasteSeparator, fields 1 to 4 into columns 2 to 5, trimmed (the import template's notice and
// header rows copied with the rows are left out), in steps of up to
// kEntryAppendStep rows. `progress` counts bytes of the text, as the file import does; a stop
// request, or `progress` returning false, ends the paste with kStopped and the rows made so far
// stay.
ImportResult PasteRows(OrderTable& table, std::string_view clipboardText, std::stop_token stop = {},
                       const sheets::ProgressCallback& progress = {});

// What a paste holds: rows in the table's own layout (an import file's lines, cells copied from
// the import template or from the table), or receivers copied from chats and shop platforms.
// Or, when its first line is a header, rows of a platform's order export read by their columns.
enum class PasteKind { kTableRows, kReceivers, kMappedRows };

// The separator of a paste whose first non-empty line is a header (import_columns.h), split at
// PasteSeparator; nullopt for any other paste (the import template's header is none).
std::optional<std::string_view> PastedHeaderSeparator(std::string_view clipboardText);

// Decides for the whole paste, from all its lines (the .cpp says how). A stop request ends the
// reading early with kTableRows; the caller looks at its token.
PasteKind ReadPasteKind(std::string_view clipboardText, std::stop_token stop = {});

struct PasteResult {
    PasteKind kind = PasteKind::kTableRows;
    ImportResult import;
};

// The table's paste command: a paste whose first line is a header is read by its columns as a
// file with a header is (ImportTextLines with `mapped`: the mapping and the form's defaults).
// Else ReadPasteKind, then table rows as PasteRows makes them, or
// receiver lines as the order button adds typed ones (AddReceiverLines with `receivers`: the
// chosen sender; goods, weight and company are left to the form at the press). Receivers
// without a chosen sender (`receivers` nullopt) add nothing: the window asks for one
// (MissingSender). A stop request ends the paste with kStopped and the rows made so far stay.
// A window runs it as a job of the table under its guard (stop caption "停止粘帖") and starts
// nothing when the guard refuses.
PasteResult PasteText(OrderTable& table, std::string_view clipboardText,
                      const std::optional<ReceiverBatch>& receivers, std::stop_token stop = {},
                      const ImportOptions& mapped = {});

}  // namespace kelvari::parcel
