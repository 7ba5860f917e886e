#include "core/parcel/pending_rows.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/api/cipher.h"
#include "core/parcel/order_submission.h"
#include "core/platform/files.h"
#include "core/sheets/delimited_text.h"

namespace kelvari::parcel {
namespace {

// The mark of a row whose request got no answer: two fields after the row's cells, the time it
// was sent and the company it named.
std::optional<LostAnswer> LostAnswerAfter(const std::vector<std::string>& fields, int columns) {
    if (columns < 0 || fields.size() < static_cast<std::size_t>(columns) + 2)
        return std::nullopt;
    const std::string& sentAt = fields[columns];
    if (sentAt.empty() || sentAt.size() > 18 ||
        sentAt.find_first_not_of("0123456789") != std::string::npos || std::stoll(sentAt) == 0)
        return std::nullopt;
    return LostAnswer{std::stoll(sentAt), fields[columns + 1]};
}

}  // namespace

std::string PendingRowsPath(const std::string& runFolder, std::string_view account) {
    return platform::JoinPath(platform::JoinPath(runFolder, "pending"),
                              api::Md5Hex(account) + ".csv");
}

bool SavePendingRows(const OrderTable& table, const std::string& path) {
    std::string text;
    int kept = 0;
    // Read in slices: the table may be long and is shared with the window.
    constexpr int kSlice = 4096;
    for (int first = 0;; first += kSlice) {
        const std::vector<TableRow> rows = table.ReadRows(first, kSlice);
        for (const TableRow& row : rows) {
            if (row.cells.size() <= kColumnStatus || !IsRowPending(row.state))
                continue;
            for (std::size_t c = 0; c < row.cells.size(); ++c) {
                if (c > 0)
                    text += ',';
                sheets::AppendCsvField(text, row.cells[c]);
            }
            if (row.lostAnswer) {
                text += ',' + std::to_string(row.lostAnswer->sentAt) + ',';
                sheets::AppendCsvField(text, row.lostAnswer->company);
            }
            text += "\r\n";
            ++kept;
        }
        if (static_cast<int>(rows.size()) < kSlice)
            break;
    }
    std::error_code error;
    if (kept == 0) {
        std::filesystem::remove(path, error);
        return !error;
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    return platform::WriteFileAtomically(path, text, 0600);
}

std::vector<TableRow> LoadPendingRows(const std::string& path, int columns) {
    std::vector<TableRow> rows;
    const std::optional<std::string> text = platform::ReadWholeFile(path);
    if (!text)
        return rows;
    std::size_t pos = 0;
    std::vector<std::string> fields;
    std::string_view raw;
    while (sheets::NextCsvRecord(*text, pos, fields, raw)) {
        if (raw.empty())
            continue;
        TableRow row;
        row.lostAnswer = LostAnswerAfter(fields, columns);
        row.cells = std::move(fields);
        row.cells.resize(columns);
        if (columns > kColumnStatus)
            row.state = RowStateFromText(row.cells[kColumnStatus]);
        rows.push_back(std::move(row));
        fields.clear();
    }
    return rows;
}

}  // namespace kelvari::parcel
