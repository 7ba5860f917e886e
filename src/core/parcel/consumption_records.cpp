/*
 * Turns the service's consumption records into rows of the records table. The record's type picks
 * both its caption and the sign put before the amount, and a time of any precision is cut down to
 * whole seconds before it is formatted. QueryConsumption hands QueryPage four steps as lambdas
 * (trim new filters, clear the table, ask the service, build one row), so paging and stop handling
 * are shared with the order query.
 */
#include "core/parcel/consumption_records.h"

#include <algorithm>
#include <vector>

#include "core/api/parcel_records.h"
#include "core/app/log_writer.h"
#include "core/text/date_time.h"
#include "core/text/trim.h"

namespace kelvari::parcel {
namespace {

constexpr TypeChoice kTypeChoices[] = {{"全部", api::kRecordAll},
                                       {"充值", api::kRecordTopUp},
                                       {"消费", api::kRecordCharge},
                                       {"退款", api::kRecordRefund}};

// Counts decimal digits, with 0 as one digit: 1700000000123 gives 13.
int DecimalDigits(std::uint64_t value) {
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

}  // namespace

std::string_view RecordTypeText(int type) {
    switch (type) {
        case api::kRecordTopUp:
            return "充值";
        case api::kRecordRefund:
            return "退款";
        default:
            return "消费";
    }
}

bool IsMoneyIn(int type) {
    return type == api::kRecordTopUp || type == api::kRecordRefund;
}

std::string SignedAmountText(std::string_view money, int type) {
    std::string_view amount = text::TrimBlanksView(money);
    // The service sends amounts without a sign; one that comes along must not contradict the type.
    for (const std::string_view sign :
         {std::string_view("+"), std::string_view("-"), std::string_view("−")}) {
        if (amount.starts_with(sign)) {
            amount = text::TrimBlanksView(amount.substr(sign.size()));
            break;
        }
    }
    // A text that held only a sign is empty by now and gives an empty cell, never a bare "+" or
    // "-".
    if (amount.empty())
        return {};
    return (IsMoneyIn(type) ? "+" : "-") + std::string(amount);
}

std::span<const TypeChoice> RecordTypeChoices() {
    return kTypeChoices;
}

std::string UnixTimeText(std::int64_t value, std::string_view picture) {
    // The magnitude is taken in unsigned arithmetic, so it exists even for the most negative
    // value, where negating the int64 would overflow.
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::int64_t seconds = value;
    // Each digit beyond ten drops one power of ten: 1700000000123 (13 digits) is divided three
    // times and gives 1700000000 seconds; the division truncates toward zero.
    for (int d = DecimalDigits(magnitude); d > 10; --d)
        seconds /= 10;
    return text::FormatDateTime(text::LocalDateTime(static_cast<std::time_t>(seconds)), picture);
}

PageResult QueryConsumption(OrderTable& table, ParcelService& service, RecordQuery& stored,
                            int step, const RecordQuery* newFilters, std::stop_token stop,
                            app::LogWriter* log) {
    return QueryPage(
        table, stored, step, newFilters,
        [](RecordQuery& query) {
            query.orderNumber = text::TrimBlanks(query.orderNumber);
            query.remark = text::TrimBlanks(query.remark);
        },
        [&table] { table.Clear(); },
        [&service](const RecordQuery& query) { return service.ListConsume(query); },
        [](const api::ConsumptionRecord& record, long long) {
            TableRow row;
            row.cells = {record.orderNumber, SignedAmountText(record.money, record.type),
                         std::string(RecordTypeText(record.type)), UnixTimeText(record.time),
                         record.remark};
            return row;
        },
        stop, log);
}

}  // namespace kelvari::parcel
