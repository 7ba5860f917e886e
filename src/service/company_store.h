#pragma once
// Courier companies: three prices (tiers 1, 2 and 3 of the account), a waybill stock and a
// waybill form (a prefix and a number of digits), and the serial their next waybill takes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/database.h"

namespace kelvari::service {

struct Company {
    std::string name;
    std::string title;
    std::int64_t priceCents = 0;
    std::int64_t vipCents = 0;
    std::int64_t svipCents = 0;
    std::int64_t stock = 0;
    std::string waybillPrefix;
    int waybillDigits = 12;
};

// The company's price for an account of that tier.
std::int64_t TierPrice(const Company& company, int tier);

// The waybill number of a company's serial: its prefix and `digits` digits that run through
// every value once before any repeats, so numbers look scattered but never collide.
std::string WaybillNumber(const Company& company, std::int64_t serial);

// A company as an order takes waybills from it.
struct StockedCompany {
    std::int64_t id = 0;
    Company company;
    std::int64_t nextSerial = 1;
    bool touched = false;  // stock or serial changed since it was read
};

class CompanyStore : SqlStore {
public:
    explicit CompanyStore(Database& database) : SqlStore(database) {}

    // By name: added or replaced (keeping its serials).
    bool SaveCompany(const Company& company);
    // Every company, in the order they were recorded.
    std::vector<Company> Companies();

    // Inside a transaction another store holds on `connection`: the company by name, and its
    // stock and next serial written back.
    static std::optional<StockedCompany> Stocked(Connection& connection, const std::string& name);
    static bool SaveStock(Connection& connection, const StockedCompany& company);
};

}  // namespace kelvari::service
