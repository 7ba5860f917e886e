// The text routines of the HTTP layer: URL splitting, header lookup, header blocks and lists,
// cookies, redirects and the MIME table.

#include <gtest/gtest.h>

#include <regex>

#include "core/http/header_block.h"
#include "core/http/header_list.h"
#include "core/http/http_fetch.h"
#include "core/http/mime_types.h"
#include "core/http/response_headers.h"

namespace kelvari::http {
namespace {

TEST(SplitUrl, SplitsSchemeHostPortCredentialsAndPath) {
    struct Case {
        std::string_view url;
        std::string_view scheme, host;
        int port;
        std::string_view user, password, path;
    };
    const Case cases[] = {
        {"https://example.com/a/b?x=1", "https", "example.com", 443, "", "", "/a/b?x=1"},
        {"http://example.com:8080", "http", "example.com", 8080, "", "", "/"},
        {"HTTP://Host/p#frag", "http", "Host", 80, "", "", "/p#frag"},
        {"http://h?q=1", "http", "h", 80, "", "", "/?q=1"},
        {"http://user:pw@proxy.local:3128", "http", "proxy.local", 3128, "user", "pw", "/"},
        {"http://only@h/", "http", "h", 80, "only", "", "/"},
        {"ftp://h/x", "", "h", 0, "", "", "/x"},
        {"127.0.0.1:8888", "", "127.0.0.1", 8888, "", "", "/"},
        {"http://[::1]:81/v", "http", "[::1]", 81, "", "", "/v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        UrlParts p;
        ASSERT_TRUE(SplitUrl(c.url, p));
        EXPECT_EQ(p.scheme, c.scheme);
        EXPECT_EQ(p.host, c.host);
        EXPECT_EQ(p.port, c.port);
        EXPECT_EQ(p.user, c.user);
        EXPECT_EQ(p.password, c.password);
        EXPECT_EQ(p.path, c.path);
    }
    UrlParts p;
    for (std::string_view bad : {"", "http://", "http:///x", "http://h:99999/", "http://h:8x/"})
        EXPECT_FALSE(SplitUrl(bad, p)) << bad;

    std::string query, fragment;
    ASSERT_TRUE(SplitUrl("https://h/dir/page?x=1#top", p, query, fragment));
    EXPECT_EQ(p.path, "/dir/page");
    EXPECT_EQ(query, "x=1");
    EXPECT_EQ(fragment, "top");
}

TEST(HeaderValue, FindsTheFirstNameWithoutCaseAndTrimsSpaces) {
    const std::string block =
        "HTTP/1.1 200 OK\r\nx-token: abc  \r\nContent-Length: 12\r\nX-Token: second\r\n\r\n";
    EXPECT_EQ(HeaderValue(block, "X-TOKEN:"), "abc");
    EXPECT_EQ(HeaderValue(block, "content-length:"), "12");
    EXPECT_EQ(HeaderValue(block, "Location:"), "");
    EXPECT_EQ(HeaderValue("A:last", "A:"), "last");
    EXPECT_EQ(StatusCode(block), 200);
}

// A name is only a header's name at the start of its line: not inside a longer name, not in a
// value.
TEST(HeaderValue, MatchesNamesAtTheStartOfALineOnly) {
    const std::string block =
        "HTTP/1.1 201 Created\r\nX-Request-Id: other\r\nNote: Request-Id: forged\r\n"
        "request-id:  mine \r\n\r\n";
    EXPECT_EQ(HeaderValue(block, "Request-Id:"), "mine");
    EXPECT_EQ(HeaderValue("HTTP/1.1 200 OK\r\nMY-X-TOKEN: t\r\n\r\n", "X-TOKEN:"), "");
}

TEST(StatusCode, ReadsTheStatusLineOfAnyHttpVersion) {
    EXPECT_EQ(StatusCode("HTTP/1.1 404 Not Found\r\n\r\n"), 404);
    EXPECT_EQ(StatusCode("HTTP/1.0 302 Found\r\nLocation: /x\r\n\r\n"), 302);
    EXPECT_EQ(StatusCode("HTTP/2 204\r\n\r\n"), 204);
    EXPECT_EQ(StatusCode(""), 0);
    EXPECT_EQ(StatusCode("Content-Length: 5\r\n"), 0);
    EXPECT_EQ(StatusTextOf("HTTP/1.1 404 Not Found\r\n\r\n"), "Not Found");
}

TEST(BuildHeaderBlock, DefaultsExtraLinesAndGivenEmptyArguments) {
    const std::string defaults =
        "Accept:*/*\r\nAccept-Language:zh-cn\r\n"
        "Content-Type:application/x-www-form-urlencoded\r\n"
        "User-Agent:Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2)";
    EXPECT_EQ(BuildHeaderBlock(), defaults);
    EXPECT_EQ(BuildHeaderBlock("SIGN:0123abcd\r\n"), "SIGN:0123abcd\r\n\r\n" + defaults);
    EXPECT_EQ(BuildHeaderBlock({}, "", "", "", {}, {}, false, std::nullopt, ""), "");
    EXPECT_EQ(BuildHeaderBlock({}, "", "en", std::nullopt, "a=1;", "http://r/", true, "10.0.0.1",
                               "agent"),
              "Accept-Language:en\r\nContent-Type:application/x-www-form-urlencoded\r\n"
              "Cookie:a=1;\r\nReferer:http://r/\r\nX-Requested-With:XMLHttpRequest\r\n"
              "X-Forwarded-For:10.0.0.1\r\nCLIENTIP:10.0.0.1\r\nVIA:10.0.0.1\r\n"
              "REMOTE_ADDR:10.0.0.1\r\nUser-Agent:agent");
}

TEST(BuildHeaderBlock, AGivenEmptyClientAddressIsRandomAndTheSameOnAllFourLines) {
    const std::regex lines(
        "X-Forwarded-For:(\\d+\\.\\d+\\.\\d+\\.\\d+)\r\nCLIENTIP:\\1\r\nVIA:\\1\r\n"
        "REMOTE_ADDR:\\1");
    for (int i = 0; i < 50; ++i) {
        const std::string block = BuildHeaderBlock({}, "", "", "", {}, {}, false, "", "");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(block, m, lines)) << block;
        const std::string address = m[1];
        std::size_t pos = 0;
        for (int part = 0; part < 4; ++part) {
            const int n = std::stoi(address.substr(pos));
            EXPECT_GE(n, 1);
            EXPECT_LE(n, 255);
            pos = address.find('.', pos) + 1;
        }
    }
}

TEST(HeaderList, AddsReplacesAndKeepsByFlags) {
    std::string list;
    EXPECT_EQ(ApplyHeaderLine(list, " Accept ", "*/*", kHeaderAddIfNew), HeaderChange::kAdded);
    EXPECT_EQ(ApplyHeaderLine(list, "X-A", "1", kHeaderAddOrReplace), HeaderChange::kAdded);
    EXPECT_EQ(list, "Accept:*/*\r\nX-A:1");
    EXPECT_EQ(ApplyHeaderLine(list, "accept", "text/html", kHeaderAddIfNew),
              HeaderChange::kUnchanged);
    EXPECT_EQ(ApplyHeaderLine(list, "ACCEPT", "text/html", kHeaderAddOrReplace),
              HeaderChange::kReplaced);
    EXPECT_EQ(ApplyHeaderLine(list, "X-B", "2", kHeaderReplace), HeaderChange::kUnchanged);
    EXPECT_EQ(list, "Accept:text/html\r\nX-A:1");
    // A line break inside a value would add a line of its own: refused.
    EXPECT_EQ(ApplyHeaderLine(list, "X-C", "1\r\nHost: evil", kHeaderAdd),
              HeaderChange::kUnchanged);
    EXPECT_EQ(ApplyHeaderLine(list, "x-a", "", kHeaderReplace, true), HeaderChange::kRemoved);
    EXPECT_EQ(list, "Accept:text/html");
    EXPECT_EQ(ApplyHeaderLine(list, "Accept", "", kHeaderReplace, true), HeaderChange::kRemoved);
    EXPECT_EQ(list, "");
}

TEST(Cookies, SkipsDeletedCookiesAndLinesWithoutASemicolon) {
    const std::string block =
        "HTTP/1.1 200 OK\r\n"
        "Set-Cookie: session=abc123; Path=/; HttpOnly\r\n"
        "Set-Cookie: old=deleted; expires=Thu, 01-Jan-1970 00:00:01 GMT\r\n"
        "set-cookie:lang=zh;\r\n"
        "Set-Cookie: tail=nosemicolon\r\n\r\n";
    EXPECT_EQ(CookiesOf(block), "session=abc123; lang=zh;");
    EXPECT_EQ(CookieValueOf(block, "session"), "abc123");
    EXPECT_EQ(CookieValueOf(block, "LANG"), "zh");
    EXPECT_EQ(CookieValueOf(block, "tail"), "");
    EXPECT_EQ(CookieValueOf(block, "missing"), "");
    // A line without ";" never borrows the ";" of the next line.
    EXPECT_EQ(CookiesOf("Set-Cookie: a=1\r\nSet-Cookie: b=2; Path=/\r\n"), "b=2;");
}

TEST(ResponseHeaders, ContentDispositionAndLength) {
    const std::string_view disposition = "attachment; filename=plugin-7.zip";
    EXPECT_EQ(DispositionPart(disposition, 1), "attachment");
    EXPECT_EQ(DispositionPart(disposition, 2), "plugin-7.zip");
    EXPECT_EQ(DispositionPart("inline", 2), "");
    EXPECT_EQ(DispositionPart("attachment; filename=a.zip; size=3", 2), "a.zip");
    EXPECT_EQ(DispositionPart(disposition, 0), disposition);
    EXPECT_EQ(ContentLengthOf("HTTP/1.1 200 OK\r\nContent-Length: 6000000000\r\n\r\n"),
              6000000000LL);
    EXPECT_EQ(ContentLengthOf("HTTP/1.1 200 OK\r\n\r\n"), 0);
}

TEST(ResolveRedirect, MakesLocationsAbsoluteAgainstTheRequest) {
    const std::string_view current = "https://shop.example/dir/page?x=1";
    EXPECT_EQ(ResolveRedirect(current, "next"), "https://shop.example:443/dir/next");
    EXPECT_EQ(ResolveRedirect(current, "/root"), "https://shop.example:443/root");
    EXPECT_EQ(ResolveRedirect(current, "//cdn.example/f"), "https://cdn.example/f");
    EXPECT_EQ(ResolveRedirect(current, "HTTP://other/x"), "HTTP://other/x");
    EXPECT_EQ(ResolveRedirect(current, "next", false), "next");
    EXPECT_EQ(ResolveRedirect("http://h:8080/a/b#c?d", "e"), "http://h:8080/a/e");
    EXPECT_EQ(ResolveRedirect(current, ""), "");
}

TEST(MimeTable, FirstExactMatchWins) {
    EXPECT_EQ(MimeTable().size(), 80u);
    EXPECT_EQ(ExtensionFor("application/zip"), ".zip");
    EXPECT_EQ(ExtensionFor("application/zip; charset=utf-8"), "");
    EXPECT_EQ(ExtensionFor("Application/Zip"), "");
    EXPECT_EQ(ExtensionFor("application/octet-stream"), ".bin");
    EXPECT_EQ(ExtensionFor("video/x-msvideo"), ".avi");
    EXPECT_EQ(ExtensionFor(""), "");
}

}  // namespace
}  // namespace kelvari::http
