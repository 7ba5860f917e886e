#pragma once
// What the online commands share: their options (--api, --account, --json), the password (from
// KELVARI_PASSWORD or asked on the terminal without echo) and the logged-in client.

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/client/api_client.h"
#include "core/parcel/api_parcel_service.h"
#include "core/text/date_time.h"

namespace kelvari::cli {

struct OnlineArgs {
    std::vector<std::string> positional;
    std::map<std::string, std::string, std::less<>> values;  // "--name" -> value
    std::set<std::string, std::less<>> flags;
    bool json = false;
    bool help = false;

    std::optional<std::string> Value(std::string_view name) const;
};

// Reads --name VALUE and --name=VALUE for the options in `valued` (and --api, --account), the
// flags in `flags` (and --json, -h, --help), and positional arguments; "--" ends the options.
// On a usage error returns the message.
std::optional<std::string> ParseOnlineArgs(std::span<const std::string_view> args,
                                           std::initializer_list<std::string_view> valued,
                                           std::initializer_list<std::string_view> flags,
                                           OnlineArgs& out);

// The lines every online command's help shows for the shared options, and its exit statuses.
#define KELVARI_CLI_ONLINE_OPTIONS                                                       \
    "  --api URL       the service's address (default $KELVARI_API_URL, else\n"          \
    "                  http://127.0.0.1:8640/v2)\n"                                      \
    "  --account NAME  the account to log in with (required); the password comes from\n" \
    "                  $KELVARI_PASSWORD, or is asked on the terminal without echo\n"    \
    "  --json          print JSON instead of tab-separated rows\n"                       \
    "  -h, --help      show this text\n"
#define KELVARI_CLI_ONLINE_EXIT                                                          \
    "\nExit status: 0 on success, 1 when the service refused or could not be reached,\n" \
    "2 for a usage error.\n"

// A logged-in client for one command; logs out when it goes.
class OnlineSession {
public:
    ~OnlineSession();
    api::ApiClient& Client() { return client_; }
    parcel::ApiParcelService& Service() { return service_; }

    // Logs in with --account and the password. On failure writes the reason to stderr and
    // returns null with the exit status in `status`.
    static std::unique_ptr<OnlineSession> Open(const OnlineArgs& args, std::string_view command,
                                               int& status);

private:
    explicit OnlineSession(std::string_view baseUrl);

    api::ApiClient client_;
    parcel::ApiParcelService service_;
};

int UsageError(std::string_view command, std::string_view message);
// A failure of the service or of a file: the message on stderr, exit status kExitFailed.
int ServiceFailure(std::string_view command, std::string_view message);

// "yyyy-MM-dd" or "yyyy-MM-dd HH:mm:ss"; a date alone takes the given time of day.
std::optional<text::DateTime> ParseDateTimeArgument(std::string_view text, int hour, int minute,
                                                    int second);

// A whole number of at most nine digits.
std::optional<long long> ParseCount(std::string_view text);

}  // namespace kelvari::cli
