/*
 * Makes a private temporary folder, starts the service with its standard output on a pipe, and
 * reads that output's first line to learn the address it bound. Started, BaseUrl and Error report
 * the outcome of that one attempt. Admin runs the admin command against the same database and data
 * folder while the service runs. Stop, which the destructor calls, ends the process before the
 * folder is deleted.
 */
#pragma once
// Starts the built kelvari-service for a benchmark: found beside the benchmark's own build
// folder (build/bench/.. -> build/src/service/kelvari-service) unless KELVARI_SERVICE names it,
// on a free loopback port, with a fresh temporary database and data folder. Waits at most ten
// seconds for the address line; stops and reaps the process when destroyed.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// posix_spawn is passed this process's environment, so the service and admin runs see the same
// variables as the benchmark.
extern char** environ;

namespace kelvari::bench {

class ServiceLauncher {
public:
    explicit ServiceLauncher(std::vector<std::string> extraArguments = {}) {
        namespace fs = std::filesystem;
        std::error_code ec;
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern is copied into a writable,
        // NUL-terminated buffer first.
        std::string pattern = (fs::temp_directory_path(ec) / "kelvari-bench-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) {
            error_ = "mkdtemp failed";
            return;
        }
        folder_ = buffer.data();
        std::vector<std::string> args = {
            Executable(), "--listen",        "127.0.0.1:0", "--db", folder_ + "/kelvari.db",
            "--data",     folder_ + "/data", "--quiet"};
        args.insert(args.end(), extraArguments.begin(), extraArguments.end());
        std::vector<char*> argv;
        // The argv pointers point into the strings of args, so args must stay alive and unchanged
        // until posix_spawn returns.
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        int out[2];
        // Both ends are close-on-exec, and dup2 onto descriptor 1 leaves the child only its stdout
        // copy; the parent closes its write end, so a read returns 0 once the child's stdout
        // closes.
        if (pipe2(out, O_CLOEXEC) != 0) {
            error_ = "pipe failed";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            pid_ = -1;
            error_ = "cannot start " + args[0];
            return;
        }
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        char c = 0;
        // One byte at a time, so nothing past the first newline is consumed; the 100 ms poll lets
        // the ten-second deadline be checked even when the child prints nothing.
        while (line.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                if (read(out[0], &c, 1) != 1)
                    break;
                line.push_back(c);
            }
        }
        close(out[0]);
        const std::string prefix = "listening on ";
        // A timeout, an early exit or any other first line ends here, and the process is stopped.
        if (line.rfind(prefix, 0) != 0) {
            error_ = "the service did not start: " + line;
            Stop();
            return;
        }
        baseUrl_ = line.substr(prefix.size(), line.find('\n') - prefix.size());
    }

    ~ServiceLauncher() {
        Stop();
        if (!folder_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(folder_, ec);
        }
    }

    bool Started() const { return !baseUrl_.empty(); }
    pid_t Pid() const { return pid_; }
    const std::string& Error() const { return error_; }
    const std::string& BaseUrl() const { return baseUrl_; }  // http://127.0.0.1:PORT/v2
    const std::string& Folder() const { return folder_; }

    // Runs `kelvari-service admin <args>` on this service's database; true when it succeeded.
    bool Admin(std::vector<std::string> args) const {
        // The arguments arrive by value, so these inserts leave the caller's vector alone; with no
        // file actions, the admin run writes to the benchmark's own output, and only a normal exit
        // with status 0 counts.
        args.insert(args.begin(), {Executable(), "admin"});
        args.insert(args.end(), {"--db", folder_ + "/kelvari.db", "--data", folder_ + "/data"});
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        int status = 0;
        return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 &&
               waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Up to 200 polls of 10 ms (two seconds) after SIGTERM; once the loop reaps the child, the
    // next waitpid returns -1 rather than 0, so SIGKILL is only sent to a child still running.
    // Resetting pid_ makes repeat calls do nothing.
    void Stop() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 200 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (waitpid(pid_, nullptr, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    // A non-empty KELVARI_SERVICE wins; otherwise build/bench/service_bench becomes
    // build/src/service/kelvari-service.
    static std::string Executable() {
        if (const char* named = std::getenv("KELVARI_SERVICE"); named && *named)
            return named;
        std::error_code ec;
        auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        return (self.parent_path().parent_path() / "src" / "service" / "kelvari-service").string();
    }

private:
    // -1 means no running child, which Stop checks.
    pid_t pid_ = -1;
    // Empty until mkdtemp succeeds; the destructor deletes the folder only when it is set.
    std::string folder_;
    std::string baseUrl_;
    std::string error_;
};

}  // namespace kelvari::bench
