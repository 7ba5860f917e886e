/*
 * Tests ApiClient against a cpp-httplib server on loopback that records every request and answers
 * through a handler each test installs. Request picks the verb and puts the signed parameters in
 * the query or the body, and it sends fixed headers. An X-TOKEN in a response becomes the session
 * token for later calls. Encrypted bodies open under that token or under an XSRF key mixed with
 * the hour. Password fields are encrypted per request. The tests also cover downloads and the
 * answer when nothing listens. The clock is fixed at kNow, so timestamps and signatures repeat.
 */
#include "core/client/api_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/api/cipher.h"
#include "core/app/log_writer.h"
#include "core/text/encoding.h"
#include "support/closed_port.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace kelvari::api {
namespace {

using kelvari::testing::ClosedPort;

// Seconds since the epoch. It becomes the timestamp parameter and sets the hour that is mixed into
// XSRF keys.
constexpr std::time_t kNow = 1700000000;

// One recorded request, copied so a test can read it after the server thread has moved on.
struct Seen {
    std::string method, target, body;
    httplib::Headers headers;

    // Returns the header's value, or an empty string when it is absent. Has tells an absent header
    // from an empty one.
    std::string Header(const char* name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
    bool Has(const char* name) const { return headers.count(name) > 0; }
};

// A service on an ephemeral loopback port that records what it is sent and answers through the
// test's handler.
class LoopbackService {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // The request is recorded and the handler copied under the lock. The handler then runs outside
    // the lock, so Last and Count are not held up by it. Without a handler the answer is an empty
    // JSON object.
    LoopbackService()
        : server_([this](const httplib::Request& req, httplib::Response& res) {
              Handler handler;
              {
                  std::lock_guard lock(mutex_);
                  seen_.push_back(Seen{req.method, req.target, req.body, req.headers});
                  handler = handler_;
              }
              if (handler)
                  handler(req, res);
              else
                  res.set_content("{}", "application/json");
          }) {}

    void Answer(Handler handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }
    std::string BaseUrl() const { return server_.BaseUrl(); }
    Seen Last() {
        std::lock_guard lock(mutex_);
        return seen_.empty() ? Seen{} : seen_.back();
    }
    std::size_t Count() {
        std::lock_guard lock(mutex_);
        return seen_.size();
    }
    bool IsRunning() const { return server_.IsRunning(); }

private:
    std::mutex mutex_;
    std::vector<Seen> seen_;
    Handler handler_;
    kelvari::testing::LoopbackServer server_;  // last: it stops before what its handler reads goes
};

class ApiClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.IsRunning());
        client.SetBaseUrl(service.BaseUrl());
        client.SetClock([] { return kNow; });
    }

    LoopbackService service;
    ApiClient client;
};

// The parameters are given out of order. The expected signed text puts a9 ahead of a10 and b, then
// appends the timestamp from the fixed clock.
const Params kParams = {{"b", "1"}, {"a10", "2"}, {"a9", "3"}};
constexpr std::string_view kSignedText = "a9=3&a10=2&b=1&timestamp=1700000000";
// The SIGN value the client must send for these parameters at kNow.
constexpr std::string_view kSignature = "63c454f897bdae08bd03aed42d74ecbb";

TEST_F(ApiClientTest, GetCarriesTheSignedQueryAndNoBody) {
    // The verb is matched without regard to case and always sent in upper case.
    for (const char* verb : {"GET", "get"}) {
        ApiResult r = client.Request("orders", {.verb = verb, .params = kParams});
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.text, "{}");
        EXPECT_NE(r.headers.find("HTTP/1.1 200"), std::string::npos);
        Seen s = service.Last();
        EXPECT_EQ(s.method, "GET");
        // For GET, the signed parameters follow the v2 base path as the query, and the body stays
        // empty.
        EXPECT_EQ(s.target, "/v2/orders?" + std::string(kSignedText));
        EXPECT_EQ(s.body, "");
        EXPECT_EQ(s.Header("SIGN"), kSignature);
        // No session or XSRF token exists yet, so none of the token headers is sent.
        EXPECT_FALSE(s.Has("X-TOKEN"));
        EXPECT_FALSE(s.Has("X-XSRF-TOKEN"));
        EXPECT_FALSE(s.Has("X-MIXTRUE"));
        EXPECT_EQ(s.Header("Accept"), "*/*");
        EXPECT_EQ(s.Header("Accept-Language"), "zh-cn");
        EXPECT_EQ(s.Header("User-Agent"), "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2)");
    }
}

