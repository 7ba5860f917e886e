#pragma once
// The 100,000-row order table of the table-file benchmarks: a day of busy ordering, every column
// filled (about 165 bytes a row), every sender and receiver different.

#include <string>
#include <vector>

#include "core/parcel/order_table.h"

namespace kelvari::bench {

inline constexpr int kBenchRows = 100000;

inline const parcel::OrderTable& BenchOrderTable() {
    static parcel::OrderTable* table = [] {
        auto* t = new parcel::OrderTable;
        std::vector<parcel::TableRow> rows;
        rows.reserve(kBenchRows);
        for (int i = 0; i < kBenchRows; ++i) {
            const std::string n = std::to_string(i);
            rows.push_back(
                parcel::TableRow{0,
                                 {std::to_string(i + 1), std::to_string(773012345000000LL + i),
                                  "张三" + n + ",1888888" + std::to_string(1000 + i % 9000) +
                                      ",广东省 深圳市 福田区 联合广场B座" + n + "号,518000",
                                  "李四" + n + ",1391234" + std::to_string(1000 + i % 9000) +
                                      ",浙江省 杭州市 西湖区 文三路" + n + "号,310000",
                                  "衣服", std::to_string(1 + i % 5), "2.50", "yuantong",
                                  "2024-03-05 10:00:00", "下单成功"},
                                 1000000 + i});
        }
        t->AppendRows(std::move(rows));
        return t;
    }();
    return *table;
}

}  // namespace kelvari::bench
