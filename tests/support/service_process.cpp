/*
 * Runs the service executable as a child process for tests. Start passes it a loopback port of 0
 * and paths in a temporary folder kept per object, sends its stderr to service.log, and reads its
 * stdout until the first line "listening on URL" gives the base URL. Stop and Kill end the child
 * and reap it. Restart spawns it again over the same folder, so the database and data carry over.
 * Admin runs the same executable's admin command against those same files, writing the given input
 * and collecting its combined output and exit code.
 */
#include "support/service_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

// Passed to posix_spawn so the child inherits this process's environment, KELVARI_BUILD_DIR
// included.
extern char** environ;

namespace kelvari::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The pointers refer into the strings in args, so args must outlive argv and stay unchanged.
std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Reads from fd until `done` says enough, EOF, or the deadline; true unless time ran out.
template <typename Done>
bool ReadUntil(int fd, std::string& out, Clock::time_point deadline, Done done) {
    char buffer[4096];
    while (!done(out)) {
        // The time left is recomputed on each pass, so retries after EINTR do not extend the
        // deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // EOF or a read error counts as done: an exited child closes the pipe, and the caller then
        // judges what was read.
        if (n <= 0)
            return true;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

// Waits for the child to end within `seconds`; true when it was reaped.
bool Reap(pid_t pid, int seconds, int* status = nullptr) {
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    int s = 0;
    while (true) {
        // WNOHANG with a 10 ms sleep lets the wait give up at the deadline instead of blocking.
        pid_t r = ::waitpid(pid, &s, WNOHANG);
        if (r == pid) {
            if (status)
                *status = s;
            return true;
        }
        if (r < 0 && errno != EINTR)
            return true;  // not our child any more
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

std::string ServiceProcess::ExecutablePath() {
    // Falls back to the current directory when the variable is unset or empty.
    const char* build = std::getenv("KELVARI_BUILD_DIR");
    std::string dir = build && *build ? build : ".";
    return dir + "/src/service/kelvari-service";
}

ServiceProcess::ServiceProcess(ServiceProcessOptions options)
    : options_(std::move(options)), folder_(std::make_unique<TempDir>()) {
    Start();
}

ServiceProcess::~ServiceProcess() {
    Stop();
}

std::string ServiceProcess::Root() const {
    // Drops the last three characters, so a base URL ending in "/v2" gives the server root.
    return baseUrl_.size() > 3 ? baseUrl_.substr(0, baseUrl_.size() - 3) : baseUrl_;
}

std::string ServiceProcess::DatabasePath() const {
    return folder_->File("kelvari.db");
}

std::string ServiceProcess::DataFolder() const {
    return folder_->File("data");
}

std::string ServiceProcess::PluginKey() const {
    // Reads only the first whitespace-separated token; a missing file yields an empty string.
    std::ifstream in(DataFolder() + "/plugin-signing.pub");
    std::string key;
    in >> key;
    return key;
}

std::string ServiceProcess::OutboxFolder() const {
    return folder_->File("outbox");
}

std::string ServiceProcess::Log() const {
    return ReadFileBytes(folder_->File("service.log"));
}

std::vector<std::string> ServiceProcess::OutboxFiles() const {
    std::vector<std::string> files;
    std::error_code ec;
    // The error code keeps a missing outbox folder from throwing; the result is then just empty.
    for (const auto& entry : std::filesystem::directory_iterator(OutboxFolder(), ec)) {
        std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.front() != '.' && name.ends_with(".eml"))
            files.push_back(entry.path().string());
    }
    // Sorting gives tests a fixed order for the mails.
    std::sort(files.begin(), files.end());
    return files;
}

void ServiceProcess::Start() {
    baseUrl_.clear();
    banner_.clear();
    error_.clear();
    std::vector<std::string> args = {ExecutablePath(),
                                     "--listen",
                                     "127.0.0.1:0",
                                     "--db",
                                     DatabasePath(),
                                     "--data",
                                     DataFolder(),
                                     "--outbox",
                                     OutboxFolder(),
                                     "--password-iterations",
                                     std::to_string(options_.passwordIterations)};
    if (options_.demo)
        args.push_back("--demo");
    args.insert(args.end(), options_.extraArguments.begin(), options_.extraArguments.end());

    int out[2];
    // The pipe is close-on-exec so the child inherits only the dup2'd copy on fd 1; the parent
    // then closes its write end so reading sees EOF when the child exits.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string log = folder_->File("service.log");
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    auto argv = Argv(args);
    int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        pid_ = -1;
        error_ = "cannot start " + args[0];
        return;
    }
    auto deadline = Clock::now() + std::chrono::seconds(options_.startSeconds);
    // Waits up to startSeconds for the first full line; if the child exits first, EOF ends the
    // wait and the prefix check below fails.
    bool inTime = ReadUntil(out[0], banner_, deadline,
                            [](const std::string& s) { return s.find('\n') != std::string::npos; });
    // The service prints its banner at once; a short look collects the lines after the first.
    ReadUntil(out[0], banner_, Clock::now() + std::chrono::milliseconds(50),
              [](const std::string&) { return false; });
    ::close(out[0]);
    std::string first = banner_.substr(0, banner_.find('\n'));
    const std::string prefix = "listening on ";
    // On failure the error carries the banner and the log, and Stop ends any child still running.
    if (!inTime || first.rfind(prefix, 0) != 0) {
        error_ =
            "the service did not start: " + (banner_.empty() ? std::string("no output") : banner_) +
            "\n" + Log();
        Stop();
        return;
    }
    baseUrl_ = first.substr(prefix.size());
}

void ServiceProcess::Stop() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    // SIGTERM gets two seconds, then SIGKILL gets five more.
    if (!Reap(pid_, 2)) {
        ::kill(pid_, SIGKILL);
        Reap(pid_, 5);
    }
    pid_ = -1;
}

void ServiceProcess::Kill() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    Reap(pid_, 5);
    pid_ = -1;
}

