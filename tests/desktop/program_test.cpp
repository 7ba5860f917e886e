// The kelvari program itself, started as a user starts it, ended as the session ends it.

#include <QLocalSocket>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "child_process.h"
#include "core/api/cipher.h"
#include "desktop/app/single_instance.h"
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

// Copies of the program started by one test; whatever still runs at the end is killed.
class Copies {
public:
    explicit Copies(std::string serviceUrl) : serviceUrl_(std::move(serviceUrl)) {}
    ~Copies() {
        for (pid_t pid : running_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    pid_t Start(const std::string& home, std::vector<std::string> arguments = {}) {
        arguments.insert(arguments.begin(), ProgramPath());
        const pid_t pid = SpawnWith(arguments, {{"QT_QPA_PLATFORM", "offscreen"},
                                                {"KELVARI_HOME", home},
                                                {"KELVARI_API_URL", serviceUrl_}});
        if (pid > 0)
            running_.insert(pid);
        return pid;
    }
    bool Running(pid_t pid) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != pid)
            return true;
        running_.erase(pid);
        ended_[pid] = status;
        return false;
    }
    // The wait status once it has ended, -1 when it still runs after the limit.
    int End(pid_t pid, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (Running(pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ended_.contains(pid) ? ended_[pid] : -1;
    }
    void Crash(pid_t pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        running_.erase(pid);
    }

private:
    std::string serviceUrl_;
    std::set<pid_t> running_;
    std::map<pid_t, int> ended_;
};

// True once a copy of the program runs the folder and takes hand-overs.
bool Listening(const std::string& folder) {
    QLocalSocket socket;
    socket.connectToServer(InstanceServerName(folder));
    return socket.waitForConnected(1000);
}

// Waits (on a busy machine, long) until the condition holds.
template <typename Condition>
bool Eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

TEST_F(ProgramTest, OneCopyPerRunFolderTakesTheLaterStarts) {
    ASSERT_TRUE(std::filesystem::exists(ProgramPath())) << ProgramPath();
    kelvari::testing::TempDir first, second;
    Copies copies(service_->BaseUrl());

    const pid_t running = copies.Start(first.path());
    ASSERT_GT(running, 0);
    ASSERT_TRUE(Eventually([&] { return Listening(first.path()) || !copies.Running(running); }));
    ASSERT_TRUE(copies.Running(running));

    // A later start in the same folder hands over and ends with 0.
    const pid_t later = copies.Start(first.path(), {first.File("left-by-update.txt"), "-N"});
    const int status = copies.End(later, std::chrono::seconds(90));
    ASSERT_NE(status, -1) << "the later start did not end";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(copies.Running(running));

    // Another folder runs beside it.
    const pid_t beside = copies.Start(second.path());
    ASSERT_TRUE(Eventually([&] { return Listening(second.path()) || !copies.Running(beside); }));
    EXPECT_TRUE(copies.Running(beside));
    EXPECT_TRUE(copies.Running(running));

    // A copy that crashed leaves its lock and socket behind; the next start takes them over.
    copies.Crash(running);
    const pid_t successor = copies.Start(first.path());
    ASSERT_TRUE(Eventually([&] { return Listening(first.path()) || !copies.Running(successor); }));
    ASSERT_TRUE(copies.Running(successor));
    const pid_t handing = copies.Start(first.path(), {"second-start.txt"});
    const int handed = copies.End(handing, std::chrono::seconds(90));
    ASSERT_TRUE(handed != -1 && WIFEXITED(handed) && WEXITSTATUS(handed) == 0) << handed;

    // Ended the ordinary way, the successor's log names what was handed to it.
    for (pid_t pid : {successor, beside}) {
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        const int end = copies.End(pid, std::chrono::seconds(90));
        ASSERT_TRUE(end != -1 && WIFEXITED(end) && WEXITSTATUS(end) == 0) << end;
    }
    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(first.File("logs")))
        log += kelvari::testing::ReadFileBytes(entry.path().string());
    EXPECT_NE(log.find("second-start.txt"), std::string::npos) << log;
}

}  // namespace
}  // namespace kelvari::desktop
