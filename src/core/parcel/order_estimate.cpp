/*
 * Reads what each pending row of the order table would order and totals what a press of the order
 * button would cost. ReadRowParcel takes a row's company, goods and weight cells, falling back to
 * the batch context's values, and uses ResolveCompany to turn a company cell into an identifier
 * from the context's list. EstimateBatch walks the table in slices, prices each accepted parcel at
 * the account tier, and groups the cost by company. While it does so, a map that lives for one
 * call keeps each sender text's check result. EstimateText turns the finished estimate into the
 * confirmation message.
 */
#include "core/parcel/order_estimate.h"

#include <algorithm>
#include <map>

#include "core/address/contact_validation.h"
#include "core/text/number_format.h"
#include "core/text/trim.h"

namespace kelvari::parcel {

// Identifiers are searched in a full pass before any title is tried. So a cell that equals one
// company's identifier and another company's title resolves to the first company. Matching is
// exact after trimming blanks, and a company with an empty title is never matched by title.
std::optional<std::string> ResolveCompany(std::string_view cell,
                                          std::span<const CourierCompany> companies) {
    const std::string_view text = text::TrimBlanksView(cell);
    for (const CourierCompany& c : companies) {
        if (c.name == text)
            return c.name;
    }
    for (const CourierCompany& c : companies) {
        if (!c.title.empty() && c.title == text)
            return c.name;
    }
    return std::nullopt;
}

// The company cell is checked before the goods and weight cells. A company the list does not know
// returns at once with only a problem set, so the caller sees no parcel. Cells past the end of a
// short row keep the context's values.
RowParcelRead ReadRowParcel(const TableRow& row, const BatchContext& context) {
    RowParcelRead read;
    RowParcel parcel{context.company, context.goods, context.weight};
    if (row.cells.size() > kColumnCompany) {
        const std::string& company = row.cells[kColumnCompany];
        if (!text::TrimBlanksView(company).empty()) {
            // With no company list there is nothing to check against, so the trimmed text becomes
            // the company as it stands.
            if (context.companies.empty()) {
                parcel.company = text::TrimBlanks(company);
            } else if (std::optional<std::string> name =
                           ResolveCompany(company, context.companies)) {
                parcel.company = std::move(*name);
            } else {
                read.problem = std::string(kUnknownCompanyMessage);
                return read;
            }
        }
    }
    // Goods is tested untrimmed, so a cell of blanks replaces the form's goods; the company and
    // weight cells count as empty when they hold only blanks.
    if (row.cells.size() > kColumnGoods && !row.cells[kColumnGoods].empty())
        parcel.goods = row.cells[kColumnGoods];
    if (row.cells.size() > kColumnWeight && !text::TrimBlanksView(row.cells[kColumnWeight]).empty())
        parcel.weight = ParseWeight(row.cells[kColumnWeight]);
    read.parcel = std::move(parcel);
    return read;
}

double PriceForTier(const CourierCompany& company, api::PriceTier tier) {
    return api::PriceForTier(tier, company.price, company.vip, company.svip);
}

namespace {

// A sender text is checked once; many rows share one.
bool ContactsPass(const TableRow& row, const BatchContext& context,
                  std::map<std::string, bool, std::less<>>& senderValid) {
    // An empty sender cell means the form's sender. The map is keyed by the text actually used, so
    // all rows that share one sender pay for one check. The receiver is checked on every row, and
    // only when the sender passes.
    const std::string& senderText =
        row.cells[kColumnSender].empty() ? context.sender : row.cells[kColumnSender];
    auto known = senderValid.find(senderText);
    if (known == senderValid.end())
        known = senderValid
                    .emplace(senderText, ValidateContactCell(senderText, kSenderColumnTitle).valid)
                    .first;
    return known->second &&
           ValidateContactCell(row.cells[kColumnReceiver], kReceiverColumnTitle).valid;
}

}  // namespace

BatchEstimate EstimateBatch(const OrderTable& table, const BatchContext& context,
                            api::PriceTier priceTier, double balance, std::stop_token stop,
                            bool checkContacts) {
    BatchEstimate e;
    e.balance = balance;
    std::map<std::string, bool, std::less<>> senderValid;
    bool covering = true;
    constexpr int kSlice = 4096;
    // The loop ends when a stop is requested before a slice, or when a slice comes back shorter
    // than kSlice. A stopped estimate returns the counts gathered so far.
    for (int first = 0; !stop.stop_requested(); first += kSlice) {
        const std::vector<TableRow> rows = table.ReadRows(first, kSlice);
        for (const TableRow& row : rows) {
            // Rows without a status cell, or not pending, count nowhere: not in rows, refused or
            // unpriced.
            if (row.cells.size() <= kColumnStatus || !IsRowPending(row.state))
                continue;
            const RowParcelRead parcel = ReadRowParcel(row, context);
            // A refused row adds only to refused; it has no cost and no company group. Without
            // checkContacts, only an unknown company refuses a row.
            if (!parcel.parcel || (checkContacts && !ContactsPass(row, context, senderValid))) {
                ++e.refused;
                continue;
            }
            const auto company = std::find_if(
                context.companies.begin(), context.companies.end(),
                [&](const CourierCompany& c) { return c.name == parcel.parcel->company; });
            double price = 0;
            // A company missing from the list still orders: the row counts in rows and in its
            // company group at a price of 0. This happens, for example, when the list is empty and
            // the cell was taken as it stands.
            if (company == context.companies.end())
                ++e.unpriced;
            else
                price = PriceForTier(*company, priceTier);
            auto entry = std::find_if(
                e.byCompany.begin(), e.byCompany.end(),
                [&](const CompanyCost& c) { return c.company == parcel.parcel->company; });
            if (entry == e.byCompany.end()) {
                const std::string title =
                    company != context.companies.end() && !company->title.empty()
                        ? company->title
                        : parcel.parcel->company;
                e.byCompany.push_back({parcel.parcel->company, title, 0, 0});
                entry = e.byCompany.end() - 1;
            }
            ++entry->rows;
            entry->cost += price;
            ++e.rows;
            e.cost += price;
            // The rows the balance pays for are the first ones; the first it cannot pay for
            // ends them, so that what is ordered is a prefix of the table.
            if (covering && e.coveredCost + price <= balance + 1e-9) {
                ++e.coveredRows;
                e.coveredCost += price;
            } else {
                // Once one row is not covered, no later row is, even one priced at 0. With a
                // balance of 10 and prices 4, 4, 4, 0, only the first two rows are covered, at 8.
                // The 1e-9 margin lets a sum such as 0.1 + 0.2 still meet a balance of 0.3.
                covering = false;
            }
        }
        if (static_cast<int>(rows.size()) < kSlice)
            break;
    }
    return e;
}

// Company groups appear in first-seen order, joined by full-width commas. The unpriced and refused
// sentences appear only when their counts are above zero. The shortfall paragraph follows a blank
// line whenever not every counted row is covered. The balance after the order may be negative.
std::string EstimateText(const BatchEstimate& e) {
    std::string text = "将下单 " + std::to_string(e.rows) + " 行（";
    for (std::size_t i = 0; i < e.byCompany.size(); ++i) {
        const CompanyCost& c = e.byCompany[i];
        if (i > 0)
            text += "，";
        text += c.title + " " + std::to_string(c.rows) + " 行 " + text::MoneyText(c.cost) + " 元";
    }
    text += "），预计共 " + text::MoneyText(e.cost) + " 元，当前余额 " +
            text::MoneyText(e.balance) + " 元，下单后余额 " + text::MoneyText(e.BalanceAfter()) +
            " 元。";
    if (e.unpriced > 0)
        text += "其中 " + std::to_string(e.unpriced) + " 行的快递公司价格未知，未计入。";
    if (e.refused > 0)
        text += "另有 " + std::to_string(e.refused) + " 行信息有误，不会下单。";
    if (!e.Covered())
        text += "\r\n\r\n余额不足：只够下单前 " + std::to_string(e.coveredRows) + " 行（" +
                text::MoneyText(e.coveredCost) + " 元）。";
    return text;
}

}  // namespace kelvari::parcel
