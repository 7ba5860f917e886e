// The protocol as the service enforces it: signatures, the timestamp window, sessions, the
// envelope rule, the body limit, and data that outlives a restart.
#include "core/api/cipher.h"
#include "core/api/json_value.h"
#include "core/http/http_fetch.h"
#include "service_fixture.h"
#include "support/answers.h"

namespace kelvari::service {
namespace {

using api::kProductWord;

// One exchange seen from outside the client: the status parsed from the headers, the raw header
// block and the body exactly as received, still encrypted when the service enveloped it.
struct Raw {
    int status = 0;
    std::string headers;
    std::string body;
};

// One exchange with the given extra header lines, outside ApiClient.
Raw Send(const std::string& url, const std::string& verb, const std::string& body,
         const std::string& extraLines) {
    Raw r;
    http::FetchOptions options;
    options.verb = verb;
    options.body = body;
    // Caller lines go in front of Content-Type, so each one must end with "\r\n", as every caller
    // here does.
    options.headerBlock = extraLines + "Content-Type:application/x-www-form-urlencoded";
    options.responseHeaders = &r.headers;
    r.body = http::HttpFetch(url, options);
    r.status = http::StatusCode(r.headers);
    return r;
}

class ProtocolTest : public ServiceTest {
protected:
    // Every protocol test starts with the account alice01 present, so tests only log in.
    void SetUp() override {
        ServiceTest::SetUp();
        AddUser("alice01", "alice123", "alice@example.com");
    }
};

TEST_F(ProtocolTest, RefusesAnyChangeToTheSignedFields) {
    LogIn(client, "alice01", "alice123");
    api::Params params{{"product", "Kelvari"}, {"account", "alice01"}};
    std::string signature;
    // `BuildParams` fills `signature` for this body signed at the current time. The signature
    // travels in the SIGN header and the session token in X-TOKEN.
    std::string body = api::BuildParams(params, signature, std::time(nullptr));
    const std::string token = "X-TOKEN:" + client.GetToken() + "\r\n";
    const std::string url = service.BaseUrl() + "/heartbeat";

    Raw ok = Send(url, "POST", body, "SIGN:" + signature + "\r\n" + token);
    EXPECT_EQ(ok.status, 200);
    // The heartbeat answer is encrypted under the session token and decrypts to "60".
    EXPECT_EQ(api::DecryptText(ok.body, client.GetToken()), "60");

    // Adding a field after signing changes the body without changing the signature, which gets a
    // 400. A request without a SIGN line gets a 400 with a different message. Both error bodies
    // are still encrypted under the token.
    Raw tampered = Send(url, "POST", body + "&extra=1", "SIGN:" + signature + "\r\n" + token);
    EXPECT_EQ(tampered.status, 400);
    EXPECT_EQ(api::DecryptText(tampered.body, client.GetToken()), "请求签名校验失败");

    Raw unsigned_ = Send(url, "POST", body, token);
    EXPECT_EQ(unsigned_.status, 400);
    EXPECT_EQ(api::DecryptText(unsigned_.body, client.GetToken()), "请求缺少签名");
}

TEST_F(ProtocolTest, TimestampsMustBeWithinFiveMinutes) {
    // A clock 290 s behind is still accepted for login, while one 310 s ahead is refused with a
    // message naming 300 seconds.
    client.SetClock([] { return std::time(nullptr) - 290; });
    EXPECT_TRUE(AnswerOk(client.Login("alice01", "alice123", kProductWord)));
    client.SetClock([] { return std::time(nullptr) + 310; });
    const std::string text = client.Heartbeat(kProductWord).Message();
    EXPECT_NE(text.find("300秒"), std::string::npos) << text;
}

TEST_F(ProtocolTest, UnknownOrEndedSessionsAnswer401Plainly) {
    // The token is well-formed Base64 of 32 bytes but belongs to no session. It gets a 401 with a
    // plain-text body and no X-TOKEN header, and so does a real token once its session is logged
    // out.
    Raw r = Send(service.BaseUrl() + "/logout", "GET", "",
                 "X-TOKEN:" + api::Base64Encode(std::string(32, 'x')) + "\r\n");
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.body, "登录已失效，请重新登录");
    EXPECT_EQ(http::HeaderValue(r.headers, "X-TOKEN:"), "");

