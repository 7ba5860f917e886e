// The operations' own rules against a scripted loopback service: the one success status of each,
// what they send, and the session rules of heartbeat and logout.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "core/api/cipher.h"
#include "core/api/parcel_protocol.h"
#include "core/api/service_protocol.h"
#include "core/client/api_client.h"
#include "support/answers.h"
#include "support/closed_port.h"
#include "support/loopback_server.h"

namespace kelvari::api {
namespace {

using kelvari::testing::ClosedPort;

using Scripted = std::pair<int, std::string>;  // status and body

// Answers every request as scripted and remembers the last request.
class ScriptedService {
public:
    ScriptedService()
        : server_([this](const httplib::Request& req, httplib::Response& res) {
              std::lock_guard lock(mutex_);
              ++count_;
              method_ = req.method;
              target_ = req.target;
              body_ = req.body;
              headers_ = req.headers;
              auto [status, body] = script_(req);
              res.status = status;
              for (auto& [name, value] : extraHeaders_)
                  res.set_header(name, value);
              res.set_content(body, "text/plain");
          }) {}

    void Answer(int status, std::string body = "",
                std::vector<std::pair<std::string, std::string>> headers = {}) {
        std::lock_guard lock(mutex_);
        extraHeaders_ = std::move(headers);
        script_ = [status, body](const httplib::Request&) { return Scripted{status, body}; };
    }
    void AnswerBy(std::function<Scripted(const httplib::Request&)> script) {
        std::lock_guard lock(mutex_);
        extraHeaders_.clear();
        script_ = std::move(script);
    }

    std::string BaseUrl() const { return server_.BaseUrl(); }
    int Count() {
        std::lock_guard lock(mutex_);
        return count_;
    }
    std::string Method() {
        std::lock_guard lock(mutex_);
        return method_;
    }
    std::string Target() {
        std::lock_guard lock(mutex_);
        return target_;
    }
    std::string Header(const char* name) {
        std::lock_guard lock(mutex_);
        auto it = headers_.find(name);
        return it == headers_.end() ? "" : it->second;
    }
    Params Fields() {
        std::lock_guard lock(mutex_);
        Params p;
        ParseFormText(body_, p);
        return p;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> extraHeaders_;
    std::function<Scripted(const httplib::Request&)> script_ = [](const httplib::Request&) {
        return Scripted{200, ""};
    };
    int count_ = 0;
    std::string method_, target_, body_;
    httplib::Headers headers_;
    kelvari::testing::LoopbackServer server_;  // last: it stops before what its handler reads goes
};

class ServiceOperationsTest : public ::testing::Test {
protected:
    void SetUp() override { client.SetBaseUrl(service.BaseUrl()); }

    // A login answer as the service gives it: the account under the new session token.
    void LogInAs(const std::string& name) {
        const std::string token(44, 'T');
        std::string account = R"({"username":")" + name +
                              R"(","email":"a@example.com","imoney":12.5,"commission":3})";
        service.Answer(200, EncryptBytes(account, token), {{"X-TOKEN", token}});
        ASSERT_TRUE(AnswerOk(client.Login(name, "pw123456", kProductWord)));
        service.Answer(200, "");
    }

    ScriptedService service;
    ApiClient client;
};

