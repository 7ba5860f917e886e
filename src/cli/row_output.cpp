/*
 * Formats command output in two ways: tab-separated rows whose fields cannot break the row, and
 * JSON documents written as one line each. The table helpers map order and consumption table cells
 * to JSON keys through the JsonCell arrays. They build one object per row, an array of such rows,
 * and a page object with its navigation flags around them.
 */
#include "cli/row_output.h"

namespace kelvari::cli {
namespace {

// Each tab, CR or LF becomes a space, so "a\tb\nc" prints as "a b c" and the row keeps its field
// count and stays on one line.
void WriteTsvField(std::ostream& out, std::string_view field) {
    for (char c : field)
        out << (c == '\t' || c == '\r' || c == '\n' ? ' ' : c);
}

}  // namespace

void WriteTsvRow(std::ostream& out, std::span<const std::string> fields) {
    bool first = true;
    for (const std::string& field : fields) {
        if (!first)
            out << '\t';
        first = false;
        WriteTsvField(out, field);
    }
    out << '\n';
}

void WriteTsvRow(std::ostream& out, std::initializer_list<std::string_view> fields) {
    bool first = true;
    for (std::string_view field : fields) {
        if (!first)
            out << '\t';
        first = false;
        WriteTsvField(out, field);
    }
    out << '\n';
}

void WriteJsonLine(std::ostream& out, const nlohmann::json& document) {
    out << document.dump() << '\n';
}

void WriteJsonLine(std::ostream& out, const nlohmann::ordered_json& document) {
    // An indent of -1 gives a single line, and the replace handler writes U+FFFD for invalid UTF-8
    // instead of throwing.
    out << document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

const JsonCell kOrderJsonCells[parcel::kOrderColumnCount] = {
    {"number", parcel::kColumnNumber},  {"waybill", parcel::kColumnWaybill},
    {"sender", parcel::kColumnSender},  {"receiver", parcel::kColumnReceiver},
    {"goods", parcel::kColumnGoods},    {"weight", parcel::kColumnWeight},
    {"price", parcel::kColumnPrice},    {"company", parcel::kColumnCompany},
    {"time", parcel::kColumnOrderTime}, {"status", parcel::kColumnStatus}};

const JsonCell kConsumptionJsonCells[parcel::kConsumptionColumnCount] = {
    {"onumber", parcel::kConsumptionOrderNumber},
    {"money", parcel::kConsumptionMoney},
    {"type", parcel::kConsumptionType},
    {"time", parcel::kConsumptionTime},
    {"remark", parcel::kConsumptionRemark}};

nlohmann::json RowJson(const parcel::TableRow& row, std::span<const JsonCell> cells, bool withId) {
    nlohmann::json object = nlohmann::json::object();
    if (withId)
        object["id"] = row.item;
    for (const JsonCell& cell : cells)
        object[std::string(cell.key)] = row.cells[cell.column];
    return object;
}

nlohmann::json RowsJson(const parcel::OrderTable& table, std::span<const JsonCell> cells,
                        bool withId, int first, int count) {
    nlohmann::json rows = nlohmann::json::array();
    // A negative count means to the end of the table, so the defaults 0 and -1 read every row.
    for (const parcel::TableRow& row : table.ReadRows(first, count < 0 ? table.RowCount() : count))
        rows.push_back(RowJson(row, cells, withId));
    return rows;
}

nlohmann::json PageJson(int page, const parcel::PageResult& result, std::string_view key,
                        nlohmann::json rows) {
    return {{"page", page},
            {"previous", result.showPrevious},
            {"next", result.showNext},
            {std::string(key), std::move(rows)}};
}

}  // namespace kelvari::cli
