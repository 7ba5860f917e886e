/*
 * Keeps courier companies in the companies table and turns a company's serial into its waybill
 * number. Every read selects the same column list, which ReadCompany decodes by position.
 * SaveCompany inserts or updates by name under its own lock. Stocked and SaveStock are static and
 * run on a connection the caller already holds, so a stock change can share another store's
 * transaction.
 */
#include "service/company_store.h"

#include <algorithm>

#include "core/api/price_tier.h"

namespace kelvari::service {
namespace {

// (a * b) % m without overflow for m below 2^62.
std::uint64_t MulMod(std::uint64_t a, std::uint64_t b, std::uint64_t m) {
    // Double-and-add: a and result stay below m, so each sum is below 2m and fits in 64 bits for m
    // under 2^62. MulMod(7, 3, 10) gives result 7 and a 4, then result 11 % 10 = 1, which equals
    // 21 % 10.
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
    // The 64-bit FNV-1a offset basis and prime; the multiplication wraps modulo 2^64, as unsigned
    // arithmetic does.
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// The column order here is the index order ReadCompany relies on; the trailing space lets callers
// append WHERE or ORDER BY.
constexpr std::string_view kSelectCompany =
    "SELECT name, title, price_cents, vip_cents, svip_cents, stock, waybill_prefix, "
    "waybill_digits, id, next_serial FROM companies ";

StockedCompany ReadCompany(const Statement& st) {
    StockedCompany c;
    c.company = Company{st.Text(0), st.Text(1), st.Int(2),  st.Int(3),
                        st.Int(4),  st.Int(5),  st.Text(6), static_cast<int>(st.Int(7))};
    c.id = st.Int(8);
    c.nextSerial = st.Int(9);
    return c;
}

}  // namespace

std::int64_t TierPrice(const Company& c, int tier) {
    return api::PriceForTier(api::PriceTierFromWire(tier), c.priceCents, c.vipCents, c.svipCents);
}

std::string WaybillNumber(const Company& company, std::int64_t serial) {
    // Clamped so the modulus, at most 10^18, fits in 64 bits and stays under MulMod's bound; a
    // waybillDigits of 2 still yields four digits.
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
    // Left-padded to the full width: value 4567 with six digits becomes "004567" after the prefix.
    std::string number = std::to_string(value);
    return company.waybillPrefix + std::string(digits - number.size(), '0') + number;
}

bool CompanyStore::SaveCompany(const Company& company) {
    Connection c = Lock();
    // The update leaves id and next_serial alone, so a replaced company keeps counting from its
    // old serial.
    Statement st(c,
                 "INSERT INTO companies(name, title, price_cents, vip_cents, svip_cents, stock, "
                 "waybill_prefix, waybill_digits) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
                 "ON CONFLICT(name) DO UPDATE SET title = ?2, price_cents = ?3, vip_cents = ?4, "
                 "svip_cents = ?5, stock = ?6, waybill_prefix = ?7, waybill_digits = ?8");
    st.Bind(1, company.name)
        .Bind(2, company.title)
        .Bind(3, company.priceCents)
        .Bind(4, company.vipCents)
        .Bind(5, company.svipCents)
        .Bind(6, company.stock)
        .Bind(7, company.waybillPrefix)
        .Bind(8, company.waybillDigits);
    return st.Run();
}

std::vector<Company> CompanyStore::Companies() {
    Connection c = Lock();
    Statement st(c, std::string(kSelectCompany) + "ORDER BY id");
    std::vector<Company> out;
    while (st.Next())
        out.push_back(ReadCompany(st).company);
    return out;
}

std::optional<StockedCompany> CompanyStore::Stocked(Connection& c, const std::string& name) {
    Statement st(c, std::string(kSelectCompany) + "WHERE name = ?");
    st.Bind(1, name);
    // No row gives nullopt; a company that is found starts with touched false.
    if (!st.Next())
        return std::nullopt;
    return ReadCompany(st);
}

bool CompanyStore::SaveStock(Connection& c, const StockedCompany& company) {
    // Writes only stock and next_serial, matched by the id that Stocked read rather than by name.
    Statement update(c, "UPDATE companies SET stock = ?, next_serial = ? WHERE id = ?");
    update.Bind(1, company.company.stock).Bind(2, company.nextSerial).Bind(3, company.id);
    return update.Run();
}

}  // namespace kelvari::service
