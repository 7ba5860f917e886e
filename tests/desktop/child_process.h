#pragma once
// Starting a process of the tests' own (the program, or this test program running one chosen
// test) with some environment variables set over the test's own, and waiting for its end.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kelvari::desktop::testing {

// The process id, or -1 when it could not be started.
inline pid_t SpawnWith(std::vector<std::string> arguments,
                       const std::map<std::string, std::string>& variables) {
    std::vector<std::string> env;
    for (const auto& [name, value] : variables)
        env.push_back(name + "=" + value);
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (!variables.contains(name))
            env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

// Waits for the process to end; its wait status, or -1 when it is still running.
inline int WaitForEnd(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

}  // namespace kelvari::desktop::testing
