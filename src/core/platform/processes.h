#pragma once
// Running processes and the start of helper programs, behind one small interface so that the
// update hand-over can be tested with a fake:
//
//   ProcessLayer& processes = SystemProcesses();
//   int copies = CountRunningCopies(processes, "kelvari", RunDirectory(), true, true);
//
// On Linux the process table is read from /proc.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvari::platform {

struct ProcessEntry {
    int id = 0;
    std::string exeName;  // file name of the executable, without its folder
};

class ProcessLayer {
public:
    virtual ~ProcessLayer() = default;
    // Every running process, or nullopt when the table cannot be read.
    virtual std::optional<std::vector<ProcessEntry>> Snapshot() = 0;
    // The path of the process's executable as the system reports it, nullopt when unreadable.
    virtual std::optional<std::string> ModulePath(int processId) = 0;
    // Starts the program with administrator rights (see LaunchElevated); true when it started.
    virtual bool LaunchElevated(const std::string& file, const std::string& parameters) = 0;
};

// The layer over the running system.
ProcessLayer& SystemProcesses();

// Applies the prefix rules to a reported module path: "\SystemRoot" (exactly these eleven
// characters) becomes systemRoot; otherwise a leading "\??\" is dropped.
std::string NormaliseModulePath(std::string_view path, std::string_view systemRoot);

// The full path of a process's executable with the prefix rules applied (systemRoot from the
// environment variable SystemRoot); "" when it cannot be read.
std::string ProcessImagePath(ProcessLayer& layer, int processId);

// The number of running processes whose executable name equals `name` and, with checkPath,
// whose full path equals folder + separator + name (ignoreCase compares ASCII letters without
// case). 0 when the process table cannot be read.
int CountRunningCopies(ProcessLayer& layer, std::string_view name, std::string_view folder,
                       bool checkPath, bool ignoreCase);

// Starts `file` (with the blank-separated parameters) detached from this process, with
// administrator rights through pkexec where it is installed, else as a plain start. True when
// the program (or pkexec) was started; the user may still decline the rights.
bool LaunchElevated(const std::string& file, const std::string& parameters);

// The file name of the running executable.
std::string OwnExecutableName();

}  // namespace kelvari::platform
