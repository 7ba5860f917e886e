/*
 * Compares cells for sorting by what their column holds and matches rows against a search text. A
 * number or time column compares the parsed values first and falls back to the characters on a
 * tie, so CompareCells gives a full order that a stable sort can use.
 */
#include "core/parcel/row_sorting.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <optional>

#include "core/parcel/order_table.h"
#include "core/text/trim.h"

namespace kelvari::parcel {
namespace {

// The number a cell begins with (blanks, a sign, digits, one decimal point), if any.
std::optional<double> LeadingValue(std::string_view text) {
    // Reads a sign, then digits with at most one point: "  -3.5kg" gives -3.5 and "1.2.3" gives
    // 1.2, while "-" or "." give none because no digit was seen.
    text = text::TrimBlanksView(text);
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    bool point = false;
    bool digits = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && !point)
            point = true;
        else
            break;
    }
    if (!digits)
        return std::nullopt;
    // std::stod throws on a value beyond a double's range, and such a cell then counts as having
    // no number.
    try {
        return std::stod(std::string(text.substr(0, i)));
    } catch (...) {
        return std::nullopt;
    }
}

// Year, month, day, hour, minute and second: the runs of digits in order, missing ones 0.
std::optional<std::array<long long, 6>> TimeFields(std::string_view text) {
    std::array<long long, 6> fields{};
    std::size_t count = 0;
    // Stops after six runs: "2024-05-01 09:30" gives {2024, 5, 1, 9, 30, 0}.
    for (std::size_t i = 0; i < text.size() && count < fields.size();) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        long long value = 0;
        // Only the first 15 digits of a run count, so a long run cannot overflow long long.
        for (int n = 0; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
             ++i, ++n)
            if (n < 15)
                value = value * 10 + (text[i] - '0');
        fields[count++] = value;
    }
    if (count == 0)
        return std::nullopt;
    return fields;
}

template <typename T>
int Order(const std::optional<T>& a, const std::optional<T>& b) {
    // A missing value sorts before any present one, and two missing ones tie at 0.
    if (!a || !b)
        return (a ? 1 : 0) - (b ? 1 : 0);
    return *a < *b ? -1 : (*b < *a ? 1 : 0);
}

// Only ASCII letters are folded, so the UTF-8 bytes of other scripts must match exactly.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

CellKind OrderColumnKind(int column) {
    switch (column) {
        case kColumnNumber:
        case kColumnWeight:
        case kColumnPrice:
            return CellKind::kNumber;
        case kColumnOrderTime:
            return CellKind::kTime;
        default:
            return CellKind::kText;
    }
}

CellKind ConsumptionColumnKind(int column) {
    switch (column) {
        case kConsumptionMoney:
            return CellKind::kNumber;
        case kConsumptionTime:
            return CellKind::kTime;
        default:
            return CellKind::kText;
    }
}

int CompareCells(CellKind kind, std::string_view a, std::string_view b) {
    switch (kind) {
        case CellKind::kNumber:
            if (const int order = Order(LeadingValue(a), LeadingValue(b)); order != 0)
                return order;
            break;
        case CellKind::kTime:
            if (const int order = Order(TimeFields(a), TimeFields(b)); order != 0)
                return order;
            break;
        case CellKind::kText:
            break;
    }
    // Equal as numbers or times ("1" and "1.0"), or text: by the characters.
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool RowMatches(std::span<const std::string> cells, std::string_view needle) {
    // Only the needle is trimmed; the cells are searched as they are.
    needle = text::TrimBlanksView(needle);
    if (needle.empty())
        return true;
    // Case-insensitive byte search: "ab" finds "xAbY".
    auto same = [](char x, char y) { return Lower(x) == Lower(y); };
    return std::any_of(cells.begin(), cells.end(), [&](const std::string& cell) {
        return std::search(cell.begin(), cell.end(), needle.begin(), needle.end(), same) !=
               cell.end();
    });
}

}  // namespace kelvari::parcel