TEST_F(ApiClientTest, VerbRulesAndTheBody) {
    struct Case {
        std::optional<std::string> verb;
        bool withParams;
        std::string method, target, body;
    };
    // Without a verb, the client uses POST when there are parameters and GET when there are none.
    // With parameters, a non-GET verb sends the signed text as a form body with SIGN. Without
    // parameters, no SIGN is sent.
    const Case cases[] = {
        {"PUT", true, "PUT", "/v2/orders", std::string(kSignedText)},
        {std::nullopt, true, "POST", "/v2/orders", std::string(kSignedText)},
        {std::nullopt, false, "GET", "/v2/orders", ""},
        {"DELETE", false, "DELETE", "/v2/orders", ""},
    };
    for (const Case& c : cases) {
        RequestOptions options{.verb = c.verb};
        if (c.withParams)
            options.params = kParams;
        EXPECT_EQ(client.Request("orders", options).status, 200);
        Seen s = service.Last();
        EXPECT_EQ(s.method, c.method);
        EXPECT_EQ(s.target, c.target);
        EXPECT_EQ(s.body, c.body);
        EXPECT_EQ(s.Has("SIGN"), c.withParams) << c.method;
        if (c.withParams) {
            EXPECT_EQ(s.Header("SIGN"), kSignature);
            EXPECT_EQ(s.Header("Content-Type"), "application/x-www-form-urlencoded");
        }
    }
    // A query the caller wrote into the path travels unsigned and unsorted.
    client.Request("email/send?email=a@b.cn&z=1", {.verb = "GET"});
    EXPECT_EQ(service.Last().target, "/v2/email/send?email=a@b.cn&z=1");
    EXPECT_FALSE(service.Last().Has("SIGN"));
}

TEST_F(ApiClientTest, TokenHeaderEnvelopeAndTheNextRequest) {
    // Escaped JSON, sent back encrypted under the token that the same response carries.
    const std::string json = R"({"username":"\u5f20\u4e09","imoney":12.5})";
    service.Answer([&](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-TOKEN", "tok-1");
        res.set_content(EncryptBytes(json, "tok-1"), "text/plain");
    });
    // The response's X-TOKEN both opens the body and becomes the session token for later calls.
    ApiResult r = client.Request("login", {.params = Params{{"account", "u"}}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.text, json);
    EXPECT_EQ(client.GetToken(), "tok-1");

    // A plain answer leaves the token alone, even when the request carried X-MIXTRUE.
    service.Answer([](const httplib::Request&, httplib::Response& res) {
        res.status = 201;
        res.set_content("plain 文本", "text/plain");
    });
    // Setting .mix makes the client send X-MIXTRUE: 1 along with the current token.
    r = client.Request("heartbeat", {.params = Params{}, .mix = true});
    EXPECT_EQ(service.Last().Header("X-TOKEN"), "tok-1");
    EXPECT_EQ(service.Last().Header("X-MIXTRUE"), "1");
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.text, "plain 文本");
    EXPECT_EQ(client.GetToken(), "tok-1");

    // A new token replaces the old one; a body that does not open under it reads as empty.
    service.Answer([](const httplib::Request&, httplib::Response& res) {
        res.status = 422;
        res.set_header("X-TOKEN", "tok-2");
        res.set_content(EncryptBytes("sealed", "tok-1"), "text/plain");
    });
    r = client.Request("heartbeat");
    // A non-200 status is handed back to the caller unchanged.
    EXPECT_EQ(r.status, 422);
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(client.GetToken(), "tok-2");
    client.Request("heartbeat");
    EXPECT_EQ(service.Last().Header("X-TOKEN"), "tok-2");

    // ClearSession drops the token, so the next request carries no X-TOKEN.
    client.ClearSession();
    client.Request("heartbeat");
    EXPECT_FALSE(service.Last().Has("X-TOKEN"));
}

TEST_F(ApiClientTest, TheTokenNeverFollowsARedirectToAnotherHost) {
    // A session token, then every call and download answered by a redirect elsewhere.
    service.Answer([](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-TOKEN", "tok-1");
        res.set_content(EncryptBytes("{}", "tok-1"), "text/plain");
    });
    client.Request("login", {.params = Params{}});
    ASSERT_EQ(client.GetToken(), "tok-1");
    LoopbackService elsewhere;
    // The redirect points at a second loopback server, which would record any request that reached
    // it.
    service.Answer([&](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", elsewhere.BaseUrl() + "/collect");
    });
    // The client does not follow the redirect and returns 302 as the status.
    EXPECT_EQ(client.Request("heartbeat").status, 302);
    EXPECT_EQ(client.Request("order", {.verb = "POST", .params = Params{{"a", "1"}}}).status, 302);
    testing::TempDir folder;
    std::string name;
    // A redirected download saves nothing and returns an empty path.
    EXPECT_TRUE(client.DownloadFile("plugin/download/1", folder.path(), name).empty());
    EXPECT_EQ(elsewhere.Count(), 0u);  // the other host heard nothing, so no token either
}

