#pragma once
// The courier companies of the order tab's drop-down list: the placeholder first, then the
// service's companies in the reverse of its order, each shown with its three prices and carrying
// the identifier that an order sends as its company.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/parcel/parcel_service.h"

namespace kelvari::parcel {

using CourierCompany = api::CourierCompany;

inline constexpr std::string_view kCompanyPlaceholder = "请选择快递公司";

// One entry of the list. The placeholder (entry 0) has no company.
struct CompanyEntry {
    std::string text;
    std::optional<std::string> name;  // the company's identifier, owned by the entry

    friend bool operator==(const CompanyEntry&, const CompanyEntry&) = default;
};

// "圆通 2.5 元/VIP 2.3 元/SVIP 2 元": the title, a blank, and the three prices in their
// shortest decimal form.
std::string CompanyDisplayLine(const CourierCompany& company);

// The list for an answer: the placeholder, then the companies from the last to the first. A
// failed or unreadable answer gives the placeholder alone.
std::vector<CompanyEntry> CompanyEntries(const Answer<std::vector<CourierCompany>>& answer);

// Asks the service for the companies and builds the list (the loader of the order tab).
std::vector<CompanyEntry> LoadCourierCompanies(ParcelService& service);

// The identifier of the selected entry; nullopt for the placeholder (index 0) or no entry.
std::optional<std::string> SelectedCompanyName(const std::vector<CompanyEntry>& entries, int index);

}  // namespace kelvari::parcel
