// Ctrl+C during `kelvari-cli submit`: the run stops after the current row, the rows already
// checked are sent, and the summary says it stopped. A forwarding server between the command and
// a started kelvari-service holds the first order request until the command has said on stderr
// that it is stopping, so the interrupt lands at a known row whatever the machine's speed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/person_names.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace kelvari::cli {
namespace {

using kelvari::testing::ReadFileBytes;
using kelvari::testing::TempDir;

// What the test waits for: the proxy holding the first order request, and the command's
// standard error (read on a thread of its own until the command closes it).
struct Sightings {
    std::mutex mutex;
    std::condition_variable changed;
    bool orderHeld = false;
    bool released = false;
    std::string error;
    bool errorClosed = false;

    template <typename Seen>
    void WaitUntil(Seen seen) {
        std::unique_lock lock(mutex);
        changed.wait(lock, seen);
    }
    void Release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
};

// Passes every request on to the service; the first order request (POST .../kelvari) waits
// until the test releases it.
class HoldingProxy {
public:
    HoldingProxy(const std::string& serviceRoot, Sightings& seen)
        : seen_(seen), client_(serviceRoot) {
        server_.new_task_queue = [] { return new httplib::ThreadPool(4); };
        auto forward = [this](const httplib::Request& in, std::string body,
                              httplib::Response& out) {
            if (in.method == "POST" && in.path.ends_with("/kelvari"))
                HoldFirstOrder();
            httplib::Request request;
            request.method = in.method;
            request.path = in.target;
            request.body = std::move(body);
            for (const auto& [name, value] : in.headers)
                if (name != "Host" && name != "Content-Length" && name != "REMOTE_ADDR" &&
                    name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT")
                    request.headers.emplace(name, value);
            const httplib::Result answer = client_.send(request);
            if (!answer) {
                out.status = 502;
                return;
            }
            out.status = answer->status;
            for (const auto& [name, value] : answer->headers)
                if (name != "Content-Length" && name != "Transfer-Encoding" &&
                    name != "Connection" && name != "Content-Type")
                    out.headers.emplace(name, value);
            out.set_content(answer->body, answer->get_header_value("Content-Type"));
        };
        // Bodies are read through the content reader: cpp-httplib would otherwise parse a form
        // body itself and refuse one of 100 rows as too long.
        auto withBody = [forward](const httplib::Request& in, httplib::Response& out,
                                  const httplib::ContentReader& reader) {
            std::string body;
            reader([&body](const char* data, std::size_t length) {
                body.append(data, length);
                return true;
            });
            forward(in, std::move(body), out);
        };
        auto withoutBody = [forward](const httplib::Request& in, httplib::Response& out) {
            forward(in, {}, out);
        };
        const std::string any = R"(/.*)";
        server_.Get(any, withoutBody);
        server_.Post(any, withBody);
        server_.Put(any, withBody);
        server_.Delete(any, withBody);
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ > 0)
            thread_ = std::thread([this] { server_.listen_after_bind(); });
    }

    ~HoldingProxy() {
        seen_.Release();
        server_.stop();
        if (thread_.joinable())
            thread_.join();
    }

    bool Started() const { return port_ > 0; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v2"; }

private:
    void HoldFirstOrder() {
        std::unique_lock lock(seen_.mutex);
        if (held_)
            return;
        held_ = seen_.orderHeld = true;
        seen_.changed.notify_all();
        seen_.changed.wait(lock, [this] { return seen_.released; });
    }

    Sightings& seen_;
    httplib::Client client_;
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
    bool held_ = false;  // guarded by seen_.mutex
};

// kelvari-cli started with its standard error on a pipe, read into `seen`, and its output in a
// file.
class CliProcess {
public:
    CliProcess(const std::vector<std::string>& args, const std::string& password,
               const std::string& outFile, Sightings& seen)
        : seen_(seen) {
        const char* build = std::getenv("KELVARI_BUILD_DIR");
        const std::string program = std::string(build ? build : ".") + "/src/cli/kelvari-cli";
        std::vector<std::string> words = {program};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        std::vector<std::string> settings = {"KELVARI_PASSWORD=" + password};
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("KELVARI_PASSWORD="))
                settings.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& s : settings)
            envp.push_back(s.data());
        envp.push_back(nullptr);