TEST_F(ApiClientTest, XsrfAnswerMixedWithTheHour) {
    // The hour as yyyyMMddHH, in local time, taken from the fixed clock.
    const std::string hour = text::FormatDateTime(text::LocalDateTime(kNow), "yyyyMMddHH");
    service.Answer([&](const httplib::Request& req, httplib::Response& res) {
        std::string token = req.get_header_value("X-XSRF-TOKEN");
        res.set_header("X-XSRF-TOKEN", token);
        res.set_header("X-MIXTRUE", "1");
        // The key is the XSRF token split at half its length with the hour inserted. For example,
        // abcde has length 5, half is 2, so the key is ab, then the hour, then cde.
        std::string key = token.substr(0, token.size() / 2) + hour + token.substr(token.size() / 2);
        res.set_content(EncryptBytes("opened", key), "text/plain");
    });
    ApiResult r = client.Request("password/find", {.xsrfToken = "abcde", .mix = true});
    EXPECT_EQ(service.Last().Header("X-XSRF-TOKEN"), "abcde");
    EXPECT_EQ(r.text, "opened");
    EXPECT_EQ(client.GetToken(), "");  // only X-TOKEN becomes the session token

    // The same body opened with the unmixed token fails.
    service.Answer([](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-XSRF-TOKEN", "abcde");
        res.set_content(EncryptBytes("opened", "abcde"), "text/plain");
    });
    // The answer lacks X-MIXTRUE, so the client opens the body with the plain token.
    EXPECT_EQ(client.Request("x", {.xsrfToken = "abcde"}).text, "opened");
    service.Answer([](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-XSRF-TOKEN", "abcde");
        res.set_header("X-MIXTRUE", "1");
        res.set_content(EncryptBytes("opened", "abcde"), "text/plain");
    });
    // The answer carries X-MIXTRUE, so the client mixes the hour into the key, which no longer
    // matches the body, and the text comes back empty.
    EXPECT_EQ(client.Request("x", {.xsrfToken = "abcde"}).text, "");
}

TEST_F(ApiClientTest, PasswordFieldsTravelEncryptedUnderTheSessionKey) {
    const text::DateTime at = text::LocalDateTime(kNow);
    // The last list names the fields to encrypt. The other fields travel as given.
    client.RequestWithPasswords("password/change", "PUT",
                                {{"old", "旧密码1"}, {"new", "new-pw"}, {"note", "plain"}},
                                {"old", "new"});
    Seen s = service.Last();
    EXPECT_EQ(s.method, "PUT");
    const std::string token = s.Header("X-XSRF-TOKEN");
    // The client makes its own 44-character XSRF token for each request. MixKey adds the ten
    // characters of yyyyMMddHH, giving 54.
    ASSERT_EQ(token.size(), 44u);
    EXPECT_EQ(s.Header("X-MIXTRUE"), "1");
    // For this request, SIGN is Md5Hex of the whole body.
    EXPECT_EQ(s.Header("SIGN"), Md5Hex(s.body));

    httplib::Params fields;
    httplib::detail::parse_query_text(s.body, fields);
    const std::string key = MixKey(token, at);
    ASSERT_EQ(key.size(), 54u);
    // The decrypted text is in the local encoding, so it is converted to UTF-8 before comparing.
    EXPECT_EQ(text::LocalToUtf8(DecryptText(fields.find("old")->second, key)), "旧密码1");
    EXPECT_EQ(DecryptText(fields.find("new")->second, key), "new-pw");
    EXPECT_EQ(fields.find("note")->second, "plain");
    EXPECT_EQ(fields.find("timestamp")->second, "1700000000");

    // Each request gets its own key.
    client.RequestWithPasswords("login", std::nullopt, {{"password", "p"}}, {"password"});
    // No verb with parameters gives POST, as Request does.
    EXPECT_EQ(service.Last().method, "POST");
    EXPECT_NE(service.Last().Header("X-XSRF-TOKEN"), token);
}

