// Reading a catalogue page: the records in order, the logos with the placeholder standing in,
// the next page, and answers that are not JSON.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "core/plugins/catalog_page.h"

namespace kelvari::plugins {
namespace {

// Reads four bytes from `at` as an unsigned big-endian number, the way PNG stores lengths and
// sizes; bytes 00 00 00 30 give 48. The caller must leave at least four bytes after `at`.
std::uint32_t BigEndian(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

TEST(CatalogPageTest, RecordsInOrderWithLogosAndTheNextPage) {
    const std::string text = R"({"data":[
        {"id":7,"name":"taobao_orders","title":"淘宝订单助手","description":"自动提取",
         "logo":"http://logos/7.png","size":1536,"version":3,"price":0,
         "sha256":"2450E0B65A2EFD73A784E193228DDF50D8D48A364B628F568E8793D3D1CFE535"},
        {"id":8,"name":"pdd_orders","title":"拼多多","description":"","logo":"http://logos/gone",
         "size":10,"version":2,"price":9.9},
        {"id":9,"name":"jd_orders","title":"京东","logo":""},
        {"title":"bare"}],
        "next_page_url":"http://127.0.0.1:8640/v2/plugin?product=Kelvari&page=2"})";
    std::map<std::string, int> asked;
    // Counts every URL the reader asks for and answers only the first logo; any other URL gets an
    // empty answer, which stands for a logo that did not come.
    auto fetch = [&asked](const std::string& url) {
        ++asked[url];
        return url == "http://logos/7.png" ? std::string("\x89PNG-seven") : std::string();
    };
    std::optional<CatalogPage> page = ReadCatalogPage(text, fetch);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->records.size(), 4u);
    EXPECT_EQ(page->nextPageUrl, "http://127.0.0.1:8640/v2/plugin?product=Kelvari&page=2");

    const PluginRecord& first = page->records[0];
    EXPECT_EQ(first.id, 7);
    EXPECT_EQ(first.Name(), "taobao_orders");
    EXPECT_EQ(first.title, "淘宝订单助手");
    EXPECT_EQ(first.description, "自动提取");
    EXPECT_EQ(first.size, 1536);
    EXPECT_EQ(first.version, 3);
    EXPECT_EQ(first.price, 0);
    EXPECT_EQ(first.logo, "\x89PNG-seven");
    // The upper-case digest in the JSON comes back in lower case.
    EXPECT_EQ(first.sha256, "2450e0b65a2efd73a784e193228ddf50d8d48a364b628f568e8793d3d1cfe535");
    EXPECT_EQ(first.status, 0u);  // not probed yet
    ASSERT_TRUE(first.stateBlock);
    // A state block exists even before anything is loaded, and it starts at state 0.
    EXPECT_EQ(first.stateBlock->state, 0);

    EXPECT_DOUBLE_EQ(page->records[1].price, 9.9);
    // A logo that did not come and an entry without a logo both show the placeholder.
    EXPECT_EQ(page->records[1].logo, PlaceholderLogo());
    EXPECT_EQ(page->records[2].logo, PlaceholderLogo());
    EXPECT_EQ(asked.size(), 2u);  // the empty URL is never asked for

    const PluginRecord& bare = page->records[3];
    // Fields missing from an entry fall back to zero or empty instead of failing the page.
    EXPECT_EQ(bare.id, 0);
    EXPECT_EQ(bare.Name(), "");
    EXPECT_EQ(bare.size, 0);
    EXPECT_EQ(bare.sha256, "");
    EXPECT_NE(first.stateBlock, page->records[1].stateBlock);  // one block per record
}

TEST(CatalogPageTest, EmptyPageAndAnswersThatAreNotJson) {
    // An empty data array is still a valid page.
    std::optional<CatalogPage> empty = ReadCatalogPage(R"({"data":[],"next_page_url":""})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->records.empty());
    EXPECT_EQ(empty->nextPageUrl, "");

    // An HTML error page and an empty answer both give no page at all, unlike an empty data array.
    EXPECT_FALSE(ReadCatalogPage("<html>502 Bad Gateway</html>"));
    EXPECT_FALSE(ReadCatalogPage(""));

    // Without a fetch every record shows the placeholder.
    std::optional<CatalogPage> unfetched =
        ReadCatalogPage(R"({"data":[{"id":1,"name":"a","logo":"http://x/1.png"}]})");
    ASSERT_TRUE(unfetched);
    EXPECT_EQ(unfetched->records.at(0).logo, PlaceholderLogo());
    // The logo URL is kept even though it was never fetched.
    EXPECT_EQ(unfetched->records.at(0).logoUrl, "http://x/1.png");
}

TEST(CatalogPageTest, PlaceholderIsA48PixelPng) {
    const std::string_view png = PlaceholderLogo();
    // 33 bytes is the least that reaches past the IHDR chunk: 8 of signature, 4 of length, 4 of
    // type, 13 of data and 4 of CRC.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // Width and then height follow the IHDR type as 32-bit big-endian numbers at offsets 16 and
    // 20.
    EXPECT_EQ(BigEndian(png, 16), 48u);
    EXPECT_EQ(BigEndian(png, 20), 48u);
    // The last chunk's type sits 8 bytes from the end, just before its 4-byte CRC.
    EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
}

}  // namespace
}  // namespace kelvari::plugins
