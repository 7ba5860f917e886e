/*
 * Maps a path to its table file kind from its last four characters, lower-casing only ASCII A–Z;
 * "xlsx" is matched without its dot, so "a.XLSX" is kXlsx, and paths under four characters are
 * kOther.
 */
#include "core/sheets/table_file.h"

#include <string>

namespace kelvari::sheets {

TableFileKind TableFileKindOf(std::string_view path) {
    if (path.size() < 4)
        return TableFileKind::kOther;
    std::string tail(path.substr(path.size() - 4));
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (tail == ".txt")
        return TableFileKind::kText;
    if (tail == ".csv")
        return TableFileKind::kCsv;
    if (tail == ".xls")
        return TableFileKind::kXls;
    if (tail == "xlsx")
        return TableFileKind::kXlsx;
    return TableFileKind::kOther;
}

}  // namespace kelvari::sheets
