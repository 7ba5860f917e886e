#pragma once
// One kelvari-service (with the demo world) for a whole test suite, and process-wide objects
// whose API client talks to it.

#include <memory>
#include <string>
#include <vector>

#include "desktop_testing.h"
#include "support/service_process.h"

namespace kelvari::desktop::testing {

class ServiceSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartService({}); }
    static void TearDownTestSuite() { service_.reset(); }
    static void StartService(std::vector<std::string> extraArguments) {
        service_ = std::make_unique<kelvari::testing::ServiceProcess>(
            kelvari::testing::ServiceProcessOptions{.demo = true,
                                                    .extraArguments = std::move(extraArguments)});
    }

    void SetUp() override {
        ASSERT_TRUE(service_->Started()) << service_->Error();
        g->api.SetBaseUrl(service_->BaseUrl());
    }

    // An account of the test's own, so that tests that change it leave the others alone.
    void AddUser(const std::string& name, const std::string& password,
                 const std::string& balance = "1234.5") {
        auto result = service_->Admin({"add-user", "--name", name, "--email", name + "@example.com",
                                       "--tier", "3", "--balance", balance},
                                      password + "\n");
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }

    static inline std::unique_ptr<kelvari::testing::ServiceProcess> service_;
    Globals g;
    ScriptedPrompts& prompts = g.prompts;
};

}  // namespace kelvari::desktop::testing
