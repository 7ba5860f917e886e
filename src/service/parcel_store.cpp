#include "service/parcel_store.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace kelvari::service {
namespace {

// The records list sends the stored type as it is.
static_assert(kConsumeTopUp == api::kRecordTopUp && kConsumeCharge == api::kRecordCharge &&
              kConsumeRefund == api::kRecordRefund);

// (a * b) % m without overflow for m below 2^62.
std::uint64_t MulMod(std::uint64_t a, std::uint64_t b, std::uint64_t m) {
    std::uint64_t result = 0;
    a %= m;
    for (; b > 0; b >>= 1) {
        if (b & 1)
            result = (result + a) % m;
        a = (a * 2) % m;
    }
    return result;
}

std::uint64_t Fnv1a(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::int64_t TierPrice(const Company& c, int tier) {
    if (tier >= 3)
        return c.svipCents;
    return tier == 2 ? c.vipCents : c.priceCents;
}

// A company as an order request uses it.
struct StockedCompany {
    std::int64_t id = 0;
    Company company;
    std::int64_t nextSerial = 1;
    bool touched = false;
};

std::optional<StockedCompany> FindCompany(Database& db, const std::string& name) {
    Statement st(db.Handle(),
                 "SELECT id, title, price_cents, vip_cents, svip_cents, stock, waybill_prefix, "
                 "waybill_digits, next_serial FROM companies WHERE name = ?");
    st.Bind(1, name);
    if (!st.Next())
        return std::nullopt;
    StockedCompany c;
    c.id = st.Int(0);
    c.company.name = name;
    c.company.title = st.Text(1);
    c.company.priceCents = st.Int(2);
    c.company.vipCents = st.Int(3);
    c.company.svipCents = st.Int(4);
    c.company.stock = st.Int(5);
    c.company.waybillPrefix = st.Text(6);
    c.company.waybillDigits = static_cast<int>(st.Int(7));
    c.nextSerial = st.Int(8);
    return c;
}

bool IsUniqueClash(Database& db) {
    return sqlite3_extended_errcode(db.Handle()) == SQLITE_CONSTRAINT_UNIQUE;
}

constexpr std::string_view kParcelColumns =
    "SELECT id, waybill, company, sender, sender_phone, sender_address, sender_zipcode, "
    "receiver, receiver_phone, receiver_address, receiver_zipcode, goods, weight, price_cents, "
    "status, created_at FROM parcels ";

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

}  // namespace

std::string ParcelStore::WaybillNumber(const Company& company, std::int64_t serial) {
    const int digits = std::clamp(company.waybillDigits, 4, 18);
    std::uint64_t modulus = 1;
    for (int i = 0; i < digits; ++i)
        modulus *= 10;
    // An odd multiplier that 5 does not divide is prime to every power of ten, so the map is
    // one-to-one over the serials; the company's own offset keeps two companies with the same
    // prefix from walking the same numbers.
    constexpr std::uint64_t kMultiplier = 2862933555777941757ull;
    std::uint64_t value = (MulMod(static_cast<std::uint64_t>(serial), kMultiplier, modulus) +
                           Fnv1a(company.name) % modulus) %
                          modulus;
    std::string number = std::to_string(value);
    return company.waybillPrefix + std::string(digits - number.size(), '0') + number;
}

std::vector<SenderAddress> ParcelStore::Addresses(std::int64_t userId) {
    std::lock_guard lock(store_.Mutex());
    Statement st(store_.Db().Handle(),
                 "SELECT id, linkman, phone, address, zipcode FROM addresses WHERE user_id = ? "
                 "ORDER BY id");
    st.Bind(1, userId);
    std::vector<SenderAddress> out;
    while (st.Next())
        out.push_back(SenderAddress{st.Int(0), st.Text(1), st.Text(2), st.Text(3), st.Text(4)});
    return out;
}

std::optional<std::int64_t> ParcelStore::AddAddress(std::int64_t userId, const SenderAddress& a,
                                                    std::time_t now) {
    std::lock_guard lock(store_.Mutex());
    Database& db = store_.Db();
    Statement st(db.Handle(),
                 "INSERT INTO addresses(user_id, linkman, phone, address, zipcode, created_at) "
                 "VALUES (?, ?, ?, ?, ?, ?)");
    st.Bind(1, userId)
        .Bind(2, a.linkman)
        .Bind(3, a.phone)
        .Bind(4, a.address)
        .Bind(5, a.zipcode)
        .Bind(6, static_cast<std::int64_t>(now));
    if (!st.Run())
        return std::nullopt;
    return db.LastInsertId();
}

bool ParcelStore::UpdateAddress(std::int64_t userId, const SenderAddress& a) {
    std::lock_guard lock(store_.Mutex());
    Database& db = store_.Db();
    Statement st(db.Handle(),
                 "UPDATE addresses SET linkman = ?, phone = ?, address = ?, zipcode = ? "
                 "WHERE id = ? AND user_id = ?");
    st.Bind(1, a.linkman).Bind(2, a.phone).Bind(3, a.address).Bind(4, a.zipcode);
    st.Bind(5, a.id).Bind(6, userId);
    return st.Run() && db.Changes() == 1;
}

bool ParcelStore::DeleteAddress(std::int64_t userId, std::int64_t id) {
    std::lock_guard lock(store_.Mutex());
    Database& db = store_.Db();
    Statement st(db.Handle(), "DELETE FROM addresses WHERE id = ? AND user_id = ?");
    st.Bind(1, id).Bind(2, userId);
    return st.Run() && db.Changes() == 1;
}

std::vector<Company> ParcelStore::Companies() {
    std::lock_guard lock(store_.Mutex());
    Statement st(store_.Db().Handle(),
                 "SELECT name, title, price_cents, vip_cents, svip_cents, stock, waybill_prefix, "
                 "waybill_digits FROM companies ORDER BY id");
    std::vector<Company> out;
    while (st.Next()) {
        out.push_back(Company{st.Text(0), st.Text(1), st.Int(2), st.Int(3), st.Int(4), st.Int(5),
                              st.Text(6), static_cast<int>(st.Int(7))});
    }
    return out;
}

std::optional<std::vector<OrderOutcome>> ParcelStore::PlaceOrders(
    std::int64_t userId, const std::vector<OrderLine>& lines, std::time_t now) {
    std::lock_guard lock(store_.Mutex());
    Database& db = store_.Db();
    // BEGIN IMMEDIATE: the balance and the stock read below cannot change before the commit.
    Transaction tx(db);
    if (!tx.Began())
        return std::nullopt;
    Statement account(db.Handle(), "SELECT balance_cents, tier FROM users WHERE id = ?");
    account.Bind(1, userId);
    if (!account.Next())
        return std::nullopt;
    const std::int64_t balance = account.Int(0);
    const int tier = static_cast<int>(account.Int(1));
    std::int64_t spent = 0;

    Statement insertParcel(
        db.Handle(),
        "INSERT INTO parcels(user_id, waybill, company, sender, sender_phone, sender_address, "
        "sender_zipcode, receiver, receiver_phone, receiver_address, receiver_zipcode, goods, "
        "weight, price_cents, status, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?)");
    Statement insertRecord(db.Handle(),
                           "INSERT INTO consume(user_id, onumber, money_cents, remark, type, time) "
                           "VALUES (?, ?, ?, ?, ?, ?)");
    std::map<std::string, std::optional<StockedCompany>> companies;
    std::vector<OrderOutcome> outcomes;
    outcomes.reserve(lines.size());

    for (const OrderLine& line : lines) {
        const api::ParcelGroup& g = *line.group;
        const api::ParcelReceiver& r = *line.receiver;
        OrderOutcome& out = outcomes.emplace_back();
        out.row = r.row;
        if (!line.refusal.empty()) {
            out.message = line.refusal;
            continue;
        }
        auto found = companies.find(g.company);
        if (found == companies.end())
            found = companies.emplace(g.company, FindCompany(db, g.company)).first;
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
        if (balance - spent < price) {
            out.message = kNoBalance;
            continue;
        }
        // A clash can only come from another company that shares the prefix and length; the
        // next serial then gives another number.
        bool inserted = false;
        for (int attempt = 0; attempt < 8 && !inserted; ++attempt) {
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
            if (!inserted && !IsUniqueClash(db))
                return std::nullopt;
        }
        if (!inserted)
            return std::nullopt;
        out.id = db.LastInsertId();
        out.priceCents = price;
        insertRecord.Reset();
        insertRecord.Bind(1, userId)
            .Bind(2, out.waybill)
            .Bind(3, price)
            .Bind(4, company->company.title + "下单")
            .Bind(5, kConsumeCharge)
            .Bind(6, static_cast<std::int64_t>(now));
        if (!insertRecord.Run())
            return std::nullopt;
        --company->company.stock;
        company->touched = true;
        spent += price;
    }

    for (const auto& [name, company] : companies) {
        if (!company || !company->touched)
            continue;
        Statement update(db.Handle(),
                         "UPDATE companies SET stock = ?, next_serial = ? WHERE id = ?");
        update.Bind(1, company->company.stock).Bind(2, company->nextSerial).Bind(3, company->id);
        if (!update.Run())
            return std::nullopt;
    }
    if (spent > 0) {
        Statement charge(db.Handle(),
                         "UPDATE users SET balance_cents = balance_cents - ?1 "
                         "WHERE id = ?2 AND balance_cents >= ?1");
        charge.Bind(1, spent).Bind(2, userId);
        if (!charge.Run() || db.Changes() != 1)
            return std::nullopt;
    }
    if (!tx.Commit())
        return std::nullopt;
    return outcomes;
}

CancelResult ParcelStore::Cancel(std::int64_t userId, std::string_view waybillOrId, std::time_t now,
                                 std::int64_t& balanceCents) {
    std::lock_guard lock(store_.Mutex());
    Database& db = store_.Db();
    Transaction tx(db);
    if (!tx.Began())
        return CancelResult::Failed;
    Statement byWaybill(db.Handle(),
                        "SELECT id, status, price_cents, company, waybill FROM parcels "
                        "WHERE user_id = ? AND waybill = ?");
    byWaybill.Bind(1, userId).Bind(2, waybillOrId);
    Statement byId(db.Handle(),
                   "SELECT id, status, price_cents, company, waybill FROM parcels "
                   "WHERE user_id = ? AND id = ?");
    Statement* found = &byWaybill;
    if (!byWaybill.Next()) {
        bool digits = !waybillOrId.empty() && waybillOrId.size() <= 18 &&
                      waybillOrId.find_first_not_of("0123456789") == std::string_view::npos;
        if (!digits)
            return CancelResult::NotFound;
        byId.Bind(1, userId).Bind(2,
                                  static_cast<std::int64_t>(std::stoll(std::string(waybillOrId))));
        if (!byId.Next())
            return CancelResult::NotFound;
        found = &byId;
    }
    const std::int64_t id = found->Int(0);
    const int status = static_cast<int>(found->Int(1));
    const std::int64_t price = found->Int(2);
    const std::string company = found->Text(3);
    const std::string waybill = found->Text(4);
    if (status == api::kParcelCancelled)
        return CancelResult::AlreadyCancelled;
    if (status != api::kParcelOrdered)
        return CancelResult::Shipped;

    Statement cancel(db.Handle(),
                     "UPDATE parcels SET status = ?, cancelled_at = ? WHERE id = ? AND status = ?");
    cancel.Bind(1, api::kParcelCancelled)
        .Bind(2, static_cast<std::int64_t>(now))
        .Bind(3, id)
        .Bind(4, api::kParcelOrdered);
    if (!cancel.Run() || db.Changes() != 1)
        return CancelResult::Failed;
    Statement refund(db.Handle(),
                     "UPDATE users SET balance_cents = balance_cents + ? WHERE id = ? "
                     "RETURNING balance_cents");
    refund.Bind(1, price).Bind(2, userId);
    if (!refund.Next())
        return CancelResult::Failed;
    balanceCents = refund.Int(0);
    refund.Next();
    Statement record(db.Handle(),
                     "INSERT INTO consume(user_id, onumber, money_cents, remark, type, time) "
                     "VALUES (?1, ?2, ?3, COALESCE((SELECT title FROM companies WHERE name = ?4), "
                     "?4) || '退单', ?5, ?6)");
    record.Bind(1, userId)
        .Bind(2, waybill)
        .Bind(3, price)
        .Bind(4, company)
        .Bind(5, kConsumeRefund)
        .Bind(6, static_cast<std::int64_t>(now));
    if (!refund.Ok() || !record.Run() || !tx.Commit())
        return CancelResult::Failed;
    return CancelResult::Done;
}

std::vector<ParcelOrder> ParcelStore::Parcels(std::int64_t userId, const ParcelFilter& filter,
                                              std::int64_t offset, int limit, std::int64_t& total) {
    constexpr std::string_view kByWaybill = "WHERE user_id = ?1 AND waybill = ?2 ";
    constexpr std::string_view kByRange =
        "WHERE user_id = ?1 AND created_at BETWEEN ?3 AND ?4 AND (?5 < 0 OR status = ?5) ";
    const std::string where(filter.waybill.empty() ? kByRange : kByWaybill);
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
    std::lock_guard lock(store_.Mutex());
    Database& db = store_.Db();
    Statement count(db.Handle(), "SELECT COUNT(*) FROM parcels " + where);
    bind(count);
    total = count.Next() ? count.Int(0) : 0;
    Statement page(db.Handle(), std::string(kParcelColumns) + where +
                                    "ORDER BY created_at DESC, id DESC LIMIT ?6 OFFSET ?7");
    bind(page);
    page.Bind(6, limit).Bind(7, offset);
    std::vector<ParcelOrder> out;
    while (page.Next())
        out.push_back(ReadParcel(page));
    return out;
}

std::vector<ConsumeRecord> ParcelStore::Records(std::int64_t userId, const RecordFilter& filter,
                                                std::int64_t offset, int limit,
                                                std::int64_t& total) {
    constexpr std::string_view kByOrder = "WHERE user_id = ?1 AND onumber = ?2 ";
    constexpr std::string_view kByRange =
        "WHERE user_id = ?1 AND time BETWEEN ?3 AND ?4 AND (?5 = '' OR instr(remark, ?5) > 0) "
        "AND (?6 = 0 OR type = ?6) ";
    const std::string where(filter.orderNo.empty() ? kByRange : kByOrder);
    auto bind = [&](Statement& st) {
        st.Bind(1, userId);
        if (filter.orderNo.empty()) {
            st.Bind(3, static_cast<std::int64_t>(filter.from))
                .Bind(4, static_cast<std::int64_t>(filter.to))
                .Bind(5, filter.remark)
                .Bind(6, filter.type);
        } else {
            st.Bind(2, filter.orderNo);
        }
    };
    std::lock_guard lock(store_.Mutex());
    Database& db = store_.Db();
    Statement count(db.Handle(), "SELECT COUNT(*) FROM consume " + where);
    bind(count);
    total = count.Next() ? count.Int(0) : 0;
    Statement page(db.Handle(), "SELECT onumber, money_cents, remark, type, time FROM consume " +
                                    where + "ORDER BY time DESC, id DESC LIMIT ?7 OFFSET ?8");
    bind(page);
    page.Bind(7, limit).Bind(8, offset);
    std::vector<ConsumeRecord> out;
    while (page.Next()) {
        out.push_back(ConsumeRecord{page.Text(0), page.Int(1), page.Text(2),
                                    static_cast<int>(page.Int(3)),
                                    static_cast<std::time_t>(page.Int(4))});
    }
    return out;
}

}  // namespace kelvari::service
