#pragma once
// How the commands print what they read: rows as tab-separated lines, or JSON documents of one
// line each. Every command prints through these, so the same kind of row always looks the same.

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "core/parcel/order_history.h"
#include "core/parcel/order_table.h"

namespace kelvari::cli {

// One tab-separated row; tabs and line breaks inside a field become blanks.
void WriteTsvRow(std::ostream& out, std::span<const std::string> fields);
void WriteTsvRow(std::ostream& out, std::initializer_list<std::string_view> fields);

// One JSON document and a line break. Its keys come sorted; text that is no valid UTF-8 ends
// the command with an exception, as the service's answers and the files read are decoded first.
void WriteJsonLine(std::ostream& out, const nlohmann::json& document);
// The same with the keys in the order given, for rows of recognised input lines: a stray byte
// becomes U+FFFD rather than ending the run.
void WriteJsonLine(std::ostream& out, const nlohmann::ordered_json& document);

// A cell of a table row and the key it is printed under.
struct JsonCell {
    std::string_view key;
    int column;
};

// The columns of the order table and of the consumption table under their keys.
extern const JsonCell kOrderJsonCells[parcel::kOrderColumnCount];
extern const JsonCell kConsumptionJsonCells[parcel::kConsumptionColumnCount];

// A row as an object: "id" (the row's item, the service's id) when `withId`, and the cells.
nlohmann::json RowJson(const parcel::TableRow& row, std::span<const JsonCell> cells, bool withId);
// Up to `count` rows of the table from `first` (all of them by default), in table order.
nlohmann::json RowsJson(const parcel::OrderTable& table, std::span<const JsonCell> cells,
                        bool withId, int first = 0, int count = -1);

// One page of a listing: its number, whether earlier and later pages exist, and its rows under
// `key`.
nlohmann::json PageJson(int page, const parcel::PageResult& result, std::string_view key,
                        nlohmann::json rows);

}  // namespace kelvari::cli
