#pragma once
// The commands of kelvari-cli: each takes the arguments after its name and returns the exit
// status (kExitOk, kExitFailed when some input failed its check, kExitUsage for a usage or file
// error, with a message on stderr).

#include <span>
#include <string_view>

namespace kelvari::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

inline constexpr std::string_view kProgram = "kelvari-cli";

struct Command {
    std::string_view name;
    std::string_view summary;  // one line for the command list
    std::string_view help;     // the whole text of `kelvari-cli NAME --help`
    int (*run)(std::span<const std::string_view> args);
};

extern const std::string_view kCheckHelp;
extern const std::string_view kSplitAddressHelp;
extern const std::string_view kConvertHelp;
extern const std::string_view kTemplateHelp;

int RunCheck(std::span<const std::string_view> args);
int RunSplitAddress(std::span<const std::string_view> args);
int RunConvert(std::span<const std::string_view> args);
int RunTemplate(std::span<const std::string_view> args);

}  // namespace kelvari::cli
