/*
 * Implements ProcessLayer over Linux's /proc and adds helpers that work through any ProcessLayer,
 * so a fake can stand in for the system. Snapshot lists the numeric entries of /proc with each
 * process's executable name, taken from its exe link or, failing that, from its comm file;
 * ModulePath gives the exe link itself. CountRunningCopies first picks processes by name through
 * Snapshot, then optionally compares each full path obtained through ModulePath. LaunchElevated
 * puts pkexec, when PATH holds it, in front of the program and its blank-split parameters and
 * starts them through a double fork that reports exec failure back over a pipe.
 */
#include "core/platform/processes.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/platform/files.h"
#include "core/platform/paths.h"

namespace kelvari::platform {
namespace {

// Only A to Z change; other bytes, including those of multi-byte UTF-8, pass unchanged.
std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The text after the last '/', or the whole path when there is none.
std::string FileNameOf(std::string_view path) {
    auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The link of /proc/<pid>/exe, without the " (deleted)" mark of a replaced executable.
std::optional<std::string> ExeLink(int pid) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec)
        return std::nullopt;
    std::string path = target.string();
    constexpr std::string_view kDeleted = " (deleted)";
    // The mark is stripped only when something precedes it, so a path that is nothing but the mark
    // stays as it is.
    if (path.size() > kDeleted.size() && path.ends_with(kDeleted))
        path.resize(path.size() - kDeleted.size());
    return path;
}

std::string ProcessName(int pid) {
    if (auto link = ExeLink(pid))
        return FileNameOf(*link);
    // Processes of other users hide their executable; the kernel's short name stays visible.
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    // An unreadable comm file gives "", and Snapshot drops processes with an empty name.
    std::getline(comm, name);
    return name;
}

std::optional<std::string> FindInPath(std::string_view program) {
    std::string path = EnvironmentSetting("PATH", "/usr/local/bin:/usr/bin:/bin");
    std::stringstream folders(path);
    std::string folder;
    // Folders are tried in PATH order and the first executable candidate wins; empty segments are
    // skipped rather than read as the current folder.
    while (std::getline(folders, folder, ':')) {
        if (folder.empty())
            continue;
        std::string candidate = JoinPath(folder, program);
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// Splits on any whitespace; quotes are not honoured, so a quoted parameter with a blank becomes
// two arguments.
std::vector<std::string> SplitBlanks(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string word;
    while (in >> word)
        out.push_back(word);
    return out;
}

// Starts argv detached (its own session, reparented when the intermediate child ends) and
// reports whether the exec succeeded, through a close-on-exec pipe.
bool SpawnDetached(const std::vector<std::string>& args) {
    if (args.empty())
        return false;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    // argv is built before fork so the children only call exec, write and _exit; the pointers stay
    // valid because args outlives them.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::execv(argv[0], argv.data());
            int error = errno;
            // On exec failure errno goes into the pipe and _exit skips the exit handlers and stdio
            // buffers copied from the parent.
            [[maybe_unused]] auto n = ::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        // A failed second fork also reports its errno, so the parent sees a failure instead of an
        // empty pipe.
        if (grandchild < 0) {
            int error = errno;
            [[maybe_unused]] auto n = ::write(report[1], &error, sizeof error);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    // Reaps the intermediate child, retrying when a signal interrupts the wait.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    do {
        // The parent closed its write end before reading; otherwise read would never see end of
        // file.
        n = ::read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    // Nothing to read: the exec closed the pipe, so the program runs.
    return n == 0;
}

class SystemLayer : public ProcessLayer {
public:
    // Processes may end between listing and reading; their names then come back empty and they are
    // skipped.
    std::optional<std::vector<ProcessEntry>> Snapshot() override {
        std::error_code ec;
        std::filesystem::directory_iterator it("/proc", ec);
        if (ec)
            return std::nullopt;
        std::vector<ProcessEntry> out;
        for (const auto& entry : it) {
            const std::string name = entry.path().filename().string();
            // Only names made entirely of digits are process ids; other /proc entries are skipped.
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            int pid = std::atoi(name.c_str());
            std::string exe = ProcessName(pid);
            if (!exe.empty())
                out.push_back({pid, exe});
        }
        return out;
    }

    std::optional<std::string> ModulePath(int processId) override { return ExeLink(processId); }

    bool LaunchElevated(const std::string& file, const std::string& parameters) override {
        std::vector<std::string> args;
        if (auto pkexec = FindInPath("pkexec"))
            args.push_back(*pkexec);
        args.push_back(file);
        for (std::string& p : SplitBlanks(parameters))
            args.push_back(std::move(p));
        // Without pkexec the program runs with this process's rights.
        return SpawnDetached(args);
    }
};

}  // namespace

// A single instance, made on first use.
ProcessLayer& SystemProcesses() {
    static SystemLayer layer;
    return layer;
}

std::string NormaliseModulePath(std::string_view path, std::string_view systemRoot) {
    constexpr std::string_view kSystemRoot = "\\SystemRoot";
    constexpr std::string_view kDevicePrefix = "\\??\\";
    if (path.starts_with(kSystemRoot))
        return std::string(systemRoot) + std::string(path.substr(kSystemRoot.size()));
    if (path.starts_with(kDevicePrefix))
        return std::string(path.substr(kDevicePrefix.size()));
    return std::string(path);
}

std::string ProcessImagePath(ProcessLayer& layer, int processId) {
    auto path = layer.ModulePath(processId);
    if (!path)
        return {};
    return NormaliseModulePath(*path, EnvironmentSetting("SystemRoot", ""));
}

int CountRunningCopies(ProcessLayer& layer, std::string_view name, std::string_view folder,
                       bool checkPath, bool ignoreCase) {
    auto snapshot = layer.Snapshot();
    if (!snapshot)
        return 0;
    const std::string wanted = ignoreCase ? LowerAscii(name) : std::string(name);
    std::vector<int> ids;
    for (const ProcessEntry& p : *snapshot) {
        // With ignoreCase both sides are lowered, so "Kelvari" matches "kelvari".
        if ((ignoreCase ? LowerAscii(p.exeName) : p.exeName) == wanted)
            ids.push_back(p.id);
    }
    if (!checkPath)
        return static_cast<int>(ids.size());

    std::string expected(folder);
    // E.g. folder "/opt/k" and name "kelvari" give "/opt/k/kelvari"; a folder already ending in
    // the separator gets no second one, and an empty folder gives separator + name.
    if (expected.empty() || expected.back() != kPathSeparator)
        expected += kPathSeparator;
    expected += name;
    if (ignoreCase)
        expected = LowerAscii(expected);
    int count = 0;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        std::string path = ProcessImagePath(layer, *it);
        // An unreadable path gives "", which never equals the non-empty expected path, so such
        // processes are not counted.
        if ((ignoreCase ? LowerAscii(path) : path) == expected)
            ++count;
    }
    return count;
}

bool LaunchElevated(const std::string& file, const std::string& parameters) {
    return SystemProcesses().LaunchElevated(file, parameters);
}

std::string OwnExecutableName() {
    // Reads this process's own exe link; "" when it cannot be read.
    if (auto link = ExeLink(static_cast<int>(::getpid())))
        return FileNameOf(*link);
    return {};
}

}  // namespace kelvari::platform