// Each operation succeeds on its one status only; any other gives the service's text.
TEST_F(ServiceOperationsTest, EachOperationHasOneSuccessStatus) {
    struct Op {
        const char* name;
        int success;
        std::function<AnswerStatus(ApiClient&)> call;
    } ops[] = {
        {"Register", 201,
         [](ApiClient& c) {
             return c.Register("alice01", "pw123456", "12345", "a@example.com", kProductWord,
                               "星河");
         }},
        {"ChangePassword", 201, [](ApiClient& c) { return c.ChangePassword("old123", "new123"); }},
        {"FindPassword", 200, [](ApiClient& c) { return c.FindPassword("alice01", kProductWord); }},
        {"SendEmail", 202, [](ApiClient& c) { return c.SendEmail("a***@b.c"); }},
        {"VerifyPassword", 200, [](ApiClient& c) { return c.VerifyPassword("123456"); }},
        {"ResetPassword", 201, [](ApiClient& c) { return c.ResetPassword("new123", "tok"); }},
        {"ListPlugins", 200, [](ApiClient& c) { return c.ListPlugins(kProductWord, 2); }},
        {"Recharge", 201, [](ApiClient& c) { return c.Recharge(kProductWord, "T1", "", ""); }},
    };
    for (const Op& op : ops) {
        for (int status : {200, 201, 202, 204, 400}) {
            service.Answer(status, "answer " + std::to_string(status));
            AnswerStatus answer = op.call(client);
            // The success status is read by the answer's reader (a page must be JSON).
            EXPECT_EQ(answer.State() != AnswerState::kRefused, status == op.success)
                << op.name << " " << status;
            if (status != op.success) {
                EXPECT_EQ(answer.Message(), status == 204 ? "" : "answer " + std::to_string(status))
                    << op.name;
            }
        }
    }
    // The texts they answer with.
    service.Answer(201, "欢迎");
    EXPECT_EQ(client.Register("a", "b", "", "", kProductWord, "").Value(), "欢迎");
    service.Answer(200, "a***@b.c");
    EXPECT_EQ(client.FindPassword("alice01", kProductWord).Value(), "a***@b.c");
    service.Answer(200, "reset-token");
    EXPECT_EQ(client.VerifyPassword("123456").Value(), "reset-token");
    service.Answer(202, " 45 ");
    EXPECT_EQ(client.SendEmail("a***@b.c").Value(), 45);
}

TEST_F(ServiceOperationsTest, WhatTheOperationsSend) {
    client.Register("alice01", "pw123456", "12345", "a@example.com", kProductWord, "星河");
    EXPECT_EQ(service.Method(), "POST");
    EXPECT_EQ(service.Target(), "/v2/register");
    Params sent = service.Fields();
    EXPECT_EQ(sent.at("username"), "alice01");
    EXPECT_EQ(sent.at("agent"), "星河");
    EXPECT_NE(sent.at("password"), "pw123456");
    EXPECT_EQ(service.Header("X-MIXTRUE"), "1");
    std::string xsrf = service.Header("X-XSRF-TOKEN");
    EXPECT_EQ(OpenSessionField(sent.at("password"), xsrf, std::time(nullptr)), "pw123456");

    client.ChangePassword("old123", "new456");
    EXPECT_EQ(service.Method(), "PUT");
    sent = service.Fields();
    xsrf = service.Header("X-XSRF-TOKEN");
    EXPECT_EQ(OpenSessionField(sent.at("old"), xsrf, std::time(nullptr)), "old123");
    EXPECT_EQ(OpenSessionField(sent.at("new"), xsrf, std::time(nullptr)), "new456");

    client.SendEmail("ab***@example.com");
    EXPECT_EQ(service.Method(), "GET");
    EXPECT_EQ(service.Target(), "/v2/email/send?email=ab%2A%2A%2A%40example.com");
    // A value in the path stays one value, whatever it holds.
    client.SendEmail("a&b+c @x.cn");
    EXPECT_EQ(service.Target(), "/v2/email/send?email=a%26b%2Bc%20%40x.cn");
    EXPECT_EQ(service.Header("SIGN"), "");

    client.Recharge(kProductWord, "T1", "", "");
    EXPECT_EQ(service.Header("X-XSRF-TOKEN"), "");
    EXPECT_EQ(service.Fields().count("password"), 0u);
    client.Recharge(kProductWord, "T1", "alice01", "pw123456");
    EXPECT_NE(service.Header("X-XSRF-TOKEN"), "");
    EXPECT_EQ(service.Fields().at("account"), "alice01");

    service.Answer(200, "package");
    EXPECT_EQ(client.CheckUpdate(kProductWord, kProgramVersion).Value(), "package");
    EXPECT_EQ(service.Target(), "/v2/product/checkUpdate?product=Kelvari&version=1.3.0");
    service.Answer(204, "");
    EXPECT_EQ(client.CheckUpdate(kProductWord, kProgramVersion).Value(), "");
}

