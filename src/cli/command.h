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
extern const std::string_view kBalanceHelp;
extern const std::string_view kCompaniesHelp;
extern const std::string_view kSendersHelp;
extern const std::string_view kSubmitHelp;
extern const std::string_view kOrdersHelp;
extern const std::string_view kCancelHelp;
extern const std::string_view kConsumeHelp;
extern const std::string_view kPluginsHelp;

int RunCheck(std::span<const std::string_view> args);
int RunSplitAddress(std::span<const std::string_view> args);
int RunConvert(std::span<const std::string_view> args);
int RunTemplate(std::span<const std::string_view> args);
// Online commands: they log in to the service (online_commands.cpp, submit_command.cpp).
int RunBalance(std::span<const std::string_view> args);
int RunCompanies(std::span<const std::string_view> args);
int RunSenders(std::span<const std::string_view> args);
int RunSubmit(std::span<const std::string_view> args);
int RunOrders(std::span<const std::string_view> args);
int RunCancel(std::span<const std::string_view> args);
int RunConsume(std::span<const std::string_view> args);
// The plugin catalogue and the installed plugins (plugin_commands.cpp).
int RunPlugins(std::span<const std::string_view> args);

}  // namespace kelvari::cli
