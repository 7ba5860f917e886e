/*
 * Checks CompareCells, which orders two cells by their column's kind (number, time or text), and
 * the column-to-kind maps for order and consumption tables. Also checks RowMatches, the row filter
 * that looks for a needle in any cell. Each comparison case runs in both argument orders, so the
 * results must be antisymmetric.
 */
#include "core/parcel/row_sorting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/parcel/order_table.h"

namespace kelvari::parcel {
namespace {

TEST(RowSorting, CellsCompareByTheirColumnsKind) {
    struct Case {
        CellKind kind;
        const char* a;
        const char* b;
        int order;
    };
    // As text, "3kg" would sort after "12" ('3' > '1') and "2026-3-9" after "2026-03-10" ('3' >
    // '0'). The expected -1 shows that both are compared by value.
    const Case cases[] = {
        {CellKind::kNumber, "9", "10", -1},  // as text "10" would come first
        {CellKind::kNumber, "2.5", "2.30", 1},
        {CellKind::kNumber, "-1", "0", -1},
        {CellKind::kNumber, "", "0", -1},  // no number before any number
        {CellKind::kNumber, "3kg", "12", -1},
        {CellKind::kNumber, "5", "5", 0},
        {CellKind::kTime, "2026-03-01 09:00:00", "2026-03-01 10:00:00", -1},
        {CellKind::kTime, "2026-3-9 9:00:00", "2026-03-10 08:00:00", -1},  // fields, not text
        {CellKind::kTime, "", "2020-01-01 00:00:00", -1},
        {CellKind::kText, "YT10", "YT9", -1},
        {CellKind::kText, "乙", "乙", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareCells(c.kind, c.a, c.b), c.order) << c.a << " / " << c.b;
        // Swapping the arguments must flip the sign; for equal cells this requires 0 both ways.
        EXPECT_EQ(CompareCells(c.kind, c.b, c.a), -c.order) << c.b << " / " << c.a;
    }
    EXPECT_EQ(OrderColumnKind(kColumnNumber), CellKind::kNumber);
    EXPECT_EQ(OrderColumnKind(kColumnPrice), CellKind::kNumber);
    EXPECT_EQ(OrderColumnKind(kColumnWeight), CellKind::kNumber);
    EXPECT_EQ(OrderColumnKind(kColumnOrderTime), CellKind::kTime);
    EXPECT_EQ(OrderColumnKind(kColumnReceiver), CellKind::kText);
    EXPECT_EQ(ConsumptionColumnKind(kConsumptionMoney), CellKind::kNumber);
    EXPECT_EQ(ConsumptionColumnKind(kConsumptionTime), CellKind::kTime);
}

TEST(RowSorting, AFilterFindsItsTextInAnyCell) {
    const std::vector<std::string> row{"3", "YT88", "李四,13912345678", "张三,18888888888,深圳市",
                                       "衣服"};
    // The blank needles match every row. "yt88" matches despite case, " 1888888 " matches despite
    // its spaces, and "李四,139" matches across the comma inside one cell. "YT89" matches nothing.
    const std::pair<const char*, bool> cases[] = {
        {"", true},     {"  ", true},    {"yt88", true},  {" 1888888 ", true}, {"深圳", true},
        {"衣服", true}, {"广州", false}, {"YT89", false}, {"李四,139", true},
    };
    for (const auto& [needle, matches] : cases)
        EXPECT_EQ(RowMatches(row, needle), matches) << needle;
}

}  // namespace
}  // namespace kelvari::parcel
