#pragma once
// The account's money movements in the consumption table of the records page (an OrderTable made
// with ConsumptionColumnTitles()): the query with its filters and pages, and the texts of a
// record's type and time.
//
// The caller disables the query button and hides the paging buttons on its GUI thread, runs
// QueryConsumption on a worker, and back on the GUI thread shows `message` on failure and the
// paging buttons as told, and enables the button again.

#include <cstdint>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/parcel/order_history.h"
#include "core/parcel/order_table.h"
#include "core/parcel/parcel_service.h"

namespace kelvari::app {
class LogWriter;
}

namespace kelvari::parcel {

// 1 "充值" (a top-up), 3 "退款" (the price of a cancelled order given back); any other type
// "消费" (a charge).
std::string_view RecordTypeText(int type);

// Whether a record of the type brings money in (a top-up or a refund) rather than taking it.
bool IsMoneyIn(int type);

// The amount as the service sent it, led by its direction: "+" for money in, "-" (the ASCII
// hyphen-minus, which spreadsheets read as a negative number) for a charge: "+100.00", "-2.50".
// A sign the text already had gives way to the type's; an empty amount stays empty.
std::string SignedAmountText(std::string_view money, int type);

// The entries of the type filter and the type each sends: 全部 0, 充值 1, 消费 2, 退款 3.
struct TypeChoice {
    std::string_view text;
    int type;
};
std::span<const TypeChoice> RecordTypeChoices();

// A Unix time as local time in the picture (yyyy, MM, dd, HH, mm, ss). Ten digits count seconds,
// thirteen milliseconds: a value of d digits (d >= 10) is read as units of 10^(d-10) of a second;
// shorter values are seconds.
std::string UnixTimeText(std::int64_t value, std::string_view picture = "yyyy-MM-dd HH:mm:ss");

// One page of records into the table, which is cleared first: order number (the caption), the
// signed amount, type text, local time and remark. With `newFilters` they replace the stored ones
// (the order number and remark trimmed) and the page is 1; without, the stored page moves by `step`
// (never below 1). An order number asks for that order's records alone. An answer that is not
// JSON is logged as a warning with its parser's message. A stop request ends the filling of
// rows, as in QueryOrders.
PageResult QueryConsumption(OrderTable& table, ParcelService& service, RecordQuery& stored,
                            int step, const RecordQuery* newFilters, std::stop_token stop = {},
                            app::LogWriter* log = nullptr);

}  // namespace kelvari::parcel
