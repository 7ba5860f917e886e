#include "core/http/http_fetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/http/header_block.h"
#include "loopback_server.h"
#include "support/closed_port.h"

namespace kelvari::http {
namespace {

using kelvari::testing::ClosedPort;
using testing::Answer;
using testing::LoopbackServer;
using testing::Reply;
using testing::SeenRequest;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kDefaultLines =
    "Accept:*/*\r\n"
    "Accept-Language:zh-cn\r\n"
    "Content-Type:application/x-www-form-urlencoded\r\n"
    "User-Agent:Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2)\r\n";

Reply Ok(const SeenRequest&) {
    return Answer("HTTP/1.1 200 OK", "", "hello");
}

TEST(HttpFetch, SendsTheDefaultHeaderBlockAndTheBodyAsGiven) {
    LoopbackServer server(Ok);
    std::string headers;
    const std::string body = HttpFetch(
        server.Url("/api/x?y=1"), {.verb = "post", .body = "a=1&b=2", .responseHeaders = &headers});
    EXPECT_EQ(body, "hello");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].raw, "POST /api/x?y=1 HTTP/1.1\r\n" + server.HostHeader() +
                                            "\r\n" + std::string(kDefaultLines) +
                                            "Content-Length: 7\r\n\r\na=1&b=2");
    EXPECT_EQ(headers, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
}

TEST(HttpFetch, AGivenHeaderBlockIsSentUnchangedAndAnEmptyOneAddsNothing) {
    LoopbackServer server(Ok);
    // The API pipeline's form: extra lines, an empty line, then the defaults.
    const std::string block = BuildHeaderBlock("SIGN:ABC123\r\nX-TOKEN:t0k\r\n");
    EXPECT_EQ(HttpFetch(server.Url("/"), {.headerBlock = block}), "hello");
    EXPECT_EQ(HttpFetch(server.Url(""), {.verb = "delete", .headerBlock = ""}), "hello");
    // A big body travels whole (no "Expect: 100-continue" round).
    const std::string big(5000, 'z');
    EXPECT_EQ(HttpFetch(server.Url("/big"), {.verb = "PUT", .body = big, .headerBlock = ""}),
              "hello");

    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].head, "GET / HTTP/1.1\r\n" + server.HostHeader() +
                                "\r\nSIGN:ABC123\r\nX-TOKEN:t0k\r\n" + std::string(kDefaultLines) +
                                "\r\n");
    EXPECT_EQ(seen[1].head, "DELETE / HTTP/1.1\r\n" + server.HostHeader() + "\r\n\r\n");
    EXPECT_EQ(seen[2].head,
              "PUT /big HTTP/1.1\r\n" + server.HostHeader() + "\r\nContent-Length: 5000\r\n\r\n");
    EXPECT_EQ(seen[2].body, big);
}

TEST(HttpFetch, AHeaderLineWithoutAColonRefusesTheRequest) {
    LoopbackServer server(Ok);
    std::string headers = "stale";
    EXPECT_EQ(HttpFetch(server.Url("/"),
                        {.headerBlock = "Accept:*/*\r\nbroken line", .responseHeaders = &headers}),
              "");
    EXPECT_EQ(headers, "");
    EXPECT_EQ(server.Connections(), 0);
}

TEST(HttpFetch, HeadGivesTheStatusAsFourLittleEndianBytes) {
    LoopbackServer server([](const SeenRequest&) {
        return Reply{{"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n"}};
    });
    std::string headers;
    const std::string result =
        HttpFetch(server.Url("/gone"), {.verb = "head", .responseHeaders = &headers});
    EXPECT_EQ(result, std::string("\x94\x01\x00\x00", 4));
    EXPECT_EQ(StatusCode(headers), 404);
    EXPECT_TRUE(server.Requests().at(0).head.starts_with("HEAD /gone HTTP/1.1\r\n"));
}

TEST(HttpFetch, AnHttp10AnswerKeepsItsStatus) {
    LoopbackServer server([](const SeenRequest&) {
        return Reply{{"HTTP/1.0 201 Created\r\nX-Token:  abc  \r\n\r\nmade"}, 0, false, true};
    });
    std::string headers;
    EXPECT_EQ(HttpFetch(server.Url("/"), {.responseHeaders = &headers}), "made");
    EXPECT_EQ(StatusCode(headers), 201);
    EXPECT_EQ(HeaderValue(headers, "x-token:"), "abc");
}

TEST(HttpFetch, ASilentServerAndAClosedPortGiveNothingWithinTheTimeout) {
    LoopbackServer silent([](const SeenRequest&) { return Reply{.silent = true}; });
    for (const std::string& url :
         {silent.Url("/wait"), "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/"}) {
        SCOPED_TRACE(url);
        std::string headers = "stale";
        const auto start = Clock::now();
        EXPECT_EQ(HttpFetch(url, {.responseHeaders = &headers, .timeoutSeconds = 1}), "");
        EXPECT_EQ(headers, "");
        EXPECT_EQ(StatusCode(headers), 0);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    }
    EXPECT_EQ(silent.Requests().size(), 1u);
}