TEST_F(ApiClientTest, DownloadFileCarriesTheTokenAndSavesTheBody) {
    // Multiplying by 7 cycles through all 256 byte values, zeros included, so the saved file must
    // match byte for byte.
    std::string package(12000, '\0');
    for (std::size_t i = 0; i < package.size(); ++i)
        package[i] = static_cast<char>(i * 7);
    service.Answer([&](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/v2/login") {
            res.set_header("X-TOKEN", "tok-d");
            return;
        }
        if (req.path != "/v2/plugin/download/7") {
            res.status = 404;
            res.set_content("missing", "text/plain");
            return;
        }
        // The saved file takes its name from Content-Disposition, which is also returned through
        // name.
        res.set_header("Content-Disposition", "attachment; filename=plugin7.zip");
        res.set_content(package, "application/zip");
    });
    client.Request("login", {.params = Params{}});
    ASSERT_EQ(client.GetToken(), "tok-d");

    testing::TempDir dir;
    const std::string folder = dir.File("plugins");
    std::string name;
    std::mutex progressMutex;
    std::int64_t lastDone = 0, lastTotal = 0;
    int calls = 0;
    // The callback receives the user value 42 first, then the total and the bytes done. The test
    // records them under a lock.
    std::string saved = client.DownloadFile(
        "plugin/download/7", folder, name,
        [&](std::int32_t user, const std::int64_t& total, const std::int64_t& done,
            const std::int64_t&) {
            std::lock_guard lock(progressMutex);
            EXPECT_EQ(user, 42);
            lastTotal = total;
            lastDone = done;
            ++calls;
        },
        42);
    EXPECT_EQ(name, "plugin7.zip");
    EXPECT_EQ(saved, folder + "/plugin7.zip");
    EXPECT_EQ(testing::ReadFileBytes(saved), package);
    Seen s = service.Last();
    EXPECT_EQ(s.method, "GET");
    EXPECT_EQ(s.Header("X-TOKEN"), "tok-d");
    // The download sends the base URL as the Referer header.
    EXPECT_EQ(s.Header("Referer"), service.BaseUrl() + "/");
    {
        std::lock_guard lock(progressMutex);
        EXPECT_GE(calls, 1);
        EXPECT_EQ(lastTotal, 12000);
        EXPECT_EQ(lastDone, 12000);
    }

    std::string other;
    // A 404 returns an empty path and leaves no bytes under plugin8.zip.
    EXPECT_EQ(client.DownloadFile("plugin/download/8", folder, other), "");
    EXPECT_EQ(testing::ReadFileBytes(folder + "/plugin8.zip"), "");
}

TEST(ApiClientOffline, NoAnswerGivesStatusZeroTheMessageAndALogLine) {
    testing::TempDir dir;
    app::LogWriter log;
    log.Open(dir.path(), std::nullopt, 1);
    // ClosedPort gives a port with no listener, so the connection fails.
    ApiClient client(&log, "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/v2");
    ApiResult r = client.Request("heartbeat", {.params = Params{{"account", "u"}}});
    // With no answer, the status is 0, the headers are empty and the text is kNetworkMessage. The
    // log buffer size of 1 writes the log line at once.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.text, kNetworkMessage);
    EXPECT_EQ(r.headers, "");
    std::string logged = testing::ReadFileBytes(log.CurrentFilePath());
    EXPECT_NE(logged.find("Cannot connect to server."), std::string::npos) << logged;

    // Without a log the answer is the same.
    ApiClient quiet(nullptr, client.BaseUrl());
    EXPECT_EQ(quiet.Request("heartbeat").text, kNetworkMessage);
    std::string name = "x.zip";
    // A failed download returns an empty path.
    EXPECT_EQ(quiet.DownloadFile("plugin/download/1", dir.File("dl"), name), "");
}

TEST(ApiClientOffline, SessionState) {
    ApiClient client(nullptr, "https://api.example.cn/v2");
    // BaseUrl gets a trailing slash, and an existing one is not doubled.
    EXPECT_EQ(client.BaseUrl(), "https://api.example.cn/v2/");
    client.SetBaseUrl("http://h/v2/");
    EXPECT_EQ(client.BaseUrl(), "http://h/v2/");

    client.SetAccount({"张三", 88.5, 2, "a@b.cn"});
    client.SetBalance(80.25);
    EXPECT_DOUBLE_EQ(client.GetBalance(), 80.25);
    // DecodeResponse reads x-token from raw headers without regard to case and trims the spaces
    // around the value.
    client.DecodeResponse("", "HTTP/1.1 200 OK\r\nx-token:  t9  \r\n\r\n");
    EXPECT_EQ(client.GetToken(), "t9");
    // ClearSession empties the name, email, balance and token, but the price tier stays 2.
    client.ClearSession();
    AccountInfo account = client.GetAccount();
    EXPECT_EQ(account.userName, "");
    EXPECT_EQ(account.email, "");
    EXPECT_EQ(account.balance, 0.0);
    EXPECT_EQ(account.priceTier, 2);
    EXPECT_EQ(client.GetToken(), "");

    ::setenv("KELVARI_API_URL", "http://10.0.0.1:9000/v2", 1);
    // A default-constructed client takes its base from KELVARI_API_URL and adds the slash. When
    // the variable is unset, it falls back to the built-in local address.
    EXPECT_EQ(ApiClient().BaseUrl(), "http://10.0.0.1:9000/v2/");
    ::unsetenv("KELVARI_API_URL");
    EXPECT_EQ(ApiClient().BaseUrl(), "http://127.0.0.1:8640/v2/");
}

}  // namespace
}  // namespace kelvari::api
