#pragma once
// A started kelvari-service and a client pointed at it, for the end-to-end tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/api/json_value.h"
#include "core/client/api_client.h"
#include "support/answers.h"
#include "support/service_process.h"

namespace kelvari::service {

// An answer's JSON; a failure of the test when it is not JSON.
inline api::JsonValue ParseJson(const std::string& text) {
    api::JsonValue json;
    EXPECT_TRUE(json.Parse(text)) << text;
    return json;
}

class ServiceTest : public ::testing::Test {
protected:
    explicit ServiceTest(testing::ServiceProcessOptions options = {}) : service(options) {}

    void SetUp() override {
        ASSERT_TRUE(service.Started()) << service.Error();
        client.SetBaseUrl(service.BaseUrl());
    }

    // Adds an account through the admin command.
    void AddUser(const std::string& name, const std::string& password, const std::string& email,
                 std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"add-user", "--name", name, "--email", email};
        args.insert(args.end(), more.begin(), more.end());
        auto result = service.Admin(args, password + "\n");
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }

    // A client of its own, logged in.
    void LogIn(api::ApiClient& c, const std::string& account, const std::string& password) {
        c.SetBaseUrl(service.BaseUrl());
        ASSERT_TRUE(AnswerOk(c.Login(account, password, api::kProductWord)));
    }

    testing::ServiceProcess service;
    api::ApiClient client;
};

}  // namespace kelvari::service
