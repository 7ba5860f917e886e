/*
 * Turns the online commands' arguments into option values, a password and a logged-in service
 * session, and reports usage and service errors with the program's exit statuses. ParseOnlineArgs
 * runs first. OnlineSession::Open then reads --account, takes the password from KELVARI_PASSWORD
 * or else from the terminal, logs in and wipes the password. The session's client serves the
 * command's requests until the session is destroyed, which logs out. The date and count parsers
 * check option values such as --from, --to, --page and entry IDs.
 */
#include "cli/online_session.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <iostream>

#include "cli/command.h"
#include "core/api/service_records.h"

namespace kelvari::cli {

// Returns a copy of the stored value; a name given several times holds its last value.
std::optional<std::string> OnlineArgs::Value(std::string_view name) const {
    auto it = values.find(name);
    if (it == values.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::string> ParseOnlineArgs(std::span<const std::string_view> args,
                                           std::initializer_list<std::string_view> valued,
                                           std::initializer_list<std::string_view> flags,
                                           OnlineArgs& out) {
    // --api and --account take a value in every command, in addition to the names the command
    // lists.
    auto isValued = [&](std::string_view name) {
        if (name == "--api" || name == "--account")
            return true;
        for (std::string_view v : valued)
            if (v == name)
                return true;
        return false;
    };
    auto isFlag = [&](std::string_view name) {
        for (std::string_view f : flags)
            if (f == name)
                return true;
        return false;
    };
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // A lone "-", any word after "--", and any word not starting with '-' are positional.
        if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
            out.positional.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            out.help = true;
        } else if (arg == "--json") {
            out.json = true;
        } else if (isFlag(arg)) {
            out.flags.emplace(arg);
        } else {
            std::string_view name = arg;
            std::optional<std::string_view> value;
            // Both "--page=3" and "--page 3" work. In the second form the next argument is taken
            // as the value even if it starts with '-'.
            if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
            }
            if (!isValued(name))
                return "unknown option '" + std::string(name) + "'";
            if (!value) {
                if (i + 1 >= args.size())
                    return "option '" + std::string(name) + "' needs a value";
                value = args[++i];
            }
            // A repeated option keeps its last value.
            out.values[std::string(name)] = std::string(*value);
        }
    }
    return std::nullopt;
}

namespace {

// Reads one line from the terminal with echo off; nullopt when there is no terminal.
std::optional<std::string> AskPassword(std::string_view account) {
    const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0)
        return std::nullopt;
    const std::string prompt = "Password for " + std::string(account) + ": ";
    (void)!write(tty, prompt.data(), prompt.size());
    termios saved{};
    // When tcgetattr fails, the prompt still works but the typed text is echoed.
    const bool isTerminal = tcgetattr(tty, &saved) == 0;
    if (isTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the Enter key, so the cursor moves to a new line after the hidden
        // password. TCSAFLUSH also discards input typed before the prompt.
        quiet.c_lflag |= ECHONL;
        tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    std::string line;
    char c = 0;
    // Reads byte by byte up to a newline, end of input or 1024 bytes. An empty line gives an empty
    // password, not nullopt.
    while (line.size() < 1024 && read(tty, &c, 1) == 1 && c != '\n')
        line.push_back(c);
    if (isTerminal)
        tcsetattr(tty, TCSAFLUSH, &saved);
    close(tty);
    // A line ended by "\r\n" loses its carriage return as well.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

void Forget(std::string& secret) {
    // Writes through a volatile pointer so the compiler cannot drop the zeroing as a dead store
    // before clear().
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i)
        p[i] = 0;
    secret.clear();
}

}  // namespace

OnlineSession::OnlineSession(std::string_view baseUrl)
    : client_(nullptr, baseUrl), service_(client_) {}

OnlineSession::~OnlineSession() {
    // This also runs when Open gives up after a failed login, because the session is destroyed on
    // that return.
    client_.Logout();
}

std::unique_ptr<OnlineSession> OnlineSession::Open(const OnlineArgs& args, std::string_view command,
                                                   int& status) {
    const std::optional<std::string> account = args.Value("--account");
    if (!account || account->empty()) {
        status = UsageError(command, "--account is required");
        return nullptr;
    }
    std::string password;
    if (const char* fromEnvironment = std::getenv("KELVARI_PASSWORD");
        fromEnvironment && *fromEnvironment) {
        password = fromEnvironment;
    } else if (std::optional<std::string> typed = AskPassword(*account)) {
        password = std::move(*typed);
    } else {
        status = UsageError(command, "no password: set KELVARI_PASSWORD or run on a terminal");
        return nullptr;
    }
    // An absent --api passes an empty base URL to the client.
    std::unique_ptr<OnlineSession> session(new OnlineSession(args.Value("--api").value_or("")));
    const api::Answer<api::Done> loggedIn =
        session->client_.Login(*account, password, api::kProductWord);
    // The password is wiped right after the login call, whether the login succeeded or not.
    Forget(password);
    if (!loggedIn.Ok()) {
        status = ServiceFailure(command, loggedIn.Message());
        return nullptr;
    }
    status = kExitOk;
    return session;
}

// Gives exit status 2 with a hint at the command's help; ServiceFailure below gives status 1 and
// no hint.
int UsageError(std::string_view command, std::string_view message) {
    std::cerr << kProgram << ' ' << command << ": " << message << "\nTry '" << kProgram << ' '
              << command << " --help'.\n";
    return kExitUsage;
}

int ServiceFailure(std::string_view command, std::string_view message) {
    std::cerr << kProgram << ' ' << command << ": " << message << '\n';
    return kExitFailed;
}

std::optional<text::DateTime> ParseDateTimeArgument(std::string_view text, int hour, int minute,
                                                    int second) {
    auto number = [&](std::size_t at, std::size_t length, int low, int high) -> std::optional<int> {
        int value = 0;
        const char* begin = text.data() + at;
        // Each field must be all digits over its exact width and within range. A short field or a
        // "+" fails, and "-1" lies below every lower bound.
        auto [end, ec] = std::from_chars(begin, begin + length, value);
        if (ec != std::errc() || end != begin + length || value < low || value > high)
            return std::nullopt;
        return value;
    };
    // Only two lengths are accepted: 10 characters (yyyy-MM-dd) or 19 (yyyy-MM-dd HH:mm:ss). A
    // 10-character text takes its time from the hour, minute and second arguments.
    if ((text.size() != 10 && text.size() != 19) || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    text::DateTime t;
    auto y = number(0, 4, 1970, 9999), mo = number(5, 2, 1, 12), d = number(8, 2, 1, 31);
    if (!y || !mo || !d)
        return std::nullopt;
    t.year = *y;
    t.month = *mo;
    t.day = *d;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    if (text.size() == 19) {
        if (text[10] != ' ' || text[13] != ':' || text[16] != ':')
            return std::nullopt;
        auto h = number(11, 2, 0, 23), mi = number(14, 2, 0, 59), s = number(17, 2, 0, 59);
        if (!h || !mi || !s)
            return std::nullopt;
        t.hour = *h;
        t.minute = *mi;
        t.second = *s;
    }
    return t;
}

std::optional<long long> ParseCount(std::string_view text) {
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Accepts 0 to 999,999,999: at most nine characters, so the result fits an int. Leading zeros
    // count toward the nine, and a sign is refused.
    if (text.empty() || text.size() > 9 || ec != std::errc() || end != text.data() + text.size() ||
        value < 0)
        return std::nullopt;
    return value;
}

}  // namespace kelvari::cli
