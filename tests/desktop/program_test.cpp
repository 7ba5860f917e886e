// The kelvari program itself, started as a user starts it, ended as the session ends it.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "child_process.h"
#include "core/api/cipher.h"
#include "service_fixture.h"

namespace kelvari::desktop {
namespace {

using testing::SpawnWith;
using testing::WaitForEnd;

std::string ProgramPath() {
    const char* build = std::getenv("KELVARI_BUILD_DIR");
    return std::string(build ? build : ".") + "/src/desktop/kelvari";
}

class ProgramTest : public testing::ServiceSuite {};

TEST_F(ProgramTest, ATerminationRequestEndsItTheOrdinaryWayWhileJobsRun) {
    const std::string kKey = "base64:" + api::Base64Encode(std::string(32, 'p'));
    // A remembered login that logs in by itself: the program runs its start-up task, the login,
    // then the main window's notices and heartbeat on its job runner.
    kelvari::testing::TempDir home;
    kelvari::testing::WriteFileBytes(home.File("Config.ini"),
                                     "[login]\r\naccount=demo1\r\npassword=" +
                                         api::EncryptText("demo1234", kKey) + "\r\nauto=true\r\n");
    const std::string program = ProgramPath();
    ASSERT_TRUE(std::filesystem::exists(program)) << program;

    const pid_t pid = SpawnWith({program}, {{"QT_QPA_PLATFORM", "offscreen"},
                                            {"KELVARI_HOME", home.path()},
                                            {"KELVARI_CREDENTIAL_KEY", kKey},
                                            {"KELVARI_API_URL", service_->BaseUrl()}});
    ASSERT_GT(pid, 0);

    // Once it has logged in (the service saw the request), its jobs are under way; whatever
    // they are doing when the request comes, it ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (service_->Log().find("/v2/login") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(service_->Log().find("/v2/login"), std::string::npos) << service_->Log();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    const int status = WaitForEnd(pid, std::chrono::seconds(90));
    if (status == -1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        FAIL() << "still running 90 s after SIGTERM";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The ordinary way out saves the store (a fatal end would not have come here).
    const std::string config = kelvari::testing::ReadFileBytes(home.File("Config.ini"));
    EXPECT_NE(config.find("account=demo1"), std::string::npos) << config;
}

}  // namespace
}  // namespace kelvari::desktop
