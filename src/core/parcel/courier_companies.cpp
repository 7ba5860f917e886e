#include "core/parcel/courier_companies.h"

#include "core/api/json_value.h"
#include "core/text/number_format.h"

namespace kelvari::parcel {

std::string CompanyDisplayLine(const CourierCompany& company) {
    return company.title + ' ' + text::NumberText(company.price) + " 元/VIP " +
           text::NumberText(company.vip) + " 元/SVIP " + text::NumberText(company.svip) + " 元";
}

std::optional<std::vector<CourierCompany>> ParseCompanies(std::string_view text) {
    api::JsonValue json;
    if (!json.Parse(text))
        return std::nullopt;
    std::vector<CourierCompany> companies;
    const std::size_t count = json.Size();
    companies.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const api::JsonValue item = json.Item(i);
        companies.push_back({item.Text("name"), item.Text("title"), item.Number("price"),
                             item.Number("vip"), item.Number("svip")});
    }
    return companies;
}

std::vector<CompanyEntry> CompanyEntries(const ServiceAnswer& answer) {
    std::vector<CompanyEntry> entries{{std::string(kCompanyPlaceholder), std::nullopt}};
    if (!answer.ok)
        return entries;
    std::optional<std::vector<CourierCompany>> companies = ParseCompanies(answer.text);
    if (!companies)
        return entries;
    for (auto it = companies->rbegin(); it != companies->rend(); ++it)
        entries.push_back({CompanyDisplayLine(*it), it->name});
    return entries;
}

std::vector<CompanyEntry> LoadCourierCompanies(ParcelService& service) {
    return CompanyEntries(service.ListCompanies());
}

std::optional<std::string> SelectedCompanyName(const std::vector<CompanyEntry>& entries,
                                               int index) {
    if (index <= 0 || index >= static_cast<int>(entries.size()))
        return std::nullopt;
    return entries[index].name;
}

}  // namespace kelvari::parcel
