#include "core/parcel/pending_rows.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>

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

void SetAsideRows::AddPending(std::vector<TableRow> rows) {
    std::lock_guard lock(mutex_);
    for (TableRow& row : rows)
        if (IsRowPending(row.state))
            rows_.push_back(std::move(row));
}

void SetAsideRows::Forget(std::span<const RowId> ids) {
    const std::unordered_set<RowId> gone(ids.begin(), ids.end());
    std::lock_guard lock(mutex_);
    std::erase_if(rows_, [&gone](const TableRow& row) { return gone.contains(row.id); });
}

std::vector<TableRow> SetAsideRows::Rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
}

std::vector<TableRow> SetAsideRows::TakeAll() {
    std::lock_guard lock(mutex_);
    return std::exchange(rows_, {});
}

int SetAsideRows::Count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(rows_.size());
}

int PendingRowCount(const OrderTable& table) {
    int count = 0;
    for (int row = 0, rows = table.RowCount(); row < rows; ++row)
        count += IsRowPending(table.State(row)) ? 1 : 0;
    return count;
}

namespace {

void AppendRowText(std::string& text, const TableRow& row) {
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
}

bool Keeps(const TableRow& row) {
    return row.cells.size() > kColumnStatus && IsRowPending(row.state);
}

}  // namespace

bool SavePendingRows(const OrderTable& table, const std::string& path,
                     const SetAsideRows* setAside) {
    // The table is read before the rows set aside: a query moves rows from the table to the
    // store in one step while the table is locked, so a row moving meanwhile is read in one of
    // them at least, and in both only with the same id.
    std::vector<TableRow> own;
    // Read in slices: the table may be long and is shared with the window.
    constexpr int kSlice = 4096;
    for (int first = 0;; first += kSlice) {
        std::vector<TableRow> rows = table.ReadRows(first, kSlice);
        const bool last = static_cast<int>(rows.size()) < kSlice;
        for (TableRow& row : rows)
            if (Keeps(row))
                own.push_back(std::move(row));
        if (last)
            break;
    }
    std::string text;
    int kept = 0;
    std::unordered_set<RowId> aside;
    if (setAside) {
        for (const TableRow& row : setAside->Rows()) {
            if (!Keeps(row))
                continue;
            aside.insert(row.id);
            AppendRowText(text, row);
            ++kept;
        }
    }
    for (const TableRow& row : own) {
        if (aside.contains(row.id))
            continue;
        AppendRowText(text, row);
        ++kept;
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