TEST(HttpFetch, AHeaderBlockThatArrivedStaysWhenTheBodyIsCutShort) {
    LoopbackServer server([](const SeenRequest&) {
        return Reply{{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart"}, 0, false, true};
    });
    std::string headers;
    EXPECT_EQ(HttpFetch(server.Url("/"), {.responseHeaders = &headers, .timeoutSeconds = 2}), "");
    EXPECT_EQ(StatusCode(headers), 200);
}

// Server for the redirect cases: /start sets a cookie and redirects to /end.
Reply RedirectingServer(const SeenRequest& r) {
    if (r.head.starts_with("GET /start"))
        return Answer("HTTP/1.1 302 Found", "Location: /end\r\nSet-Cookie: sid=42; Path=/\r\n",
                      "moved");
    return Answer("HTTP/1.1 200 OK", "", "arrived");
}

TEST(HttpFetch, FollowsRedirectsWithCookiesUnlessSwitchedOff) {
    LoopbackServer server(RedirectingServer);
    std::string headers;
    EXPECT_EQ(HttpFetch(server.Url("/start"), {.responseHeaders = &headers}), "arrived");
    EXPECT_EQ(StatusCode(headers), 200);
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[1].head.find("\r\nCookie: sid=42\r\n"), std::string::npos);

    EXPECT_EQ(HttpFetch(server.Url("/start"), {.features = kFeatureNoCookies}), "arrived");
    seen = server.Requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3].head.find("Cookie:"), std::string::npos);

    EXPECT_EQ(HttpFetch(server.Url("/start"),
                        {.responseHeaders = &headers, .features = kFeatureNoRedirects}),
              "moved");
    EXPECT_EQ(StatusCode(headers), 302);
    EXPECT_EQ(HeaderValue(headers, "Location:"), "/end");
    EXPECT_EQ(server.Requests().size(), 5u);
}

TEST(HttpFetch, KeepAliveOffAsksToCloseTheConnection) {
    LoopbackServer server(Ok);
    EXPECT_EQ(HttpFetch(server.Url("/"), {.headerBlock = "", .features = kFeatureNoKeepAlive}),
              "hello");
    EXPECT_EQ(server.Requests().at(0).head,
              "GET / HTTP/1.1\r\n" + server.HostHeader() + "\r\nConnection: close\r\n\r\n");
}

// A proxy that asks for Basic credentials ("user:secret") before it answers.
Reply ProxyServer(const SeenRequest& r) {
    if (r.head.find("\r\nProxy-Authorization: Basic dXNlcjpzZWNyZXQ=\r\n") == std::string::npos)
        return Answer("HTTP/1.1 407 Proxy Authentication Required",
                      "Proxy-Authenticate: Basic realm=\"p\"\r\n", "who?");
    return Answer("HTTP/1.1 200 OK", "", "via proxy");
}

TEST(HttpFetch, GoesThroughANamedProxyWithItsCredentials) {
    LoopbackServer proxy(ProxyServer);
    const std::string proxyUrl = "http://user:secret@127.0.0.1:" + std::to_string(proxy.port());
    // The target is never contacted directly: only the proxy sees a connection.
    const std::string target = "http://127.0.0.1:9/p?q=1";
    std::string headers;
    EXPECT_EQ(HttpFetch(target, {.headerBlock = "", .proxy = proxyUrl}), "via proxy");
    auto seen = proxy.Requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.back().head.starts_with("GET http://127.0.0.1:9/p?q=1 HTTP/1.1\r\n"));

    // With authentication switched off the challenge comes back to the caller.
    EXPECT_EQ(HttpFetch(target, {.responseHeaders = &headers,
                                 .proxy = proxyUrl,
                                 .features = kFeatureNoAuthentication}),
              "who?");
    EXPECT_EQ(StatusCode(headers), 407);
}

TEST(HttpFetch, HttpsUrlsSpeakTlsToTheNamedPort) {
    LoopbackServer server(Ok);
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/a/b?x=1";
    EXPECT_EQ(HttpFetch(url, {.timeoutSeconds = 1}), "");
    // A TLS handshake record (0x16), not a plain request line, arrived on that port.
    const std::string bytes = server.ConnectionBytes(1);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes[0], '\x16');
    EXPECT_TRUE(server.Requests().empty());
}

TEST(HttpFetch, PathsKeepTheirQueryAndEscapeSpacesAndNonAscii) {
    LoopbackServer server(Ok);
    EXPECT_EQ(HttpFetch(server.Url("/a b/中?x=1&y=%41"), {.headerBlock = ""}), "hello");
    EXPECT_EQ(HttpFetch(server.Url("?only=query"), {.headerBlock = ""}), "hello");
    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].head.starts_with("GET /a%20b/%E4%B8%AD?x=1&y=%41 HTTP/1.1\r\n"));
    EXPECT_TRUE(seen[1].head.starts_with("GET /?only=query HTTP/1.1\r\n"));
}

TEST(HttpFetch, CallsOnSeveralThreadsRunSideBySide) {
    LoopbackServer server([](const SeenRequest& r) {
        return Answer("HTTP/1.1 200 OK", "", r.head.substr(0, r.head.find(" HTTP/")));
    });
    std::vector<std::thread> threads;
    std::vector<int> good(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
                if (HttpFetch(server.Url(path), {.timeoutSeconds = 5}) == "GET " + path)
                    ++good[t];
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(good, std::vector<int>(4, 5));
}

TEST(HttpFetch, RefusesWhatCannotBeARequest) {
    EXPECT_EQ(HttpFetch(""), "");
    EXPECT_EQ(HttpFetch("http:///nohost"), "");
    LoopbackServer server(Ok);
    // A verb that would break the request line is not sent.
    EXPECT_EQ(HttpFetch(server.Url("/"), {.verb = "GET / HTTP/1.1\r\nX:"}), "");
    EXPECT_EQ(server.Connections(), 0);
}

}  // namespace
}  // namespace kelvari::http
