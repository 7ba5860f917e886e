// The service behind nginx with the sample configuration that ships with it (TLS and the port-80
// redirect taken out): a request hidden in the body of another never reaches the service as a
// request of its own, so it is neither answered to anyone nor counted under an address of its
// choosing. Skipped where nginx is not installed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "raw_connection.h"
#include "service_fixture.h"
#include "support/temp_dir.h"

extern char** environ;

namespace kelvari::service {
namespace {

using namespace raw;

// nginx on PATH or in the system folders it is usually installed in; "" when there is none.
std::string FindNginx() {
    std::vector<std::string> folders;
    if (const char* path = std::getenv("PATH")) {
        std::istringstream in(path);
        for (std::string folder; std::getline(in, folder, ':');)
            if (!folder.empty())
                folders.push_back(folder);
    }
    folders.insert(folders.end(), {"/usr/sbin", "/usr/local/sbin", "/sbin"});
    for (const std::string& folder : folders) {
        std::string candidate = folder + "/nginx";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// A port on 127.0.0.1 that nobody listens on at the moment.
int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    socklen_t size = sizeof address;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

std::string Trim(const std::string& line) {
    std::size_t first = line.find_first_not_of(" \t");
    std::size_t last = line.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
}

// The sample's upstream, zones and HTTPS server as they are, except that the server listens on
// 127.0.0.1:`listenPort` in plain HTTP (no TLS lines, no IPv6 listener), the upstream points at
// 127.0.0.1:`servicePort`, and the port-80 redirect is gone. "" and `error` when the sample no
// longer has the parts this changes.
std::string RewriteSample(const std::string& sample, int listenPort, int servicePort,
                          std::string& error) {
    std::istringstream in(sample);
    std::string out;
    std::string block;  // the top-level block being read
    int depth = 0;
    int listens = 0;
    int upstreams = 0;
    int redirects = 0;
    for (std::string line; std::getline(in, line);) {
        const std::string code = Trim(line.substr(0, line.find('#')));
        if (code == "listen 443 ssl;") {
            line = "    listen 127.0.0.1:" + std::to_string(listenPort) + ";";
            ++listens;
        } else if (code == "listen [::]:443 ssl;" || code.starts_with("ssl_")) {
            continue;
        } else if (depth > 0 && code.starts_with("server ") && code.ends_with(";")) {
            line = "    server 127.0.0.1:" + std::to_string(servicePort) + ";";
            ++upstreams;
        }
        for (char c : code)
            depth += c == '{' ? 1 : c == '}' ? -1 : 0;
        block += line + "\n";
        if (depth > 0)
            continue;
        if (block.find("listen 80;") != std::string::npos &&
            block.find("return 301") != std::string::npos)
            ++redirects;
        else
            out += block;
        block.clear();
    }
    if (listens != 1 || upstreams != 1 || redirects != 1 || depth != 0) {
        error = "the sample no longer has one HTTPS listener, one upstream server and one redirect";
        return {};
    }
    return out;
}

// nginx started in the foreground as one process, everything it writes in a folder of its own;
// the destructor stops it and reaps it.
class NginxProcess {
public:
    NginxProcess(const std::string& program, int servicePort) {
        std::string sample = testing::ReadFileBytes(KELVARI_NGINX_SAMPLE);
        if (sample.empty()) {
            error_ = "cannot read " KELVARI_NGINX_SAMPLE;
            return;
        }
        port_ = FreePort();
        std::string server = RewriteSample(sample, port_, servicePort, error_);
        if (server.empty())
            return;
        const std::string& dir = folder_.path();
        std::string http = "access_log " + dir + "/access.log;\n";
        for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            http += std::string(temp) + "_temp_path " + dir + "/" + temp + ";\n";
        testing::WriteFileBytes(folder_.File("nginx.conf"),
                                "daemon off;\nmaster_process off;\npid " + dir +
                                    "/nginx.pid;\nerror_log " + dir +
                                    "/error.log;\nevents {}\nhttp {\n" + http + server + "}\n");
        std::vector<std::string> args = {program,
                                         "-p",
                                         dir + "/",
                                         "-c",
                                         folder_.File("nginx.conf"),
                                         "-e",
                                         folder_.File("error.log")};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        const std::string output = folder_.File("nginx.out");
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            error_ = "cannot start " + program;
            return;
        }
        for (auto deadline = Clock::now() + kPatience; Clock::now() < deadline;) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            int fd = Connect(port_);
            if (fd >= 0) {
                ::close(fd);
                started_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        error_ = "nginx did not start: " + testing::ReadFileBytes(output) +
                 testing::ReadFileBytes(folder_.File("error.log"));
    }

    ~NginxProcess() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGQUIT);
        for (auto deadline = Clock::now() + kPatience; Clock::now() < deadline;) {
            if (::waitpid(pid_, nullptr, WNOHANG) != 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    NginxProcess(const NginxProcess&) = delete;
    NginxProcess& operator=(const NginxProcess&) = delete;

    bool Started() const { return started_; }
    const std::string& Error() const { return error_; }
    int Port() const { return port_; }

private:
    testing::TempDir folder_;
    pid_t pid_ = -1;
    int port_ = -1;
    bool started_ = false;
    std::string error_;
};

// The connection's answers until the proxy closes it.
std::string AnswersUntilClosed(int fd) {
    std::string received;
    WaitClosed(fd, received);
    return received;
}

TEST(NginxTest, NoRequestHiddenInABodyGetsThroughTheSampleConfiguration) {
    const std::string program = FindNginx();
    if (program.empty())
        GTEST_SKIP() << "nginx is not installed";
    testing::ServiceProcess service(
        {.demo = true, .extraArguments = {"--trusted-proxy", "127.0.0.1"}});
    ASSERT_TRUE(service.Started()) << service.Error();
    NginxProcess proxy(program, PortOf(service.BaseUrl()));
    ASSERT_TRUE(proxy.Started()) << proxy.Error();

    // The hidden request names an address of its own; its answer would be the notices (JSON
    // with "description"), which no other request here asks for.
    const std::string hidden =
        "GET /v2/product/notification?product=Kelvari HTTP/1.1\r\nHost: kelvari\r\n"
        "X-Real-IP: 203.0.113.66\r\n\r\n";
    const std::string kHiddenAnswer = "\"description\"";
    // An ordinary request, whose answer is the release-notes page.
    const std::string notes = "GET /v2/product/notes?product=Kelvari HTTP/1.1\r\nHost: kelvari\r\n";
    const std::string kNotesAnswer = "<!DOCTYPE html>";
    const std::string length = std::to_string(hidden.size());
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    std::ostringstream chunk;
    chunk << std::hex << hidden.size() << "\r\n" << hidden << "\r\n0\r\n\r\n";
    const struct {
        const char* what;
        std::string request;
    } cases[] = {
        {"GET with a length", "GET /v2/agent HTTP/1.1\r\nHost: kelvari\r\nContent-Length: " +
                                  length + "\r\n\r\n" + hidden},
        {"a length that is no number", "POST /v2/register HTTP/1.1\r\nHost: kelvari\r\n" + form +
                                           "Content-Length: abc\r\n\r\n" + hidden},
        {"two lengths", "POST /v2/register HTTP/1.1\r\nHost: kelvari\r\n" + form +
                            "Content-Length: 0\r\nContent-Length: " + length + "\r\n\r\n" + hidden},
        {"a chunk holding the request", "POST /v2/register HTTP/1.1\r\nHost: kelvari\r\n" + form +
                                            "Transfer-Encoding: chunked\r\n\r\n" + chunk.str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int attacker = Connect(proxy.Port(), "127.0.0.2");
        ASSERT_GE(attacker, 0) << "no second loopback address";
        ASSERT_TRUE(SendAll(attacker, c.request));
        std::string received = ReadAnswer(attacker);
        EXPECT_TRUE(received.starts_with("HTTP/1.1 ")) << received;

        // Another client right after gets its own answer.
        int other = Connect(proxy.Port(), "127.0.0.3");
        ASSERT_GE(other, 0);
        ASSERT_TRUE(SendAll(other, notes + "Connection: close\r\n\r\n"));
        const std::string theirs = AnswersUntilClosed(other);
        ::close(other);
        EXPECT_TRUE(theirs.starts_with("HTTP/1.1 200")) << theirs;
        EXPECT_NE(theirs.find(kNotesAnswer), std::string::npos) << theirs;
        EXPECT_EQ(Count(theirs, "HTTP/1.1 "), 1u) << theirs;

        // The attacker's connection ends with a request of its own (unless nginx closed it
        // already): at most one answer per request sent, and none of them the hidden one's.
        SendAll(attacker, notes + "Connection: close\r\n\r\n");
        received += AnswersUntilClosed(attacker);
        ::close(attacker);
        EXPECT_LE(Count(received, "HTTP/1.1 "), 2u) << received;
        EXPECT_EQ(received.find(kHiddenAnswer), std::string::npos) << received;
    }

    // An ordinary request is served, under the address nginx names.
    int fd = Connect(proxy.Port(), "127.0.0.4");
    ASSERT_TRUE(SendAll(fd, notes + "\r\n"));
    EXPECT_TRUE(ReadAnswer(fd).starts_with("HTTP/1.1 200 OK"));
    ::close(fd);
    const std::string log = LogWith(service, "127.0.0.4 GET /v2/product/notes 200", 1);
    EXPECT_NE(log.find("127.0.0.4 GET /v2/product/notes 200"), std::string::npos) << log;
    EXPECT_EQ(log.find("203.0.113.66"), std::string::npos) << log;
    EXPECT_EQ(log.find("/v2/product/notification"), std::string::npos) << log;
}

}  // namespace
}  // namespace kelvari::service
