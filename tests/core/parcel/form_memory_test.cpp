// What the order windows remember per account: kept apart by account, the export wizard's
// choices read back as written, and lines that are not such choices refused.

#include "core/parcel/form_memory.h"

#include <gtest/gtest.h>

#include "core/app/config_store.h"

namespace kelvari::parcel {
namespace {

TEST(FormMemoryTest, ChoicesAreKeptPerAccountAndNoAccountKeepsNothing) {
    app::ConfigStore config;
    RememberChoice(config, "zhang", kChosenCompany, "yto");
    RememberChoice(config, "li", kChosenCompany, "sto");
    RememberChoice(config, "", kChosenCompany, "ems");
    EXPECT_EQ(RememberedChoice(config, "zhang", kChosenCompany), "yto");
    EXPECT_EQ(RememberedChoice(config, "li", kChosenCompany), "sto");
    EXPECT_EQ(RememberedChoice(config, "zhang", kChosenSender), "");
    EXPECT_EQ(RememberedChoice(config, "", kChosenCompany), "");
    // A name that would break a line of the file never becomes a key.
    RememberChoice(config, "a=b]\r\n[x", kChosenSender, "7");
    app::ConfigStore reread;
    ASSERT_TRUE(reread.Load(config.ToBytes()));
    EXPECT_EQ(RememberedChoice(reread, "a=b]\r\n[x", kChosenSender), "7");
    EXPECT_EQ(RememberedChoice(reread, "zhang", kChosenCompany), "yto");
}

TEST(FormMemoryTest, ExportChoicesReadBackAsWritten) {
    ExportOptions options;
    options.columns = {1, 3, 12};
    options.titleMode = kTitlesSmart;
    options.allPages = true;
    options.separator = "|,";  // the separator may hold the line's own marks
    const std::optional<ExportOptions> back = ParseExportChoices(ExportChoicesText(options));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->columns, options.columns);
    EXPECT_EQ(back->titleMode, kTitlesSmart);
    EXPECT_TRUE(back->allPages);
    EXPECT_EQ(back->separator, "|,");

    for (const char* bad : {"", "1,2|1", "|1|0|", "1,x|1|0|", "1|1|2|", "1,-3|1|0|", "1||0|"})
        EXPECT_FALSE(ParseExportChoices(bad)) << bad;
    // Tables of other columns keep their choices apart.
    EXPECT_NE(ExportChoiceKey({"序号", "快递单号"}), ExportChoiceKey({"序号", "交易时间"}));
}

}  // namespace
}  // namespace kelvari::parcel
