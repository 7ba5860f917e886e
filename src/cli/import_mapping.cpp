/*
 * Parses the --columns mapping of the import commands and reports an import's dry run, as text or
 * as JSON. TakeColumnsOption turns the option's text into a mapping in ImportOptions and refuses
 * one that leaves a required meaning without a column. After the import, PrintImportPreview and
 * ImportPreviewJson both build their report through PreviewJson: how the columns were read, each
 * mapped column, the row and refusal counts, and the chosen rows with a check verdict each. The
 * file's first row is read again here, apart from the import, to get the header cells. The text
 * printer reads its row fields back out of that JSON, so both forms show the same verdicts.
 */
#include "cli/import_mapping.h"

#include <ostream>
#include <vector>

#include "cli/row_output.h"
#include "core/address/contact_validation.h"
#include "core/parcel/import_columns.h"

namespace kelvari::cli {
namespace {

// The header cells of the file, when its first row is one.
std::vector<std::string> HeaderCells(const std::string& path) {
    // Only the first row is read. An unreadable or empty file, or a first row not judged a header,
    // all give an empty list, which callers take to mean there is no header.
    parcel::TablePreview preview = parcel::ReadTablePreview(path, 1);
    if (!preview.ok || preview.rows.empty() || !preview.header.isHeader)
        return {};
    // Moves the row out of the local preview rather than copying it.
    return std::move(preview.rows.front());
}

// "ok", or why the row would not be ordered as it stands.
std::string RowCheck(const parcel::TableRow& row) {
    // A row the import already refused reports that reason and is not checked again.
    if (row.state.status == parcel::RowStatus::kRefused)
        return row.state.reason;
    const parcel::ContactCellCheck receiver = parcel::ValidateContactCell(
        row.cells[parcel::kColumnReceiver], parcel::kReceiverColumnTitle);
    if (!receiver.valid)
        return receiver.status;
    // An empty sender cell passes; only a sender with text is validated.
    if (!row.cells[parcel::kColumnSender].empty()) {
        const parcel::ContactCellCheck sender = parcel::ValidateContactCell(
            row.cells[parcel::kColumnSender], parcel::kSenderColumnTitle);
        if (!sender.valid)
            return sender.status;
    }
    // The first failing check decides, so each row gets at most one reason.
    return "ok";
}

std::string HowRead(const parcel::ImportResult& imported, bool header, bool forced) {
    // Without a mapping the fixed layout was used, whatever `forced` and `header` say.
    if (!imported.mapped)
        return "fixed layout (发货信息, 收货信息, 物品, 重量)";
    // --columns wins over a header when naming how the columns were read.
    return forced ? "by --columns" : header ? "by its header" : "by its columns";
}

// The dry run's report from the header cells already read (none: the first row is no header).
nlohmann::json PreviewJson(const std::vector<std::string>& headerCells,
                           const parcel::ImportResult& imported, bool forced,
                           const parcel::OrderTable& table, int firstRow, int rows) {
    const bool header = !headerCells.empty();
    nlohmann::json columns = nlohmann::json::array();
    for (const parcel::MappedColumn& m : imported.mapping)
        columns.push_back({{"column", m.column + 1}, {"meaning", parcel::MeaningKey(m.meaning)}});
    // Built once and shared by every call.
    static const JsonCell cells[] = {{"number", parcel::kColumnNumber},
                                     {"sender", parcel::kColumnSender},
                                     {"receiver", parcel::kColumnReceiver},
                                     {"goods", parcel::kColumnGoods},
                                     {"weight", parcel::kColumnWeight}};
    nlohmann::json first = nlohmann::json::array();
    for (const parcel::TableRow& row : table.ReadRows(firstRow, rows)) {
        nlohmann::json object = RowJson(row, cells, false);
        // Each reported row gets its five cells plus one verdict from RowCheck.
        object["check"] = RowCheck(row);
        first.push_back(std::move(object));
    }
    // "header" comes from whether HeaderCells found cells, not from the import result.
    return {{"read", HowRead(imported, header, forced)},
            {"header", header},
            {"columns", columns},
            {"mapping", parcel::MappingText(imported.mapping)},
            {"rows", imported.rows},
            {"refused", imported.refused},
            {"first_rows", first}};
}

}  // namespace

// Returns an error message, or stores the mapping in options and returns nothing; options stays
// unchanged on any error.
std::optional<std::string> TakeColumnsOption(std::string_view value,
                                             parcel::ImportOptions& options) {
    parcel::MappingParse parsed = parcel::ParseMappingText(value);
    if (!parsed.mapping)
        return "--columns: " + parsed.error;
    // A mapping that parses is still refused when a required meaning has no column; all missing
    // meanings are named at once.
    const std::vector<parcel::ColumnMeaning> missing = parcel::MissingMeanings(*parsed.mapping);
    if (!missing.empty()) {
        std::string names;
        for (parcel::ColumnMeaning m : missing)
            names += std::string(names.empty() ? "" : ", ") + std::string(parcel::MeaningKey(m));
        return "--columns: no column for " + names + " (or one for receiver)";
    }
    options.mapping = std::move(parsed.mapping);
    return std::nullopt;
}

void PrintImportPreview(std::ostream& out, const std::string& path,
                        const parcel::ImportResult& imported, bool forced,
                        const parcel::OrderTable& table, int firstRow, int rows) {
    const std::vector<std::string> header = HeaderCells(path);
    const nlohmann::json json = PreviewJson(header, imported, forced, table, firstRow, rows);
    out << "columns of " << path << ": " << json["read"].get<std::string>() << '\n';
    for (const parcel::MappedColumn& m : imported.mapping) {
        // When the header is empty or shorter than the column index, "-" stands in for the header
        // cell: index 4 with a 3-cell header prints "5 - -> meaning".
        out << "  " << m.column + 1 << ' '
            << (m.column < static_cast<int>(header.size()) ? header[m.column] : std::string("-"))
            << " -> " << parcel::MeaningKey(m.meaning) << '\n';
    }
    out << "rows: " << imported.rows;
    // The refused count appears only when it is above zero.
    if (imported.refused > 0)
        out << " (" << imported.refused << " refused)";
    out << '\n';
    // The row fields are read back from the JSON with get<std::string>(), which throws unless
    // RowJson gave each of them as a string.
    for (const nlohmann::json& row : json["first_rows"])
        out << "  " << row["number"].get<std::string>() << ' ' << row["receiver"].get<std::string>()
            << " | " << row["goods"].get<std::string>() << " | " << row["weight"].get<std::string>()
            << " : " << row["check"].get<std::string>() << '\n';
}

nlohmann::json ImportPreviewJson(const std::string& path, const parcel::ImportResult& imported,
                                 bool forced, const parcel::OrderTable& table, int firstRow,
                                 int rows) {
    // The same report as PrintImportPreview, as JSON; it also reads the header cells again from
    // the file.
    return PreviewJson(HeaderCells(path), imported, forced, table, firstRow, rows);
}

}  // namespace kelvari::cli
