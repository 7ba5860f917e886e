#pragma once
// What the table import and export have in common: the file types, told apart by the end of
// the path, and the progress callback of a long file job.

#include <cstdint>
#include <functional>
#include <string_view>

namespace kelvari::sheets {

enum class TableFileKind { kText, kCsv, kXls, kXlsx, kOther };

// By the last four characters of the path, lower-cased: ".txt", ".csv", ".xls" and "xlsx".
TableFileKind TableFileKindOf(std::string_view path);

// Told how far a job is (in bytes or rows, whatever the job counts); returns false to stop it.
using ProgressCallback = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Calls the callback if there is one; no callback never stops.
inline bool ReportProgress(const ProgressCallback& progress, std::uint64_t done,
                           std::uint64_t total) {
    return !progress || progress(done, total);
}

// The filter of the open and save dialogs.
inline constexpr std::string_view kTableFileFilter =
    "文本文档(*.txt)|*.txt|CSV(逗号分隔)(*.csv)|*.csv|Excel 97-2003 工作簿(*.xls)|*.xls|"
    "Excel 工作簿(*.xlsx)|*.xlsx|所有文件(*.*)|*.*";

}  // namespace kelvari::sheets
