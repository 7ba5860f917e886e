#pragma once
// Lines and fields of the text formats of the order table: TXT with a chosen separator, and
// CSV with "," and the usual double-quote rules.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvari::sheets {

// The next line of `text` from `pos`, without its "\n" or "\r\n"; `pos` moves past the line
// break. False at the end of the text.
bool NextLine(std::string_view text, std::size_t& pos, std::string_view& line);

// The line cut at every occurrence of the separator; an empty separator gives the whole line.
std::vector<std::string_view> SplitFields(std::string_view line, std::string_view separator);

// The next CSV record of `text` from `pos`. A field that starts with a double quote runs to the
// closing quote, may hold commas and line breaks, and writes a quote as two quotes; any other
// field is taken as it stands, so files without quotes read line by line at every comma. A
// quote left open up to the end of the text is not a quote: that line is read as it stands.
// `raw` is the text of the record without its final line break.
bool NextCsvRecord(std::string_view text, std::size_t& pos, std::vector<std::string>& fields,
                   std::string_view& raw);

// The field as written to a CSV file: quoted, with quotes doubled, when it holds a comma, a
// quote or a line break; otherwise as it is.
void AppendCsvField(std::string& out, std::string_view field);

// Text files are opened by spreadsheets, which run a cell starting with "=", "+", "-" or "@" as a
// formula. Such a cell is written after an apostrophe (a spreadsheet's mark for "text"); so is a
// cell that already starts with an apostrophe before one of them, so that reading removes
// exactly what writing added. FormulaGuard gives what to write before the cell ("" or "'"),
// UnguardedCell the cell as it was before it was written.
std::string_view FormulaGuard(std::string_view cell);
std::string_view UnguardedCell(std::string_view field);

}  // namespace kelvari::sheets
