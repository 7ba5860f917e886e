/*
 * Tests the courier-company helpers. CompanyDisplayLine turns one company into a line of text.
 * CompanyEntries puts a placeholder entry before the companies, and SelectedCompanyName maps a
 * list index back to a company identifier. LoadCourierCompanies builds the same entries from a
 * fake service's list.
 */
#include "core/parcel/courier_companies.h"

#include <gtest/gtest.h>

#include "core/api/parcel_protocol.h"
#include "workflow_fakes.h"

namespace kelvari::parcel {
namespace {

// Each case gives the company's identifier, title and three prices, and the line it must produce.
// Prices print in their shortest form, so 2 shows as "2" and 12.25 stays "12.25". An empty title
// leaves the line starting with a space.
TEST(CompanyDisplayLine, WritesTheTitleAndTheThreePricesInShortestForm) {
    struct Case {
        CourierCompany company;
        std::string line;
    };
    const Case cases[] = {
        {{"yto", "圆通", 2.5, 2.3, 2}, "圆通 2.5 元/VIP 2.3 元/SVIP 2 元"},
        {{"ems", "邮政EMS", 3, 0.1, 12.25}, "邮政EMS 3 元/VIP 0.1 元/SVIP 12.25 元"},
        {{"", "", 0, 0, 0}, " 0 元/VIP 0 元/SVIP 0 元"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompanyDisplayLine(c.company), c.line);
}

// The companies come after the placeholder in reverse order: C, b, a. The entry for C carries the
// identifier "" rather than nullopt, which keeps it apart from the placeholder.
TEST(CompanyEntries, PutThePlaceholderFirstAndTheCompaniesInReverse) {
    const std::vector<CourierCompany> companies = {
        {"a", "A", 1, 1, 1}, {"b", "B", 2, 2, 2}, {"", "C", 3.5, 0, 0}};
    const std::vector<CompanyEntry> entries = CompanyEntries(companies);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0], (CompanyEntry{"请选择快递公司", std::nullopt}));
    EXPECT_EQ(entries[1], (CompanyEntry{"C 3.5 元/VIP 0 元/SVIP 0 元", ""}));
    EXPECT_EQ(entries[2].name, "b");
    EXPECT_EQ(entries[3].name, "a");

    EXPECT_EQ(SelectedCompanyName(entries, 0), std::nullopt);
    EXPECT_EQ(SelectedCompanyName(entries, 1), "");  // an empty identifier is still a company
    EXPECT_EQ(SelectedCompanyName(entries, 3), "a");
    // Indices past the end (4) and below zero (-1) select nothing rather than failing.
    EXPECT_EQ(SelectedCompanyName(entries, 4), std::nullopt);
    EXPECT_EQ(SelectedCompanyName(entries, -1), std::nullopt);
}

// Four kinds of answer each leave only the placeholder: a lost connection, HTML that cannot be
// read as a company list, an empty list and a refusal. Message() is printed only if an assertion
// fails.
TEST(CompanyEntries, AFailedOrUnreadableAnswerLeavesThePlaceholderAlone) {
    using Companies = Answer<std::vector<CourierCompany>>;
    const Companies answers[] = {
        Companies::Lost("网络连接失败，请确认网络后重试！"),
        api::ReadCompanies("<html>busy</html>"),
        std::vector<CourierCompany>{},
        Companies::Refused("会话已过期"),
    };
    for (const Companies& answer : answers) {
        const std::vector<CompanyEntry> entries = CompanyEntries(answer);
        ASSERT_EQ(entries.size(), 1u) << answer.Message();
        EXPECT_EQ(entries[0].text, kCompanyPlaceholder);
    }
}

// The fake's single company lands at index 1, right after the placeholder.
TEST(LoadCourierCompanies, AsksTheServiceForTheList) {
    fake::FakeParcelService service;
    service.companies = std::vector<CourierCompany>{{"zto", "中通", 2.6, 2.4, 2.2}};
    const std::vector<CompanyEntry> entries = LoadCourierCompanies(service);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1], (CompanyEntry{"中通 2.6 元/VIP 2.4 元/SVIP 2.2 元", "zto"}));
}

}  // namespace
}  // namespace kelvari::parcel
