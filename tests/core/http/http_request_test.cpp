#include "core/http/http_request.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "core/text/encoding.h"
#include "loopback_server.h"
#include "support/temp_dir.h"

namespace kelvari::http {
namespace {

using kelvari::testing::ReadFileBytes;
using kelvari::testing::TempDir;
using testing::Answer;
using testing::LoopbackServer;
using testing::RawResponse;
using testing::Reply;
using testing::SeenRequest;

constexpr std::string_view kUserAgent =
    "User-Agent:Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2)";

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(HttpRequest, OpensToOneOriginShareAConnectionAndChainTheReferer) {
    LoopbackServer first([](const SeenRequest&) { return Answer("HTTP/1.1 200 OK", "", "one"); });
    LoopbackServer second([](const SeenRequest&) { return Answer("HTTP/1.1 200 OK", "", "two"); });
    HttpRequest request;
    EXPECT_EQ(request.Get(first.Url("/a?x=1")), "one");
    EXPECT_EQ(request.Get(first.Url("/b")), "one");
    EXPECT_EQ(first.Connections(), 1);

    auto seen = first.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].head.find("Referer"), std::string::npos);
    EXPECT_TRUE(seen[1].head.starts_with("GET /b HTTP/1.1\r\n" + first.HostHeader() +
                                         "\r\nReferer:" + first.Url("/a?x=1") + "\r\n"));

    // Another origin gets its own connection and the first one is closed.
    EXPECT_EQ(request.Get(second.Url("/")), "two");
    EXPECT_EQ(request.Get(first.Url("/c")), "one");
    EXPECT_EQ(first.Connections(), 2);
    EXPECT_EQ(second.Connections(), 1);
}

TEST(HttpRequest, TheSessionKeepsCookiesUntilTheyAreSwitchedOff) {
    LoopbackServer server([](const SeenRequest&) {
        return Answer("HTTP/1.1 200 OK", "Set-Cookie: sid=9; Path=/\r\n", "ok");
    });
    HttpRequest request;
    EXPECT_EQ(request.Get(server.Url("/login")), "ok");
    EXPECT_EQ(request.Get(server.Url("/next")), "ok");
    ASSERT_TRUE(request.DisableCookies());
    EXPECT_EQ(request.Get(server.Url("/last")), "ok");
    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].head.find("Cookie:"), std::string::npos);
    EXPECT_NE(seen[1].head.find("\r\nCookie: sid=9\r\n"), std::string::npos);
    EXPECT_EQ(seen[2].head.find("Cookie:"), std::string::npos);
}

TEST(HttpRequest, RequestHeadersRecordedHeadersAndDefaultsInTheirOrder) {
    LoopbackServer server([](const SeenRequest&) { return Answer("HTTP/1.1 200 OK", "", "ok"); });
    HttpRequest request;
    // Before any Open: recorded for every later request.
    EXPECT_TRUE(request.SetHeader("X-Recorded", "r"));
    ASSERT_TRUE(request.Open(server.Url("/form"), "post"));
    EXPECT_TRUE(request.SetHeader("X-Open", "1"));
    EXPECT_TRUE(request.SetAccept("application/json"));  // the default then stays away
    EXPECT_FALSE(request.SetHeader("X-Open", "2", kHeaderAddIfNew));
    EXPECT_FALSE(request.SetHeader("X-Bad", "a\r\nInjected: 1"));
    ASSERT_TRUE(request.SendText("name=张三", false));
    EXPECT_EQ(request.ReadBody(), "ok");

    EXPECT_EQ(request.Head(server.Url("/h")), 200);

    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 2u);
    const std::string local = text::Utf8ToLocal("name=张三");
    EXPECT_EQ(seen[0].raw, "POST /form HTTP/1.1\r\n" + server.HostHeader() +
                               "\r\nX-Open:1\r\nAccept:application/json\r\n"
                               "Accept-Language:zh-cn\r\n" +
                               std::string(kUserAgent) +
                               "\r\nContent-Type:application/x-www-form-urlencoded\r\n"
                               "X-Recorded:r\r\nContent-Length: " +
                               std::to_string(local.size()) + "\r\n\r\n" + local);
    EXPECT_EQ(seen[1].head, "HEAD /h HTTP/1.1\r\n" + server.HostHeader() +
                                "\r\nReferer:" + server.Url("/form") +
                                "\r\nAccept:*/*\r\nAccept-Language:zh-cn\r\n" +
                                std::string(kUserAgent) + "\r\nX-Recorded:r\r\n\r\n");
}

