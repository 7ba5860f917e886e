/*
 * Builds the company drop-down from the service's answer. Entry 0 is the placeholder without an
 * identifier, and every later entry pairs a display line with the company's name, so a list index
 * leads straight to the identifier an order sends.
 */
#include "core/parcel/courier_companies.h"

#include "core/text/number_format.h"

namespace kelvari::parcel {

std::string CompanyDisplayLine(const CourierCompany& company) {
    return company.title + ' ' + text::NumberText(company.price) + " 元/VIP " +
           text::NumberText(company.vip) + " 元/SVIP " + text::NumberText(company.svip) + " 元";
}

std::vector<CompanyEntry> CompanyEntries(const Answer<std::vector<CourierCompany>>& answer) {
    std::vector<CompanyEntry> entries{{std::string(kCompanyPlaceholder), std::nullopt}};
    if (!answer.Ok())
        return entries;
    const std::vector<CourierCompany>& companies = answer.Value();
    // Walking from rbegin puts the service's last company at index 1.
    for (auto it = companies.rbegin(); it != companies.rend(); ++it)
        entries.push_back({CompanyDisplayLine(*it), it->name});
    return entries;
}

std::vector<CompanyEntry> LoadCourierCompanies(ParcelService& service) {
    return CompanyEntries(service.ListCompanies());
}

std::optional<std::string> SelectedCompanyName(const std::vector<CompanyEntry>& entries,
                                               int index) {
    // A negative index (nothing selected) and an index past the end give nothing rather than
    // reading out of range.
    if (index <= 0 || index >= static_cast<int>(entries.size()))
        return std::nullopt;
    return entries[index].name;
}

}  // namespace kelvari::parcel
