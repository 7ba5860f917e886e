/*
 * Tests JsonValue, a view that is filled by Parse and then read through member, item and typed
 * readers. Parse reports failure both by its result and through LastError. A failed parse leaves
 * an empty view. Reading a missing or mistyped member never fails: it gives an empty view, empty
 * text, zero or false. Copies of views stay valid after their parent is gone. Numbers are read
 * from strings too and clamped to int. Very deep nesting is refused while 64 levels still parse.
 */
#include "core/api/json_value.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvari::api {
namespace {

TEST(JsonValue, ReadsAPagedListTheWayCallersDo) {
    JsonValue root;
    ASSERT_TRUE(root.Parse(R"({"current_page": 2, "next_page_url": null,
        "data": [{"id": 7, "waybill": "YT123", "price": 3.5, "ok": true},
                 {"id": 8, "waybill": "", "price": 12, "ok": false}]})"));
    EXPECT_TRUE(root.LastError().empty());
    EXPECT_EQ(root.Integer("current_page"), 2);
    // A null member reads as empty text.
    EXPECT_EQ(root.Text("next_page_url"), "");

    JsonValue data = root.Member("data");
    ASSERT_EQ(data.Size(), 2u);
    JsonValue first = data.Item(0);
    EXPECT_EQ(first.Integer("id"), 7);
    EXPECT_EQ(first.Text("waybill"), "YT123");
    EXPECT_DOUBLE_EQ(first.Number("price"), 3.5);
    EXPECT_TRUE(first.Boolean("ok"));
    JsonValue second = data.Item(1);
    EXPECT_FALSE(second.Boolean("ok"));
    EXPECT_DOUBLE_EQ(second.Number("price"), 12.0);
    // Indexing past the end gives an empty view rather than an error, and reading from that view
    // is empty too.
    EXPECT_TRUE(data.Item(2).IsEmpty());
    EXPECT_EQ(data.Item(2).Text("id"), "");
}

TEST(JsonValue, MissingMembersReadAsNothing) {
    JsonValue root;
    ASSERT_TRUE(root.Parse(R"({"a": 1})"));
    EXPECT_EQ(root.Text("missing"), "");
    EXPECT_EQ(root.Integer("missing"), 0);
    EXPECT_EQ(root.Number("missing"), 0.0);
    EXPECT_FALSE(root.Boolean("missing"));
    EXPECT_TRUE(root.Member("missing").IsEmpty());
    EXPECT_EQ(root.Member("missing").Size(), 0u);
    EXPECT_EQ(root.Member("missing").Member("deeper").Text("x"), "");
    // Field readers on an array or scalar find no members either.
    JsonValue array;
    ASSERT_TRUE(array.Parse("[1,2]"));
    // Text on an array finds no member even for the key "0", and Size of an object is 0, so Size
    // counts array items only.
    EXPECT_EQ(array.Text("0"), "");
    EXPECT_EQ(root.Size(), 0u);
}

TEST(JsonValue, TextOfNonStringMembers) {
    JsonValue root;
    ASSERT_TRUE(root.Parse(
        R"({"int": 42, "neg": -7, "real": 12.5, "tiny": 0.1, "yes": true, "obj": {"k": 1}})"));
    // A number becomes its short decimal text, so 0.1 reads as "0.1", and true reads as "true".
    EXPECT_EQ(root.Text("int"), "42");
    EXPECT_EQ(root.Text("neg"), "-7");
    EXPECT_EQ(root.Text("real"), "12.5");
    EXPECT_EQ(root.Text("tiny"), "0.1");
    EXPECT_EQ(root.Text("yes"), "true");
    EXPECT_EQ(root.Text("obj"), "");  // not its JSON text: a hostile answer nests deep
}

TEST(JsonValue, AnAnswerNestedDeeperThanAnyOfTheServicesIsRefused) {
    // 100,000 levels in 200 KB: reading it as text once overflowed the stack.
    const std::string deep =
        R"({"qq": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
    JsonValue root;
    EXPECT_FALSE(root.Parse(deep));
    // The deep text is refused with a reason, and reading afterwards gives empty.
    EXPECT_FALSE(root.LastError().empty());
    EXPECT_EQ(root.Text("qq"), "");
    // Brackets inside strings do not count; 64 levels still parse.
    ASSERT_TRUE(root.Parse(R"({"s": ")" + std::string(1000, '[') + R"(\"]"})"));
    // The escaped quote stays inside the string, so the text read back ends with a quote and a
    // bracket.
    EXPECT_EQ(root.Text("s"), std::string(1000, '[') + "\"]");
    EXPECT_TRUE(root.Parse(std::string(64, '[') + std::string(64, ']')));
}

TEST(JsonValue, NumbersFromOtherShapes) {
    JsonValue root;
    ASSERT_TRUE(root.Parse(R"({"money": "12.50", "tier": "3", "big": 5000000000, "low": -5000000000,
        "frac": -2.9, "huge": 1e300, "flag": "1", "zero": 0, "word": "yes"})"));
    EXPECT_DOUBLE_EQ(root.Number("money"), 12.5);
    EXPECT_EQ(root.Integer("tier"), 3);
    // Integer clamps values outside int: 5000000000 and 1e300 give INT_MAX, -5000000000 gives
    // INT_MIN, and -2.9 is cut toward zero to -2.
    EXPECT_EQ(root.Integer("big"), std::numeric_limits<int>::max());
    EXPECT_EQ(root.Integer("low"), std::numeric_limits<int>::min());
    EXPECT_EQ(root.Integer("frac"), -2);
    EXPECT_EQ(root.Integer("huge"), std::numeric_limits<int>::max());
    // The string "1" reads as true, while the number 0 and the word "yes" read as false.
    EXPECT_TRUE(root.Boolean("flag"));
    EXPECT_FALSE(root.Boolean("zero"));
    EXPECT_FALSE(root.Boolean("word"));
}

TEST(JsonValue, UnicodeEscapesBecomeUtf8) {
    JsonValue root;
    ASSERT_TRUE(root.Parse(R"({"name": "\u5f20\u4e09", "smile": "\ud83d\ude00", "raw": "李四"})"));
    EXPECT_EQ(root.Text("name"), "张三");
    EXPECT_EQ(root.Text("smile"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(root.Text("raw"), "李四");
}

TEST(JsonValue, ViewsOutliveTheirParent) {
    JsonValue item;
    {
        JsonValue root;
        ASSERT_TRUE(root.Parse(R"([{"name": "first"}, {"name": "second"}])"));
        // item must keep its data after root is destroyed at the closing brace.
        item = root.Item(1);
    }
    EXPECT_EQ(item.Text("name"), "second");
}

TEST(JsonValue, FailedParseReportsAndEmptiesTheView) {
    JsonValue root;
    ASSERT_TRUE(root.Parse(R"({"a": "b"})"));
    for (const char* bad : {"", "{", R"({"a": })", "[1,]", "{} trailing", "<html>"}) {
        // Each bad text, including trailing text after a complete value, leaves the view empty, so
        // the "a" from the earlier parse is gone.
        EXPECT_FALSE(root.Parse(bad)) << bad;
        EXPECT_FALSE(root.LastError().empty()) << bad;
        EXPECT_TRUE(root.IsEmpty());
        EXPECT_EQ(root.Text("a"), "");
    }
    // A bare scalar is a valid document, and a successful parse clears LastError.
    EXPECT_TRUE(root.Parse("\"scalar\""));
    EXPECT_TRUE(root.LastError().empty());
}

}  // namespace
}  // namespace kelvari::api