TEST(HttpRequest, TextBodiesGoAsUtf8OrLocalText) {
    LoopbackServer server([](const SeenRequest& r) {
        return Answer("HTTP/1.1 200 OK", "", r.body);  // echo
    });
    HttpRequest request;
    EXPECT_EQ(request.Post(server.Url("/"), "中文", true), "中文");
    ASSERT_TRUE(request.Open(server.Url("/"), "PUT"));
    ASSERT_TRUE(request.SendText("中文", false));
    EXPECT_EQ(request.ResponseText(false), "中文");
    EXPECT_EQ(server.Requests().at(1).body, "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(request.Xhr(server.Url("/x"), "patch", "b", true), "b");
    const std::string head = server.Requests().at(2).head;
    EXPECT_TRUE(head.starts_with("PATCH /x HTTP/1.1\r\n"));
    EXPECT_NE(head.find("\r\nX-Requested-With:XMLHttpRequest\r\n"), std::string::npos);
}

TEST(HttpRequest, ResponseOperationsReadTheHeaderBlock) {
    LoopbackServer server([](const SeenRequest& r) {
        if (r.head.starts_with("GET /old/page"))
            return Answer("HTTP/1.1 302 Found",
                          "Location: new/place\r\n"
                          "Set-Cookie: session=abc123; Path=/\r\n"
                          "Set-Cookie: old=deleted; Path=/\r\n"
                          "Content-Type: text/html\r\n"
                          "Content-Disposition: attachment; filename=a.zip\r\n",
                          "moved");
        return Answer("HTTP/1.1 200 OK", "", "landed");
    });
    HttpRequest request;
    ASSERT_TRUE(request.DisableRedirects());
    ASSERT_TRUE(request.Open(server.Url("/old/page?q=1")));
    ASSERT_TRUE(request.Send());
    EXPECT_EQ(request.Status(), 302);
    EXPECT_EQ(request.StatusText(), "Found");
    EXPECT_EQ(request.ContentType(), "text/html");
    EXPECT_EQ(request.ContentLength(), 5);
    EXPECT_EQ(request.FileName(1), "attachment");
    EXPECT_EQ(request.FileName(2), "a.zip");
    EXPECT_EQ(request.ResponseHeader("location"), "new/place");
    EXPECT_EQ(request.RedirectUrl(), server.Url("/old/new/place"));
    EXPECT_EQ(request.RedirectUrl(false), "new/place");
    EXPECT_EQ(request.Cookies(), "session=abc123;");
    EXPECT_EQ(request.CookieValue("session"), "abc123");
    EXPECT_TRUE(request.ResponseHeaders().starts_with("HTTP/1.1 302 Found\r\n"));
    EXPECT_EQ(request.ReadBody(), "moved");

    // Following again: the cookie of the session goes along to the target.
    ASSERT_TRUE(request.SetRedirectPolicy(true, false));
    EXPECT_EQ(request.Get(server.Url("/old/page")), "landed") << request.LastError();
    EXPECT_EQ(request.Status(), 200);
    const std::string last = server.Requests().back().head;
    EXPECT_TRUE(last.starts_with("GET /old/new/place HTTP/1.1\r\n"));
    EXPECT_NE(last.find("\r\nCookie: session=abc123"), std::string::npos) << last;
}

TEST(HttpRequest, ASilentServerEndsWithinTheTimeouts) {
    LoopbackServer server([](const SeenRequest&) { return Reply{.silent = true}; });
    HttpRequest request;
    ASSERT_TRUE(request.SetTimeouts(1, 1, 1, 1));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(request.Get(server.Url("/")), "");
    EXPECT_EQ(request.Status(), 0);
    EXPECT_NE(request.LastError(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// ---- downloads ------------------------------------------------------------------------------

struct ProgressCall {
    std::thread::id thread;
    std::int32_t user;
    std::int64_t total, done;
};

struct ProgressLog {
    std::mutex mutex;
    std::vector<ProgressCall> calls;

    DownloadProgress Callback() {
        return [this](std::int32_t user, const std::int64_t& total, const std::int64_t& done,
                      const std::int64_t&) {
            std::lock_guard lock(mutex);
            calls.push_back({std::this_thread::get_id(), user, total, done});
        };
    }
};

// Opens and sends the way the API client does before a download.
std::string Download(const std::string& url, const std::string& folder, std::string& name,
                     DownloadProgress progress = {}, bool redirects = true) {
    HttpRequest request;
    if (!redirects)
        request.DisableRedirects();
    if (!request.Open(url) || !request.SetReferer("http://127.0.0.1/v2") ||
        !request.SetHeader("X-TOKEN", "t0k") || !request.Send())
        return {};
    return request.DownloadToFile(folder, name, std::move(progress), 7);
}

TEST(HttpRequestDownload, ReportsGrowingProgressFromItsOwnThreadAndEndsWithTheTotal) {
    const std::string body = [] {
        std::string b(12000, '\0');
        for (std::size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<char>(i * 31 % 251);
        return b;
    }();
    LoopbackServer server([&body](const SeenRequest&) {
        Reply r;
        r.pieces.push_back(
            "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: 12000\r\n\r\n" +
            body.substr(0, 3000));
        for (std::size_t at = 3000; at < body.size(); at += 3000)
            r.pieces.push_back(body.substr(at, 3000));
        r.pauseMs = 80;
        return r;
    });
    TempDir dir;
    ProgressLog log;
    std::string name = "plugin.zip";
    const std::string path =
        Download(server.Url("/plugin/download/7"), dir.File("sub/deeper"), name, log.Callback());
    EXPECT_EQ(path, dir.File("sub/deeper/plugin.zip"));
    EXPECT_TRUE(ReadFileBytes(path) == body);

    const auto head = server.Requests().at(0).head;
    EXPECT_NE(head.find("\r\nReferer:http://127.0.0.1/v2\r\nX-TOKEN:t0k\r\n"), std::string::npos);

    std::lock_guard lock(log.mutex);
    ASSERT_GE(log.calls.size(), 2u);
    std::int64_t previous = 0;
    for (std::size_t i = 0; i + 1 < log.calls.size(); ++i) {
        EXPECT_GT(log.calls[i].done, previous);
        EXPECT_LE(log.calls[i].done, 12000);
        previous = log.calls[i].done;
    }
    for (const ProgressCall& call : log.calls) {
        EXPECT_NE(call.thread, std::this_thread::get_id());
        EXPECT_EQ(call.user, 7);
        EXPECT_EQ(call.total, 12000);
    }
    EXPECT_EQ(log.calls.back().done, 12000);
}

TEST(HttpRequestDownload, AnUnnamedZipGetsTheLocalTimeAndItsExtension) {
    LoopbackServer server([](const SeenRequest&) {
        return Answer("HTTP/1.1 200 OK", "Content-Type: application/zip\r\n", "PK\3\4data");
    });
    TempDir dir;
    std::string name;
    const std::string path = Download(server.Url("/f"), dir.path(), name);
    EXPECT_TRUE(std::regex_match(name, std::regex("20\\d{12}\\.zip"))) << name;
    EXPECT_EQ(path, dir.File(name));
    EXPECT_EQ(ReadFileBytes(path), "PK\3\4data");
}

TEST(HttpRequestDownload, TheServersNameStaysInsideTheFolder) {
    LoopbackServer server([](const SeenRequest&) {
        return Answer("HTTP/1.1 200 OK",
                      "Content-Disposition: attachment; filename=\"../../evil.zip\"\r\n", "x");
    });
    TempDir dir;
    std::string name;
    const std::string path = Download(server.Url("/f"), dir.File("in"), name);
    EXPECT_EQ(name, "evil.zip");
    EXPECT_EQ(path, dir.File("in/evil.zip"));
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"in"});
}

TEST(HttpRequestDownload, NoFileWithoutASuccessfulStatusAndAKnownLength) {
    LoopbackServer server([](const SeenRequest& r) {
        if (r.head.starts_with("GET /moved"))
            return Answer("HTTP/1.1 302 Found", "Location: /elsewhere\r\n", "");
        if (r.head.starts_with("GET /chunked"))
            return Reply{
                {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nbody\r\n0\r\n\r\n"}};
        if (r.head.starts_with("GET /empty"))
            return Answer("HTTP/1.1 200 OK", "", "");
        return Answer("HTTP/1.1 404 Not Found", "", "no such plugin");
    });
    TempDir dir;
    for (const char* path : {"/moved", "/missing", "/chunked", "/empty"}) {
        SCOPED_TRACE(path);
        std::string name = "a.zip";
        EXPECT_EQ(Download(server.Url(path), dir.path(), name, {}, false), "");
    }
    EXPECT_TRUE(FilesIn(dir.path()).empty());
}

TEST(HttpRequestDownload, ABodyCutShortIsAFailureWithoutAFinalProgressCall) {
    LoopbackServer server([](const SeenRequest&) {
        return Reply{{"HTTP/1.1 200 OK\r\nContent-Length: 12000\r\n\r\n", std::string(6000, 'a')},
                     120,
                     false,
                     true};
    });
    TempDir dir;
    ProgressLog log;
    std::string name = "cut.zip";
    EXPECT_EQ(Download(server.Url("/f"), dir.path(), name, log.Callback()), "");
    // What arrived stays on disk, but nobody is told the download is complete.
    EXPECT_EQ(ReadFileBytes(dir.File("cut.zip")).size(), 6000u);
    std::lock_guard lock(log.mutex);
    for (const ProgressCall& call : log.calls)
        EXPECT_LT(call.done, 12000);
}

}  // namespace
}  // namespace kelvari::http