bool ServiceProcess::Restart() {
    Stop();
    Start();
    return Started();
}

AdminResult ServiceProcess::Admin(const std::vector<std::string>& adminArgs,
                                  std::string_view input) const {
    AdminResult result;
    std::vector<std::string> args = {ExecutablePath(), "admin"};
    args.insert(args.end(), adminArgs.begin(), adminArgs.end());
    // The same database, data, outbox and iteration options as the running service come after the
    // admin arguments, so both work on the same files.
    for (const char* option : {"--db", "--data", "--outbox", "--password-iterations"}) {
        args.push_back(option);
        if (std::string_view(option) == "--db")
            args.push_back(DatabasePath());
        else if (std::string_view(option) == "--data")
            args.push_back(DataFolder());
        else if (std::string_view(option) == "--outbox")
            args.push_back(OutboxFolder());
        else
            args.push_back(std::to_string(options_.passwordIterations));
    }
    int out[2];
    int in[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return result;
    if (::pipe2(in, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // stdout and stderr share one pipe, so the output interleaves both streams.
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    auto argv = Argv(args);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    if (rc == 0 && !input.empty()) {
        // Admin input is a line or two; it fits the pipe, so this cannot block.
        [[maybe_unused]] auto n = ::write(in[1], input.data(), input.size());
    }
    ::close(in[1]);
    if (rc != 0) {
        ::close(out[0]);
        return result;
    }
    // Reads until the child closes its output; after 20 seconds it is killed and the result is
    // returned without an exit code.
    bool inTime = ReadUntil(out[0], result.output, Clock::now() + std::chrono::seconds(20),
                            [](const std::string&) { return false; });
    ::close(out[0]);
    int status = 0;
    if (!inTime) {
        ::kill(pid, SIGKILL);
        Reap(pid, 5);
        return result;
    }
    // exitCode is set only for a normal exit; after a signal it keeps the value AdminResult starts
    // with.
    if (Reap(pid, 10, &status) && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

}  // namespace kelvari::testing
