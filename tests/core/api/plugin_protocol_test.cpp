// The wire form of the plugin catalogue: a page as the stand-in writes it reads back in the same
// bytes, texts as the service sends them, and texts the reader must refuse.
#include <gtest/gtest.h>

#include "core/api/plugin_protocol.h"

namespace kelvari::api {
namespace {

// Both checks spell out exact bytes. They show that keys are written in alphabetical order, both
// in the page and in each entry, and not in the order of the PluginPage members.
TEST(PluginProtocolTest, APageReadsBackAndKeepsItsBytes) {
    PluginPage page;
    page.currentPage = 1;
    page.perPage = 10;
    page.total = 11;
    page.nextPageUrl = "http://h/v2/plugin?product=Kelvari&page=2";
    // The braced fields run id, name, title, description, logo, size, version, price, sha256. The
    // second entry is all empty texts and zeros, so defaults must round-trip as well.
    page.data = {
        {7, "kelvari_demo", "演示插件", "说明", "http://h/v2/image/3", 20000, 2, 9.9, "ab12"},
        {8, "free", "", "", "", 0, 1, 0, ""}};
    // Signature is not among the braced fields, so it is set here, and it is written between
    // sha256 and size.
    page.data[0].signature = "c2lnbmVk";
    const std::string text = WritePluginPage(page);
    EXPECT_TRUE(text.starts_with(
        R"({"current_page":1,"data":[{"description":"说明","id":7,"logo":"http://h/v2/image/3",)"
        R"("name":"kelvari_demo","price":9.9,"sha256":"ab12","signature":"c2lnbmVk","size":20000,)"
        R"("title":"演示插件",)"
        R"("version":2},)"))
        << text;
    // prevPageUrl is never set, yet it is still written, as an empty string, rather than left out.
    EXPECT_NE(
        text.find(R"("next_page_url":"http://h/v2/plugin?product=Kelvari&page=2","per_page":10,)"
                  R"("prev_page_url":"","total":11})"),
        std::string::npos)
        << text;
    Answer<PluginPage> read = ReadPluginPage(text);
    ASSERT_TRUE(read.Ok()) << read.Message();
    // Comparing whole pages checks every field of both entries, the Chinese texts and the empty
    // ones alike.
    EXPECT_EQ(read.Value(), page);
}

TEST(PluginProtocolTest, TextsAsTheServiceSendsThem) {
    const struct {
        const char* text;
        std::size_t entries;
        std::string next;
    } cases[] = {
        {R"({"data":[{"id":1,"name":"a"}],"next_page_url":"http://h/p2"})", 1, "http://h/p2"},
        {R"({"data":{"id":1},"next_page_url":null})", 0, ""},  // no array: no entries
        {R"([])", 0, ""},
    };
    // A null next_page_url reads as empty, data that is an object gives no entries, and a bare
    // array is still a readable page.
    for (const auto& c : cases) {
        Answer<PluginPage> read = ReadPluginPage(c.text);
        ASSERT_TRUE(read.Ok()) << c.text;
        EXPECT_EQ(read.Value().data.size(), c.entries) << c.text;
        EXPECT_EQ(read.Value().nextPageUrl, c.next) << c.text;
    }
    // Fields of the wrong JSON type do not fail the read. A missing name is empty and the quoted
    // "9.90" is taken as the number 9.9.
    Answer<PluginPage> read =
        ReadPluginPage(R"({"data":[{"id":"5","size":"1.5e3","version":true,"price":"9.90"}]})");
    ASSERT_TRUE(read.Ok());
    EXPECT_EQ(read.Value().data[0].name, "");
    EXPECT_DOUBLE_EQ(read.Value().data[0].price, 9.9);

    // Only text that is no JSON at all is refused: empty, an HTML error page, or cut off. Each
    // refusal carries a message.
    for (const char* text : {"", "<html>502 Bad Gateway</html>", R"({"data":[)"}) {
        Answer<PluginPage> refused = ReadPluginPage(text);
        EXPECT_EQ(refused.State(), AnswerState::kUnreadable) << text;
        EXPECT_NE(refused.Message(), "") << text;
    }
}

}  // namespace
}  // namespace kelvari::api
