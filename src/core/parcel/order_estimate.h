#pragma once
// What a row orders and what a press of the order button would cost, before anything is sent.
//
// A row orders what it shows: its own 快递公司, 物品 and 重量 cells, and where a cell is empty the
// order form's company, goods and weight. The estimate takes every row the next press would take
// up whose sender and receiver pass the checks, at its company's price for the account's tier,
// and says how many of them, in table order, the balance covers:
//
//   BatchEstimate e = EstimateBatch(table, context, api::PriceTierFromWire(account.priceTier),
//                                   account.balance);
//   if (!e.Covered()) ask whether to order the first e.coveredRows rows, then
//   context.rowLimit = e.coveredRows;

#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/price_tier.h"
#include "core/parcel/courier_companies.h"
#include "core/parcel/order_submission.h"
#include "core/parcel/order_table.h"

namespace kelvari::parcel {

// The parcel one row orders.
struct RowParcel {
    std::string company;  // the company's identifier
    std::string goods;
    int weight = 1;

    friend bool operator==(const RowParcel&, const RowParcel&) = default;
};

struct RowParcelRead {
    std::optional<RowParcel> parcel;
    std::string problem;  // without a parcel: why, for the row's status
};

inline constexpr std::string_view kUnknownCompanyMessage = "快递公司不存在";

// The company a 快递公司 cell names: a company's identifier, or its title (圆通速递), among
// `companies`; nullopt when it names none of them.
std::optional<std::string> ResolveCompany(std::string_view cell,
                                          std::span<const CourierCompany> companies);

// The parcel of a row: its own cells, the context's values where they are empty. A company
// cell that names no company of the context's list is refused; with no list it is taken as
// it stands.
RowParcelRead ReadRowParcel(const TableRow& row, const BatchContext& context);

// A company's price per waybill for an account's tier.
double PriceForTier(const CourierCompany& company, api::PriceTier tier);

struct CompanyCost {
    std::string company;  // identifier
    std::string title;    // the name people know; the identifier when the list has no title
    int rows = 0;
    double cost = 0;  // yuan

    friend bool operator==(const CompanyCost&, const CompanyCost&) = default;
};

struct BatchEstimate {
    int rows = 0;      // rows the press would order
    double cost = 0;   // what they cost, yuan
    int refused = 0;   // rows it would take up that fail a check, and cost nothing
    int unpriced = 0;  // rows of a company whose price is not known (counted in `rows`)
    std::vector<CompanyCost> byCompany;  // in the order the companies first come
    double balance = 0;
    int coveredRows = 0;  // the first rows, in table order, that the balance pays for
    double coveredCost = 0;

    double BalanceAfter() const { return balance - cost; }
    bool Covered() const { return coveredRows == rows; }
};

// The estimate of a press over the table as it is (the typed lines already appended). Reads
// the rows a slice at a time; checks the sender and receiver of each pending row as the run
// will (a sender once per sender text) without writing anything.
// Prices come from the context's companies. Without `checkContacts` no sender or receiver is
// checked (a quick count for the status line; rows that would be refused count as ordered).
BatchEstimate EstimateBatch(const OrderTable& table, const BatchContext& context,
                            api::PriceTier priceTier, double balance, std::stop_token stop = {},
                            bool checkContacts = true);

// The question before a run, for the order tab and the command line: "将下单 N 行（圆通速递 N 行
// X 元，…），预计共 X 元，下单后余额 Y 元。" and for a shortfall "余额 Y 元，只够下单前 M 行
// （X 元）。"
std::string EstimateText(const BatchEstimate& estimate);

}  // namespace kelvari::parcel
