/*
 * Stores and reads an account's parcel orders on a locked connection. PlaceOrders runs a batch in
 * one transaction. It first replays any outcomes kept under the request id. Otherwise it walks the
 * lines in order, caching each company per call and inserting a parcel and a ledger record for
 * each ordered line, then saves the touched stock, charges the summed price once and keeps the
 * outcomes before committing. Cancel finds an order by waybill or numeric id, moves it from status
 * 0 to cancelled and credits the price back in the same transaction, and Parcels counts and pages
 * orders under one shared WHERE clause.
 */
#include "service/parcel_store.h"

#include <map>

#include "service/account_store.h"
#include "service/company_store.h"
#include "service/ledger_store.h"

namespace kelvari::service {
namespace {

// Ends with a space so a WHERE clause can be appended directly; the column order is the one
// ReadParcel reads by index.
constexpr std::string_view kSelectParcel =
    "SELECT id, waybill, company, sender, sender_phone, sender_address, sender_zipcode, "
    "receiver, receiver_phone, receiver_address, receiver_zipcode, goods, weight, price_cents, "
    "status, created_at FROM parcels ";

// Maps one row of kSelectParcel by column position, so a change to either the column list or these
// indexes must be made to both.
ParcelOrder ReadParcel(const Statement& st) {
    ParcelOrder p;
    p.id = st.Int(0);
    p.waybill = st.Text(1);
    p.company = st.Text(2);
    p.sender = st.Text(3);
    p.senderPhone = st.Text(4);
    p.senderAddress = st.Text(5);
    p.senderZipcode = st.Text(6);
    p.receiver = st.Text(7);
    p.receiverPhone = st.Text(8);
    p.receiverAddress = st.Text(9);
    p.receiverZipcode = st.Text(10);
    p.goods = st.Text(11);
    p.weight = static_cast<int>(st.Int(12));
    p.priceCents = st.Int(13);
    p.status = static_cast<int>(st.Int(14));
    p.createdAt = static_cast<std::time_t>(st.Int(15));
    return p;
}

// The outcomes kept for the account's request id, in their order; empty when there are none,
// nullopt when the database fails.
std::optional<std::vector<OrderOutcome>> KeptOutcomes(const Connection& c, std::int64_t userId,
                                                      const OrderRequestKey& request) {
    Statement st(c,
                 "SELECT row_no, parcel_id, waybill, price_cents, message, placed_at, "
                 "request_digest FROM order_requests WHERE user_id = ? AND request_id = ? "
                 "ORDER BY position");
    st.Bind(1, userId).Bind(2, request.id);
    std::vector<OrderOutcome> kept;
    // A mismatching digest on any row ends the read at once with the single kRequestIdTaken
    // outcome, dropping rows already collected.
    while (st.Next()) {
        // Requests kept before digests were kept have none, and are not compared.
        if (const std::string digest = st.Text(6); !digest.empty() && digest != request.digest)
            return std::vector<OrderOutcome>{OrderOutcome{.message = std::string(kRequestIdTaken)}};
        OrderOutcome& o = kept.emplace_back();
        o.row = static_cast<std::int32_t>(st.Int(0));
        o.id = st.Id(1);
        o.waybill = st.Text(2);
        o.priceCents = st.Int(3);
        o.message = st.Text(4);
        o.time = static_cast<std::time_t>(st.Int(5));
    }
    // Checked after the loop so a step error is told apart from a request id with no rows, which
    // the caller treats as a new request.
    if (!st.Ok())
        return std::nullopt;
    return kept;
}

// Writes one row per outcome, each carrying the request digest; returns false at the first failing
// insert so the caller does not commit.
bool KeepOutcomes(const Connection& c, std::int64_t userId, const OrderRequestKey& request,
                  const std::vector<OrderOutcome>& outcomes) {
    Statement st(c,
                 "INSERT INTO order_requests(user_id, request_id, position, row_no, parcel_id, "
                 "waybill, price_cents, message, placed_at, request_digest) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The index i is stored as position, which KeptOutcomes orders by, so a replay returns the
    // outcomes in the order the lines were given.
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const OrderOutcome& o = outcomes[i];
        // Reset lets the one prepared insert be reused for every outcome.
        st.Reset();
        st.Bind(1, userId)
            .Bind(2, request.id)
            .Bind(3, static_cast<std::int64_t>(i))
            .Bind(4, static_cast<std::int64_t>(o.row))
            .BindId(5, o.id)
            .Bind(6, o.waybill)
            .Bind(7, o.priceCents)
            .Bind(8, o.message)
            .Bind(9, static_cast<std::int64_t>(o.time))
            .Bind(10, request.digest);
        if (!st.Run())
            return false;
    }
    return true;
}

}  // namespace

std::optional<std::vector<OrderOutcome>> ParcelStore::PlaceOrders(
    std::int64_t userId, const std::vector<OrderLine>& lines, std::time_t now,
    const OrderRequestKey& request) {
    Connection c = Lock();
    // BEGIN IMMEDIATE: the balance and the stock read below cannot change before the commit.
    Transaction tx(c);
    if (!tx.Began())
        return std::nullopt;
    // An empty id skips both this lookup and the keeping at the end. A non-empty kept list
    // (replayed outcomes or the kRequestIdTaken one) and a database failure both return here,
    // before any line is read.
    if (!request.id.empty()) {
        std::optional<std::vector<OrderOutcome>> kept = KeptOutcomes(c, userId, request);
        if (!kept || !kept->empty())
            return kept;
    }
    const std::optional<User> account = AccountStore::UserById(c, userId);
    if (!account)
        return std::nullopt;
    // Read once inside the transaction; spent tracks what this call has committed to charge, so
    // each line checks against balance minus spent instead of rereading the account.
    const std::int64_t balance = account->balanceCents;
    const int tier = account->tier;
    std::int64_t spent = 0;

    Statement insertParcel(
        c,
        "INSERT INTO parcels(user_id, waybill, company, sender, sender_phone, sender_address, "
        "sender_zipcode, receiver, receiver_phone, receiver_address, receiver_zipcode, goods, "
        "weight, price_cents, status, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?)");
    LedgerStore::Writer ledger(c);
    // Caches each company per call, including nullopt for unknown ones, so a company is looked up
    // once and its stock and nextSerial are decremented or advanced in memory across lines.
    std::map<std::string, std::optional<StockedCompany>> companies;
    std::vector<OrderOutcome> outcomes;
    outcomes.reserve(lines.size());

    for (const OrderLine& line : lines) {
        const api::ParcelGroup& g = *line.group;
        const api::ParcelReceiver& r = *line.receiver;
        OrderOutcome& out = outcomes.emplace_back();
        out.row = r.row;
        out.time = now;
        // Refused lines still get an outcome carrying their row and time, so outcomes has one
        // entry per line.
        if (!line.refusal.empty()) {
            out.message = line.refusal;
            continue;
        }
        auto found = companies.find(g.company);
        if (found == companies.end())
            found = companies.emplace(g.company, CompanyStore::Stocked(c, g.company)).first;
        std::optional<StockedCompany>& company = found->second;
        if (!company) {
            out.message = kUnknownCompany;
            continue;
        }
        const std::int64_t price = TierPrice(company->company, tier);
        if (company->company.stock <= 0) {
            out.message = kNoStock;
            continue;
        }
        // Example: balance 1000, spent 800, price 300 leaves 200 < 300, so this line gets
        // kNoBalance, yet a later line priced 150 can still be ordered. This keeps the total
        // charged at or below the balance.
        if (balance - spent < price) {
            out.message = kNoBalance;
            continue;
        }
        // A clash can only come from another company that shares the prefix and length; the
        // next serial then gives another number.
        bool inserted = false;
        for (int attempt = 0; attempt < 8 && !inserted; ++attempt) {
            // nextSerial advances even when the insert clashes, so each retry tries a new number;
            // after 8 clashes the whole call fails.
            out.waybill = WaybillNumber(company->company, company->nextSerial++);
            insertParcel.Reset();
            insertParcel.Bind(1, userId)
                .Bind(2, out.waybill)
                .Bind(3, g.company)
                .Bind(4, g.senderName)
                .Bind(5, g.senderPhone)
                .Bind(6, g.senderAddress)
                .Bind(7, g.senderPostcode)
                .Bind(8, r.name)
                .Bind(9, r.phone)
                .Bind(10, r.address)
                .Bind(11, r.postcode)
                .Bind(12, g.goods)
                .Bind(13, static_cast<std::int64_t>(g.weight))
                .Bind(14, price)
                .Bind(15, static_cast<std::int64_t>(now));
            inserted = insertParcel.Run();
            // Any failure other than a unique-constraint clash ends the call without committing.
            if (!inserted && !c.UniqueClash())
                return std::nullopt;
        }
        if (!inserted)
            return std::nullopt;
        out.id = c.LastInsertId();
        out.priceCents = price;
        // One consumption record per line with its own price; the balance itself is charged once
        // after the loop with the sum.
        if (!ledger.Record(userId, out.waybill, price, company->company.title + "下单",
                           kConsumeCharge, now))
            return std::nullopt;
        // Changed only in memory here; touched marks the company so the loop below writes back
        // just the companies that gave up stock.
        --company->company.stock;
        company->touched = true;
        spent += price;
    }

    for (const auto& [name, company] : companies) {
        if (!company || !company->touched)
            continue;
        if (!CompanyStore::SaveStock(c, *company))
            return std::nullopt;
    }
    // Skipped when nothing was ordered, so a batch of refusals charges nothing but is still kept
    // under its request id.
    if (spent > 0 && !ledger.Charge(userId, spent))
        return std::nullopt;
    // Kept in the same transaction as the orders, so the outcomes are stored only if the orders
    // commit.
    if (!request.id.empty() && !KeepOutcomes(c, userId, request, outcomes))
        return std::nullopt;
    if (!tx.Commit())
        return std::nullopt;
    return outcomes;
}

CancelOutcome ParcelStore::Cancel(std::int64_t userId, std::string_view waybillOrId,
                                  std::time_t now, std::int64_t& balanceCents) {
    Connection c = Lock();
    Transaction tx(c);
    if (!tx.Began())
        return CancelOutcome::Failed;
    Statement byWaybill(c,
                        "SELECT id, status, price_cents, company, waybill FROM parcels "
                        "WHERE user_id = ? AND waybill = ?");
    byWaybill.Bind(1, userId).Bind(2, waybillOrId);
    Statement byId(c,
                   "SELECT id, status, price_cents, company, waybill FROM parcels "
                   "WHERE user_id = ? AND id = ?");
    // The waybill lookup wins; the id lookup is tried only when none of this account's orders has
    // that waybill.
    Statement* found = &byWaybill;
    if (!byWaybill.Next()) {
        // At most 18 digits keeps std::stoll in range, since every 18-digit number is below 2^63.
        // For example, "12345" is tried as order id 12345, while "12a" or a 19-digit string gives
        // NotFound.
        bool digits = !waybillOrId.empty() && waybillOrId.size() <= 18 &&
                      waybillOrId.find_first_not_of("0123456789") == std::string_view::npos;
        if (!digits)
            return CancelOutcome::NotFound;
        byId.Bind(1, userId).Bind(2,
                                  static_cast<std::int64_t>(std::stoll(std::string(waybillOrId))));
        if (!byId.Next())
            return CancelOutcome::NotFound;
        found = &byId;
    }
    const std::int64_t id = found->Int(0);
    const int status = static_cast<int>(found->Int(1));
    const std::int64_t price = found->Int(2);
    const std::string company = found->Text(3);
    const std::string waybill = found->Text(4);
    // Cancelled is checked first; any other status besides ordered is reported as Shipped.
    if (status == api::kParcelCancelled)
        return CancelOutcome::AlreadyCancelled;
    if (status != api::kParcelOrdered)
        return CancelOutcome::Shipped;

    Statement cancel(c,
                     "UPDATE parcels SET status = ?, cancelled_at = ? WHERE id = ? AND status = ?");
    cancel.Bind(1, api::kParcelCancelled)
        .Bind(2, static_cast<std::int64_t>(now))
        .Bind(3, id)
        .Bind(4, api::kParcelOrdered);
    // Requiring status ordered again and exactly one changed row means the refund below only
    // follows a real status change.
    if (!cancel.Run() || c.Changes() != 1)
        return CancelOutcome::Failed;
    // The record names the company by its title while the company is known.
    const auto known = CompanyStore::Stocked(c, company);
    const std::string remark = (known ? known->company.title : company) + "退单";
    const auto balance =
        LedgerStore::Writer(c).Credit(userId, price, kConsumeRefund, waybill, remark, now);
    // balanceCents is written only on Done; every other outcome leaves the caller's value as it
    // was.
    if (!balance || !tx.Commit())
        return CancelOutcome::Failed;
    balanceCents = *balance;
    return CancelOutcome::Done;
}

std::vector<ParcelOrder> ParcelStore::Parcels(std::int64_t userId, const ParcelFilter& filter,
                                              std::int64_t offset, int limit, std::int64_t& total) {
    // Numbered parameters let both clauses share one bind lambda and the page's ?6 and ?7; the
    // waybill clause uses only ?1 and ?2.
    constexpr std::string_view kByWaybill = "WHERE user_id = ?1 AND waybill = ?2 ";
    // With status -1 the ?5 < 0 test matches every row; the time range includes both ends.
    constexpr std::string_view kByRange =
        "WHERE user_id = ?1 AND created_at BETWEEN ?3 AND ?4 AND (?5 < 0 OR status = ?5) ";
    const std::string where(filter.waybill.empty() ? kByRange : kByWaybill);
    // Binds only the parameters the chosen clause uses, for both the count and the page statement.
    auto bind = [&](Statement& st) {
        st.Bind(1, userId);
        if (filter.waybill.empty()) {
            st.Bind(3, static_cast<std::int64_t>(filter.from))
                .Bind(4, static_cast<std::int64_t>(filter.to))
                .Bind(5, filter.status);
        } else {
            st.Bind(2, filter.waybill);
        }
    };
    Connection c = Lock();
    Statement count(c, "SELECT COUNT(*) FROM parcels " + where);
    bind(count);
    // total counts every match regardless of offset and limit, and is 0 when the count step yields
    // no row.
    total = count.Next() ? count.Int(0) : 0;
    // id DESC gives a fixed order among orders created in the same second, so consecutive pages
    // stay consistent.
    Statement page(c, std::string(kSelectParcel) + where +
                          "ORDER BY created_at DESC, id DESC LIMIT ?6 OFFSET ?7");
    bind(page);
    page.Bind(6, limit).Bind(7, offset);
    std::vector<ParcelOrder> out;
    while (page.Next())
        out.push_back(ReadParcel(page));
    return out;
}

}  // namespace kelvari::service
