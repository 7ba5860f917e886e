#pragma once
// kelvari-cli run from the build folder as a user runs it from a shell: the arguments quoted,
// standard output and standard error caught in files of a test folder.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace kelvari::testing {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// A shell word that stands for `arg` as it is.
inline std::string Quoted(std::string_view arg) {
    std::string q = "'";
    for (char c : arg)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct CliSetting {
    // Variables the run gets, NAME and value.
    std::vector<std::pair<std::string, std::string>> environment;
    // As an online command runs from a script: no controlling terminal (setsid), and
    // KELVARI_PASSWORD only from `environment`, never inherited.
    bool detached = false;
    std::string input = "/dev/null";  // standard input
};

// Runs kelvari-cli with the arguments; its output goes to `outputDir`'s files "stdout" and
// "stderr".
inline CliRun RunCli(const TempDir& outputDir, const std::vector<std::string>& args,
                     const CliSetting& setting = {}) {
    const char* build = std::getenv("KELVARI_BUILD_DIR");
    EXPECT_NE(build, nullptr) << "KELVARI_BUILD_DIR is not set";
    std::string command;
    if (setting.detached || !setting.environment.empty())
        command = setting.detached ? "env -u KELVARI_PASSWORD" : "env";
    for (const auto& [name, value] : setting.environment)
        command += " " + name + "=" + Quoted(value);
    if (setting.detached)
        command += " setsid -w";
    if (!command.empty())
        command += " ";
    command += Quoted(std::string(build ? build : ".") + "/src/cli/kelvari-cli");
    for (const std::string& arg : args)
        command += " " + Quoted(arg);
    command += " <" + Quoted(setting.input) + " >" + Quoted(outputDir.File("stdout")) + " 2>" +
               Quoted(outputDir.File("stderr"));
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFileBytes(outputDir.File("stdout")),
            ReadFileBytes(outputDir.File("stderr"))};
}

}  // namespace kelvari::testing