        int err[2];
        if (::pipe2(err, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(err[1]);
        reader_ = std::thread([this, fd = err[0]] {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
                std::lock_guard lock(seen_.mutex);
                seen_.error.append(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
                seen_.changed.notify_all();
            }
            ::close(fd);
            std::lock_guard lock(seen_.mutex);
            seen_.errorClosed = true;
            seen_.changed.notify_all();
        });
    }

    ~CliProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
        if (reader_.joinable())
            reader_.join();
    }

    bool Started() const { return pid_ > 0; }
    void Interrupt() const { ::kill(pid_, SIGINT); }

    // Reaps the command; its exit status (-1 when a signal ended it).
    int Wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    Sightings& seen_;
    pid_t pid_ = -1;
    std::thread reader_;
};

TEST(SubmitInterrupt, CtrlCStopsAfterTheCurrentRowAndKeepsWhatWasSent) {
    kelvari::testing::ServiceProcess service({.demo = true});
    ASSERT_TRUE(service.Started()) << service.Error();
    const auto added = service.Admin({"add-user", "--name", "ctrlc01", "--email",
                                      "ctrlc01@example.com", "--balance", "100000", "--tier", "1"},
                                     "secret123\n");
    ASSERT_EQ(added.exitCode, 0) << added.output;
    Sightings seen;
    HoldingProxy proxy(service.Root(), seen);
    ASSERT_TRUE(proxy.Started());

    // 250 rows: the first request takes rows 1 to 100.
    TempDir dir;
    std::string rows;
    for (int i = 0; i < 250; ++i)
        rows += "王发货,13912345678,浙江省 杭州市 余杭区 文一西路1号,311100|" +
                kelvari::testing::PersonName(i) + "," + std::to_string(13800000000LL + i) +
                ",广东省 深圳市 福田区 联合广场B座,518000\n";
    kelvari::testing::WriteFileBytes(dir.File("rows.txt"), rows);

    CliProcess cli({"submit", dir.File("rows.txt"), "--account", "ctrlc01", "--company", "圆通速递",
                    "--api", proxy.BaseUrl(), "--json"},
                   "secret123", dir.File("out.json"), seen);
    ASSERT_TRUE(cli.Started());
    // The first request is out: the 100th row is the current one. Ctrl+C now, and let the
    // answer through only once the command has asked its run to stop.
    constexpr std::string_view kStopping = "stopping after the current row";
    seen.WaitUntil([&] { return seen.orderHeld || seen.errorClosed; });
    if (seen.orderHeld) {
        cli.Interrupt();
        seen.WaitUntil(
            [&] { return seen.error.find(kStopping) != std::string::npos || seen.errorClosed; });
    }
    seen.Release();
    const int status = cli.Wait();
    seen.WaitUntil([&] { return seen.errorClosed; });
    ASSERT_TRUE(seen.orderHeld) << "no order request came: " << seen.error;
    ASSERT_NE(seen.error.find(kStopping), std::string::npos) << seen.error;

    EXPECT_EQ(status, 1) << seen.error;
    const nlohmann::json result =
        nlohmann::json::parse(ReadFileBytes(dir.File("out.json")), nullptr, false);
    ASSERT_FALSE(result.is_discarded()) << seen.error;
    EXPECT_EQ(result["stopped"], true);
    EXPECT_EQ(result["successes"], 100);
    EXPECT_EQ(result["failures"], 0);
    ASSERT_EQ(result["rows"].size(), 250u);
    for (int i = 0; i < 250; ++i) {
        const nlohmann::json& row = result["rows"][i];
        if (i < 100) {
            EXPECT_EQ(row["status"], "下单成功") << i;
            EXPECT_FALSE(row["waybill"].get<std::string>().empty()) << i;
        } else {
            // Never looked at: no status, nothing sent.
            EXPECT_EQ(row["status"], "") << i;
            EXPECT_EQ(row["waybill"], "") << i;
        }
    }
}

}  // namespace
}  // namespace kelvari::cli