TEST_F(ServiceOperationsTest, LoginFillsTheAccountAndAGarbledAnswerChangesNothing) {
    LogInAs("alice01");
    AccountInfo a = client.GetAccount();
    EXPECT_EQ(a.userName, "alice01");
    EXPECT_DOUBLE_EQ(a.balance, 12.5);
    EXPECT_EQ(a.priceTier, 3);
    service.Answer(200, "not json");
    auto garbled = client.Login("alice01", "pw123456", kProductWord);
    EXPECT_EQ(garbled.State(), AnswerState::kUnreadable);
    EXPECT_NE(garbled.Message(), "");
    EXPECT_EQ(client.GetAccount().userName, "alice01");

    service.Answer(403, "账号或密码错误");
    ApiClient other(nullptr, service.BaseUrl());
    EXPECT_EQ(other.Login("bob", "x", kProductWord).Message(), "账号或密码错误");
    EXPECT_EQ(other.GetAccount().userName, "");
}

TEST_F(ServiceOperationsTest, HeartbeatKeepsTheSessionThroughSilenceButNotARefusal) {
    EXPECT_EQ(client.Heartbeat(kProductWord).State(), AnswerState::kRefused);
    EXPECT_EQ(service.Count(), 0);  // nobody logged in: nothing sent

    LogInAs("alice01");
    service.Answer(200, "120");
    auto beat = client.Heartbeat(kProductWord);
    EXPECT_TRUE(AnswerOk(beat));
    EXPECT_EQ(beat.Value(), 120);
    EXPECT_EQ(service.Fields().at("account"), "alice01");

    client.SetBaseUrl("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/v2");
    beat = client.Heartbeat(kProductWord);
    EXPECT_EQ(beat.State(), AnswerState::kLost);  // no answer: the session and its period stay
    EXPECT_EQ(client.GetAccount().userName, "alice01");

    client.SetBaseUrl(service.BaseUrl());
    service.Answer(401, "登录已失效");
    EXPECT_FALSE(client.Heartbeat(kProductWord).Ok());
    EXPECT_EQ(client.GetAccount().userName, "");
    EXPECT_EQ(client.GetToken(), "");
}

TEST_F(ServiceOperationsTest, LogoutClearsTheSessionEvenWhenItFails) {
    EXPECT_TRUE(client.Logout());  // nobody logged in: nothing sent
    EXPECT_EQ(service.Count(), 0);

    LogInAs("alice01");
    service.Answer(200, "ok");
    EXPECT_TRUE(client.Logout());
    EXPECT_EQ(service.Target(), "/v2/logout");
    EXPECT_EQ(service.Header("X-TOKEN"), std::string(44, 'T'));

    LogInAs("alice01");
    client.SetBaseUrl("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/v2");
    EXPECT_FALSE(client.Logout());
    EXPECT_EQ(client.GetToken(), "");
    EXPECT_EQ(client.GetAccount().userName, "");
}

