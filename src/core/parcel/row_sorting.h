#pragma once
// How the order and consumption tables sort and narrow the rows they show. Both are matters of
// the view: the table keeps its rows, their numbers and their order of entry.
//
//   std::stable_sort(..., [](a, b) { return CompareCells(OrderColumnKind(c), a, b) < 0; });
//   if (RowMatches(row.cells, "138")) ...

#include <span>
#include <string>
#include <string_view>

namespace kelvari::parcel {

// What a column holds, which decides how its cells compare.
enum class CellKind {
    kText,    // by character codes
    kNumber,  // by the number a cell begins with; cells without one first
    kTime,    // date-times such as "2024-05-01 09:30:00", field by field; empty cells first
};

// 序号, 重量 and 价格 are numbers, 下单时间 a time, the rest text.
CellKind OrderColumnKind(int column);
// 金额 is a number, 时间 a time, the rest text.
CellKind ConsumptionColumnKind(int column);

// Negative, zero or positive as `a` sorts before, with or after `b`.
int CompareCells(CellKind kind, std::string_view a, std::string_view b);

// Whether any of the cells holds `needle`, its blanks trimmed and Latin letters in either case;
// an empty needle matches every row.
bool RowMatches(std::span<const std::string> cells, std::string_view needle);

}  // namespace kelvari::parcel
