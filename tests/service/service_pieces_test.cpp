// The service's pieces that need no running server: request checks, secrets, the data folder's
// names, versions and money, and the command line's fault switch.
#include <gtest/gtest.h>

#include "core/api/cipher.h"
#include "core/api/protocol.h"
#include "core/text/date_time.h"
#include "service/catalog.h"
#include "service/command_line.h"
#include "service/data_folder.h"
#include "service/http_front.h"
#include "service/pictures.h"
#include "service/request_check.h"
#include "service/router.h"
#include "service/secrets.h"

namespace kelvari::service {
namespace {

// A fixed clock for the signature cases, so the signed text and the expected results do not depend
// on the real time.
constexpr std::time_t kNow = 1700000000;

struct Signed {
    std::string text;
    std::string signature;
};

// BuildParams returns the text and fills s.signature through its out-parameter; the time `at` goes
// into the text, and CheckSignedFields later measures it against its own now.
Signed SignAt(std::time_t at, api::Params params = {{"account", "demo1"}, {"product", "Kelvari"}}) {
    Signed s;
    s.text = api::BuildParams(params, s.signature, at);
    return s;
}

TEST(CheckSignedFieldsTest, AcceptsOnlyTheClientsSignatureWithinTheWindow) {
    Signed ok = SignAt(kNow);
    CheckedFields checked = CheckSignedFields(ok.text, ok.signature, kNow);
    EXPECT_EQ(checked.result, FieldsCheck::Ok);
    EXPECT_EQ(checked.fields.at("account"), "demo1");

    // The window is 300 seconds either side and inclusive: 300 off is Ok and 301 is Stale. Each
    // case changes one thing from the valid request, and "a=1" with a matching digest still fails
    // as NoTimestamp.
    struct Case {
        std::string text, signature;
        std::time_t now;
        FieldsCheck expected;
    } cases[] = {
        {ok.text, ok.signature, kNow + 300, FieldsCheck::Ok},
        {ok.text, ok.signature, kNow - 300, FieldsCheck::Ok},
        {ok.text, ok.signature, kNow + 301, FieldsCheck::Stale},
        {ok.text, ok.signature, kNow - 301, FieldsCheck::Stale},
        {ok.text, std::string(32, '0'), kNow, FieldsCheck::BadSignature},
        {ok.text, "", kNow, FieldsCheck::BadSignature},
        // A field changed on the way, or the same fields in another order than the client's.
        {ok.text + "&x=1", ok.signature, kNow, FieldsCheck::BadSignature},
        {"product=Kelvari&account=demo1&timestamp=1700000000",
         api::Md5Hex("product=Kelvari&account=demo1&timestamp=1700000000"), kNow,
         FieldsCheck::BadSignature},
        {"a=1", api::Md5Hex("a=1"), kNow, FieldsCheck::NoTimestamp},
        {"a=%G1", "", kNow, FieldsCheck::Malformed},
        {"", "", kNow, FieldsCheck::Malformed},
    };
    // Streaming c.text names the failing case in the test output.
    for (const Case& c : cases)
        EXPECT_EQ(CheckSignedFields(c.text, c.signature, c.now).result, c.expected) << c.text;
    // The stale message must name the same 300-second window that the cases above test.
    EXPECT_NE(FieldsMessage(FieldsCheck::Stale).find("300秒"), std::string::npos);
}

// MaskEmail keeps two leading characters, but only one when the local part has just two ("ab"
// gives "a***"). IsTokenText rejects a 44-character text that ends in a quote.
TEST(RequestCheckTest, MasksAddressesAndReadsTargets) {
    EXPECT_EQ(MaskEmail("abcdef@example.com"), "ab***@example.com");
    EXPECT_EQ(MaskEmail("ab@example.com"), "a***@example.com");
    EXPECT_EQ(MaskEmail("abc@qq.com"), "ab***@qq.com");
    EXPECT_EQ(TargetQuery("/v2/agent?name=x&y=2"), "name=x&y=2");
    EXPECT_EQ(TargetQuery("/v2/agent"), "");
    EXPECT_TRUE(IsTokenText(std::string(44, 'A')));
    EXPECT_FALSE(IsTokenText("short"));
    EXPECT_FALSE(IsTokenText(std::string(43, 'A') + "\""));
}

TEST(CallTest, OpensAPasswordMadeByAClockInTheNextHour) {
    // The client's clock reads 11:01:00 while ours reads 10:59:00: its key has hour 11.
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 5;
    local.tm_mday = 1;
    local.tm_hour = 11;
    local.tm_min = 1;
    local.tm_isdst = -1;
    std::time_t client = std::mktime(&local);
    std::string token;
    // The key is built from the client's local time, so it belongs to hour 11. The token comes
    // back through the out-parameter and is later given to the call as xsrfToken.
    std::string key = api::NewSessionKey(token, true, text::LocalDateTime(client));
    api::Params fields = {{"password", api::EncryptText("abc123", key)}};
    std::string signature;
    api::BuildParams(fields, signature, client);

    HttpRequest request;
    Call call{request};
    // Our clock is two minutes behind the client's and still in hour 10, so trying our own hours
    // alone cannot open the password.
    call.now = client - 120;
    call.fields = fields;
    call.xsrfToken = token;
    EXPECT_EQ(call.Secret("password"), "abc123");
    call.fields.erase("timestamp");  // without the client's time only our hours are tried
    EXPECT_FALSE(call.Secret("password").has_value());
    // An empty field gives empty text, while an absent field gives no value at all.
    call.fields["password"] = "";
    EXPECT_EQ(call.Secret("password"), "");
    EXPECT_FALSE(call.Secret("missing").has_value());
}

// What the raw and the percent-encoded paths cannot show: text outside ASCII, and bytes that are
// no UTF-8 at all.
TEST(LogTextTest, EscapesWhatCouldBreakOrHideALine) {
    const struct {
        std::string text, logged;
    } cases[] = {
        {"/v2/订单/ok", "/v2/订单/ok"},
        {"a\r\nb\tc\\d", "a\\r\\nb\\tc\\\\d"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1b[31m\x7f", "\\x1b[31m\\x7f"},
        {"a\u0085b\u009bc", "a\\x85b\\x9bc"},      // C1 controls
        {"a\u2028b\u2029c", "a\\u2028b\\u2029c"},  // line and paragraph separators
        {"x\u202Egpj.exe", "x\\u202egpj.exe"},     // a right-to-left override
        {"a\xff"
         "b\xc3",
         "a\\xffb\\xc3"},                                       // not UTF-8, cut short
        {"\xc0\xaf\xed\xa0\x80", "\\xc0\\xaf\\xed\\xa0\\x80"},  // overlong, surrogate
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogText(c.text), c.logged) << c.logged;
}

// Two hashes of one password differ, which shows a fresh salt each time. The prefix stores the
// scheme and the iteration count, so CheckPassword can derive with that cost again; even a cost of
// 3 still verifies.
TEST(SecretsTest, PasswordHashesAreSaltedAndCarryTheirCost) {
    std::string a = HashPassword("demo1234", 1000);
    std::string b = HashPassword("demo1234", 1000);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind("pbkdf2-sha256$1000$", 0), 0u);
    EXPECT_TRUE(CheckPassword("demo1234", a));
    EXPECT_FALSE(CheckPassword("demo1235", a));
    EXPECT_TRUE(CheckPassword("x", HashPassword("x", 3)));
    // Empty text, a bare password, a non-numeric cost and another scheme are all refused.
    for (const char* bad : {"", "demo1234", "pbkdf2-sha256$x$a$b", "md5$1$AAAA$AAAA"})
        EXPECT_FALSE(CheckPassword("demo1234", bad)) << bad;
}

TEST(SecretsTest, CodesAndTokensHaveTheirForm) {
    for (int i = 0; i < 50; ++i) {
        std::string code = RandomCode();
        ASSERT_EQ(code.size(), 6u);
        EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
    }
    std::string token = RandomToken(32);
    // RandomToken(32) gives 44 characters, the length IsTokenText accepts, and two calls differ.
    EXPECT_EQ(token.size(), 44u);
    EXPECT_TRUE(IsTokenText(token));
    EXPECT_NE(token, RandomToken(32));
    EXPECT_EQ(Digest("abc").size(), 64u);
}

// Only a name with exactly one dot that has text on both sides, and no slash or backslash, is
// accepted. ImagePath gives empty text for a traversal name instead of a path outside /srv/data.
TEST(DataFolderTest, OnlyNamesTheServiceMakes) {
    for (const char* good : {"123.png", "pdd_orders-1.zip"})
        EXPECT_TRUE(IsServiceFileName(good)) << good;
    for (const char* bad :
         {"", "../x.png", "a/b.png", ".png", "x.", "a.b.c", "x", "..", "a\\b.png"})
        EXPECT_FALSE(IsServiceFileName(bad)) << bad;
    DataFolder data("/srv/data", "");
    EXPECT_EQ(data.ImagePath("../../etc/passwd"), "");
    EXPECT_EQ(data.Outbox(), "/srv/data/outbox");
}

// IPv4 addresses and IPv4-mapped IPv6 addresses group as the plain IPv4 address. Other IPv6
// addresses share a group when their first 64 bits match, and a zone suffix does not matter.
// Anything that does not parse gives empty text.
TEST(HttpFrontTest, ConnectionsCountPerAddressAndPerIpv6Network) {
    using G = HttpFront;
    EXPECT_EQ(G::AddressGroup("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(G::AddressGroup("::ffff:10.1.2.3"), "10.1.2.3");
    EXPECT_EQ(G::AddressGroup("2001:db8:1:2::1"), G::AddressGroup("2001:db8:1:2:ffff::9"));
    EXPECT_NE(G::AddressGroup("2001:db8:1:2::1"), G::AddressGroup("2001:db8:1:3::1"));
    EXPECT_EQ(G::AddressGroup("fe80::1%eth0"), G::AddressGroup("fe80::2"));
    EXPECT_NE(G::AddressGroup("2001:db8:1:2::1"), "");
    EXPECT_EQ(G::AddressGroup("not an address"), "");
}

TEST(CatalogTest, VersionsAndMoney) {
    // Each part is compared as a number and a missing part counts as zero: "1.10.0" is greater
    // because 10 > 9, and "1.3" equals "1.3.0".
    EXPECT_GT(CompareVersions("1.10.0", "1.9.9"), 0);
    EXPECT_EQ(CompareVersions("1.3", "1.3.0"), 0);
    EXPECT_LT(CompareVersions("1.3.0", "1.3.1"), 0);
    EXPECT_EQ(CentsText(123456), "1234.56");
    EXPECT_EQ(CentsText(5), "0.05");
    EXPECT_EQ(CentsText(0), "0.00");
    std::int64_t cents = 0;
    // ParseYuan accepts whole yuan or up to two decimals and gives cents: "9.9" becomes 990 and
    // "1000" becomes 100000.
    EXPECT_TRUE(ParseYuan("9.9", cents));
    EXPECT_EQ(cents, 990);
    EXPECT_TRUE(ParseYuan("1000", cents));
    EXPECT_EQ(cents, 100000);
    // A bare point on either side, three decimals, a sign, an exponent and letters are all
    // refused.
    for (const char* bad : {"", "1.", ".5", "1.234", "-1", "1e3", "abc"})
        EXPECT_FALSE(ParseYuan(bad, cents)) << bad;
}

TEST(PicturesTest, QrCodeAndMimeTypes) {
    std::string png = QrCodePng("http://127.0.0.1:8640/pay/2024061512000012345");
    // The kind of picture is judged from its leading bytes: the QR output is seen as PNG, a GIF89a
    // header as GIF, and anything else as empty text.
    EXPECT_EQ(PictureMimeType(png), "image/png");
    EXPECT_GT(png.size(), 100u);
    EXPECT_EQ(PictureMimeType("GIF89a..."), "image/gif");
    EXPECT_EQ(PictureMimeType("<html>"), "");
}

// Dropping an order's answer is a fault for tests and demos: never served to real accounts.
TEST(CommandLineTest, TheDropOrderAnswerFaultNeedsTheDemoWorld) {
    const struct {
        std::vector<std::string> extra;
        bool accepted;
        int dropped;
    } cases[] = {
        {{}, true, 0},
        {{"--demo"}, true, 0},
        {{"--demo", "--drop-order-answer", "2"}, true, 2},
        {{"--drop-order-answer", "2"}, false, 0},
        {{"--demo", "--drop-order-answer", "0"}, false, 0},
    };
    // The fault switch is accepted only together with --demo and only with a count above zero.
    for (const auto& c : cases) {
        // Every case starts from the same --db and --data arguments, so the cases differ only in
        // their extra switches.
        std::vector<std::string> args = {"--db", "k.db", "--data", "data"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ServiceSettings settings;
        std::string error;
        EXPECT_EQ(ParseServeArguments(args, settings, error), c.accepted) << error;
        // The parsed count is checked only for command lines that were accepted.
        if (c.accepted) {
            EXPECT_EQ(settings.dropOrderAnswer, c.dropped);
        }
    }
}

}  // namespace
}  // namespace kelvari::service