TEST_F(ServiceOperationsTest, AgentAndPaymentFetchTheirPictures) {
    const std::string root = service.BaseUrl();
    const std::string order =
        R"({"id":"9000000000000000001","amount":25,"qrcode":")" + root + R"(/qr.png"})";
    service.AnswerBy([&](const httplib::Request& req) -> Scripted {
        if (req.path == "/v2/agent")
            return {200, R"({"url":"http://a.example","qq":"1001","logo":")" + root +
                             R"(/logo.png","icon":""})"};
        if (req.path == "/v2/logo.png")
            return {200, "LOGO"};
        if (req.path == "/v2/order")
            return {201, order};
        if (req.path == "/v2/qr.png")
            return {200, "QR"};
        return {404, "not found"};
    });
    Answer<AgentInfo> agent = client.GetAgent("星河");
    ASSERT_TRUE(AnswerOk(agent));
    EXPECT_EQ(agent.Value().name, "星河");
    EXPECT_EQ(agent.Value().webAddress, "http://a.example");
    EXPECT_EQ(agent.Value().qq, "1001");
    EXPECT_EQ(agent.Value().logo, "LOGO");
    EXPECT_EQ(agent.Value().icon, "LOGO");  // no icon: the logo stands in

    Answer<Payment> payment = client.CreateOrder("星河", kProductWord, 4, 0, 25, "alipay");
    ASSERT_TRUE(AnswerOk(payment));
    EXPECT_EQ(payment.Value().orderId, 9000000000000000001);
    EXPECT_DOUBLE_EQ(payment.Value().amount, 25);
    EXPECT_EQ(payment.Value().qrCode, "QR");
    service.AnswerBy([&](const httplib::Request&) -> Scripted { return {200, order}; });
    EXPECT_EQ(client.CreateOrder("星河", kProductWord, 4, 0, 25, "alipay").State(),
              AnswerState::kRefused);  // 200 is not the order's status
    Params sent = service.Fields();

    // A picture comes only from an answer of 200: an error page is no picture.
    service.AnswerBy([&](const httplib::Request& req) -> Scripted {
        if (req.path == "/v2/agent")
            return {200, R"({"logo":")" + root + R"(/missing.png"})"};
        return {404, "not found"};
    });
    agent = client.GetAgent("星河");
    ASSERT_TRUE(AnswerOk(agent));
    EXPECT_EQ(agent.Value().logo, "");
    EXPECT_EQ(agent.Value().icon, "");
    EXPECT_EQ(sent.at("type"), "4");
    EXPECT_EQ(sent.at("id"), "0");
    EXPECT_EQ(sent.at("period"), "25");
    EXPECT_EQ(sent.at("channel"), "alipay");
    EXPECT_EQ(sent.at("agent"), "星河");
}

std::vector<ParcelGroup> TwoGroupsOfTwo() {
    std::vector<ParcelGroup> groups(2);
    for (int g = 0; g < 2; ++g) {
        groups[g] = {"寄件人" + std::to_string(g),
                     "13900000000",
                     "北京市 朝阳区 建国路 1 号",
                     "",
                     "yto",
                     "衣服",
                     2,
                     {}};
        for (int r = 0; r < 2; ++r)
            groups[g].receivers.push_back(
                {"收件人", "13800000000", "北京市 朝阳区 路 2 号", "100000", g * 10 + r});
    }
    return groups;
}

// The parcel, address and records operations: one success status each, whose answer their
// reader reads (a JSON reader refuses a text that is no JSON); any other status is the
// service's refusal, and no answer at all is told apart as lost.
TEST_F(ServiceOperationsTest, ParcelOperationsHaveOneSuccessStatus) {
    const text::DateTime day{2024, 3, 1, 0, 0, 0};
    struct Op {
        const char* name;
        int success;
        bool readsJson;
        std::function<AnswerStatus(ApiClient&)> call;
    } ops[] = {
        {"CreateAddress", 201, false,
         [](ApiClient& c) {
             return c.CreateAddress("张三", "13800000000", "北京市 朝阳区 路 1 号", "");
         }},
        {"UpdateAddress", 201, false,
         [](ApiClient& c) {
             return c.UpdateAddress(7, "张三", "13800000000", "北京市 朝阳区 路 1 号", "");
         }},
        {"DeleteAddress", 204, false, [](ApiClient& c) { return c.DeleteAddress(7); }},
        {"ListConsume", 200, true,
         [&](ApiClient& c) { return c.ListConsume("", day, day, 0, "", 1); }},
        {"ListParcels", 200, true,
         [&](ApiClient& c) { return c.ListParcels("", -1, day, day, 1); }},
        {"CreateParcels", 201, true,
         [](ApiClient& c) { return c.CreateParcels(TwoGroupsOfTwo()); }},
        {"DeleteParcel", 204, false, [](ApiClient& c) { return c.DeleteParcel("YT1"); }},
        {"ListCompanies", 200, true, [](ApiClient& c) { return c.ListCompanies(); }},
        {"ListAddresses", 200, true, [](ApiClient& c) { return c.ListAddresses(); }},
    };
    ApiClient nobody(nullptr, "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/v2");
    for (const Op& op : ops) {
        for (int status : {200, 201, 204, 400}) {
            service.Answer(status, "answer " + std::to_string(status));
            const AnswerStatus answer = op.call(client);
            const AnswerState expected = status != op.success ? AnswerState::kRefused
                                         : op.readsJson       ? AnswerState::kUnreadable
                                                              : AnswerState::kValue;
            EXPECT_EQ(answer.State(), expected) << op.name << " " << status;
            EXPECT_TRUE(answer.Answered()) << op.name;
            if (expected == AnswerState::kRefused) {  // a 204 carries no body
                EXPECT_EQ(answer.Message(), status == 204 ? "" : "answer " + std::to_string(status))
                    << op.name;
            }
        }
        const AnswerStatus lost = op.call(nobody);
        EXPECT_EQ(lost.State(), AnswerState::kLost) << op.name;
        EXPECT_FALSE(lost.Answered()) << op.name;
        EXPECT_EQ(lost.Message(), kNetworkMessage) << op.name;
    }
}