    LogIn(client, "alice01", "alice123");
    std::string token = client.GetToken();
    ASSERT_TRUE(client.Logout());
    r = Send(service.BaseUrl() + "/logout", "GET", "", "X-TOKEN:" + token + "\r\n");
    EXPECT_EQ(r.status, 401);
}

TEST_F(ProtocolTest, OnlyAnswersThatNameATokenAreEnveloped) {
    // A request naming no token gets a plain body and no X-TOKEN header, even on an error such as
    // this 404.
    Raw plain = Send(service.BaseUrl() + "/agent?name=", "GET", "", "");
    EXPECT_EQ(http::HeaderValue(plain.headers, "X-TOKEN:"), "");
    EXPECT_EQ(plain.status, 404);
    EXPECT_EQ(plain.body, "代理商不存在");

    LogIn(client, "alice01", "alice123");
    std::string token = client.GetToken();
    Raw signedIn = Send(service.BaseUrl() + "/plugin?product=Kelvari&page=1", "GET", "",
                        "X-TOKEN:" + token + "\r\n");
    // With a token, the answer echoes it in X-TOKEN, and the body parses as JSON only after it is
    // decrypted with that token.
    EXPECT_EQ(http::HeaderValue(signedIn.headers, "X-TOKEN:"), token);
    api::JsonValue page;
    EXPECT_FALSE(page.Parse(signedIn.body));
    EXPECT_TRUE(page.Parse(api::DecryptText(signedIn.body, token)));

    // A failed login answers under the request's xsrf token, which the client opens.
    api::ApiClient other(nullptr, service.BaseUrl());
    EXPECT_EQ(other.Login("alice01", "nope1234", kProductWord).Message(), "账号或密码错误");
    // The field named in the last list is passed as a password field. The raw answer to this
    // failed login carries a non-empty X-XSRF-TOKEN header.
    api::ApiResult r = other.RequestWithPasswords(
        "login", std::nullopt, {{"account", "alice01"}, {"password", "x"}}, {"password"});
    EXPECT_NE(http::HeaderValue(r.headers, "X-XSRF-TOKEN:"), "");
}

TEST_F(ProtocolTest, DataOutlivesARestart) {
    LogIn(client, "alice01", "alice123");
    ASSERT_EQ(service.Admin({"credit", "--name", "alice01", "--amount", "12.34"}).exitCode, 0);
    ASSERT_TRUE(service.Restart()) << service.Error();
    // After the restart the client is pointed at `service.BaseUrl()` again. A heartbeat on the old
    // token succeeding shows the session survived, and a new login shows the credited balance
    // survived.
    client.SetBaseUrl(service.BaseUrl());
    EXPECT_TRUE(AnswerOk(client.Heartbeat(kProductWord)));  // the session too
    api::ApiClient fresh;
    LogIn(fresh, "alice01", "alice123");
    EXPECT_DOUBLE_EQ(fresh.GetBalance(), 12.34);
}

class SmallBodyTest : public ServiceTest {
protected:
    // Starts the service with `--max-body 2048`. The 3000-character field pushes the body past it
    // and is refused, while the same request with a short field registers.
    SmallBodyTest() : ServiceTest({.extraArguments = {"--max-body", "2048"}}) {}
};

TEST_F(SmallBodyTest, ABodyOverTheLimitIsRefused) {
    EXPECT_EQ(client
                  .Register("alice02", "alice123", std::string(3000, '1'), "a@example.com",
                            kProductWord, "")
                  .Message(),
              "请求内容过大");
    EXPECT_TRUE(AnswerOk(
        client.Register("alice02", "alice123", "12345", "a@example.com", kProductWord, "")));
}

class DemoTest : public ServiceTest {
protected:
    // The demo world is asked for at start. The banner names the demo login, which has 1000
    // balance and price tier 2, the default agent has a logo and an icon, there are two notices,
    // and four plugins are listed with `kelvari_demo` last.
    DemoTest() : ServiceTest({.demo = true}) {}
};

TEST_F(DemoTest, TheDemoWorldIsReady) {
    EXPECT_NE(service.Banner().find("demo1 / demo1234"), std::string::npos) << service.Banner();
    // The demo account keeps the service's real password cost only in production; it logs in.
    ASSERT_TRUE(AnswerOk(client.Login("demo1", "demo1234", kProductWord)));
    EXPECT_DOUBLE_EQ(client.GetBalance(), 1000);
    EXPECT_EQ(client.GetAccount().priceTier, 2);
    api::Answer<api::AgentInfo> agent = client.GetAgent("");
    ASSERT_TRUE(AnswerOk(agent));
    EXPECT_FALSE(agent.Value().logo.empty());
    EXPECT_FALSE(agent.Value().icon.empty());
    api::Answer<std::vector<api::ServiceNotice>> notices = api::RequestNotifications(client, "");
    ASSERT_TRUE(AnswerOk(notices));
    EXPECT_EQ(notices.Value().size(), 2u);
    api::Answer<api::PluginPage> page = client.ListPlugins(kProductWord, 1);
    ASSERT_TRUE(AnswerOk(page));
    // The three order helpers and the demo plugin.
    ASSERT_EQ(page.Value().data.size(), 4u);
    EXPECT_EQ(page.Value().data[3].name, "kelvari_demo");
}

}  // namespace
}  // namespace kelvari::service