TEST_F(ServiceOperationsTest, WhatTheParcelOperationsSend) {
    service.Answer(201, "[]");
    ASSERT_TRUE(client.CreateParcels(TwoGroupsOfTwo()).Ok());
    EXPECT_EQ(service.Method(), "POST");
    EXPECT_EQ(service.Target(), "/v2/kelvari");
    Params sent = service.Fields();
    EXPECT_EQ(sent.size(), 2u * 7 + 4u * 5 + 1);  // and the timestamp
    EXPECT_EQ(sent.at("parcel[1][sender]"), "寄件人1");
    EXPECT_EQ(sent.at("parcel[1][weight]"), "2");
    EXPECT_EQ(sent.at("parcel[1][receivers][1][orderNo]"), "11");
    EXPECT_TRUE(VerifySignature(sent, service.Header("SIGN")));  // all signed together

    client.UpdateAddress(42, "张三", "13800000000", "北京市 朝阳区 路 1 号", "100000");
    EXPECT_EQ(service.Method(), "PUT");
    EXPECT_EQ(service.Target(), "/v2/address/42");
    EXPECT_EQ(service.Fields().at("linkman"), "张三");
    EXPECT_EQ(service.Fields().at("zipcode"), "100000");
    client.DeleteAddress(42);
    EXPECT_EQ(service.Method(), "DELETE");
    EXPECT_EQ(service.Target(), "/v2/address/42");

    client.ListCompanies();
    EXPECT_EQ(service.Method(), "GET");
    EXPECT_EQ(service.Target(), "/v2/kelvari/company");
    client.ListAddresses();
    EXPECT_EQ(service.Target(), "/v2/address");

    client.ListParcels("YT123", 2, {2024, 3, 1, 0, 0, 0}, {2024, 3, 2, 0, 0, 0}, 3);
    EXPECT_EQ(service.Method(), "GET");
    EXPECT_EQ(service.Target(), "/v2/kelvari?waybill=YT123");
    EXPECT_EQ(service.Header("SIGN"), "");
    client.ListConsume("YT123", {2024, 3, 1, 0, 0, 0}, {2024, 3, 2, 0, 0, 0}, 2, "x", 3);
    EXPECT_EQ(service.Target(), "/v2/consume?orderNo=YT123");

    // The new balance comes from the answer's header; a failure leaves the message.
    service.Answer(204, "", {{"Balance", "12.30"}});
    Answer<std::optional<double>> cancelled = client.DeleteParcel("YT123");
    ASSERT_TRUE(cancelled.Ok());
    EXPECT_EQ(service.Method(), "DELETE");
    EXPECT_EQ(service.Target(), "/v2/kelvari/YT123");
    EXPECT_EQ(cancelled.Value(), 12.3);
    service.Answer(204, "", {{"Balance", " "}});
    cancelled = client.DeleteParcel("YT123");
    ASSERT_TRUE(cancelled.Ok());
    EXPECT_EQ(cancelled.Value(), std::nullopt);  // names no balance
    service.Answer(409, "该订单已退单", {{"Balance", "12.30"}});
    cancelled = client.DeleteParcel("YT123");
    EXPECT_EQ(cancelled.State(), AnswerState::kRefused);
    EXPECT_EQ(cancelled.Message(), "该订单已退单");
}

}  // namespace
}  // namespace kelvari::api
