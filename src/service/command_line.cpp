/*
 * Turns the service's argument list into ServiceSettings and supplies the usage text. ParseOptions
 * splits arguments into named values and positional words. ParseServeArguments calls it with only
 * "demo" and "quiet" as switches and refuses positional words and any name outside its known list.
 * It then fills settings in this order: the listen address through ParseListenAddress, the
 * required database and data paths, the other text options, a check of the trusted proxy address,
 * and last a table of numeric options, each range-checked by ParseCount. A field whose option is
 * absent keeps the value the caller's ServiceSettings already held.
 */
#include "service/command_line.h"

#include <arpa/inet.h>

#include <algorithm>
#include <functional>

namespace kelvari::service {
namespace {

// Accepts only plain decimal digits, so signs, spaces and suffixes fail, while leading zeros are
// allowed: "0042" with bounds 1 to 100 yields 42, and "-1", "" and "4k" yield false. Both bounds
// are inclusive.
bool ParseCount(const std::string& text, long long low, long long high, long long& value) {
    // Twelve digits keep the value below 10^12, so value * 10 never overflows long long; a longer
    // text fails even when it is mostly leading zeros.
    if (text.empty() || text.size() > 12)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value >= low && value <= high;
}

}  // namespace

// The options, ranges and defaults named here are kept in step by hand with the known list and the
// numeric table in ParseServeArguments; no code reads this text to check them.
std::string UsageText() {
    return R"(Usage:
  kelvari-service [--listen HOST:PORT] --db FILE --data DIR [--outbox DIR] [--demo]
                  [--public-url URL] [--max-body BYTES] [--password-iterations N]
                  [--session-minutes N] [--heartbeat-seconds N] [--quiet]
                  [--session-lifetime-minutes N] [--code-failure-budget N]
                  [--code-budget-seconds N] [--password-slots N] [--password-wait-ms N]
                  [--account-free-failures N] [--address-free-failures N]
                  [--account-failure-ceiling N]
                  [--backoff-seconds N] [--backoff-max-seconds N]
                  [--find-limit N] [--find-window-seconds N]
                  [--drop-order-answer N]   (with --demo: the Nth order request is carried
                  out and its connection closed without an answer, to try lost answers)
                  [--connections-per-address N] [--head-seconds N] [--request-seconds N]
                  [--min-body-rate BYTES] [--trusted-proxy ADDRESS]
  kelvari-service admin COMMAND --db FILE --data DIR [options]

Serves the Kelvari API under /v2 (default --listen 127.0.0.1:8640; port 0 picks a free one)
and prints "listening on http://HOST:PORT/v2" once it accepts requests. --demo fills an
empty database with the demo account demo1 / demo1234 and a small world to try it with.
Mail (password recovery codes) is written as files into the outbox folder (default
DIR/outbox).

Sessions end after --session-minutes without a request (default 120) and in any case
--session-lifetime-minutes after their login (default 10080, 7 days). Password hashes run
in at most --password-slots at once (default 0: one per core); a request that finds none
free within --password-wait-ms (default 2000) is answered "busy". After
--account-free-failures wrong passwords for one account from one client address (default 5;
IPv6 by /64), or --address-free-failures from one address for any accounts (default 20),
each further failure refuses that account from that address, or that address, at once for
--backoff-seconds (default 2), doubling up to --backoff-max-seconds (default 900); other
addresses are still served. After --account-failure-ceiling failures for one account from
all addresses together (default 0: ten times --account-free-failures) the account is refused
from everywhere the same way. Wrong recovery codes: 20 per client address in
10 minutes; more than --code-failure-budget from all addresses within --code-budget-seconds
(default 200 in 600) voids every outstanding code. Naming an account for recovery: at most
--find-limit requests per client address within --find-window-seconds (default 20 in 600),
then refused for the rest of the window.

Each client address (IPv6: each /64) may hold --connections-per-address connections at once
(default 16, 0: no limit) and have at most 8 requests running at once (of 64 workers); a
request's head must arrive within --head-seconds of the connection being ready for it
(default 10), its first byte within 5 seconds, and the whole request within
--request-seconds (default 60); after its first 5 seconds a body must keep up
--min-body-rate bytes per second (default 1024, 0: no rate). A client that runs out of time
is disconnected without an answer. Heads over 64 KB or with a line over 16 KB, bodies on
requests that take none, Transfer-Encoding and malformed lengths are refused, and the
connection is closed after the refusal. Behind a reverse proxy, --trusted-proxy names the
proxy's address: its connections are not counted by address and its X-Real-IP header names
the client.

Admin commands (run beside a running service on the same database):
  add-user --name NAME --email ADDRESS [--qq NUMBER] [--balance YUAN] [--tier 1|2|3]
           [--agent NAME]    (the password is one line on standard input:
                              printf '%s\n' "$PASSWORD" | kelvari-service admin add-user ...)
  credit --name NAME --amount YUAN [--remark TEXT]
  pay-order --id ORDER   (a top-up order was paid: prints its trade number; without --demo
                 the QR code's pay page only shows the order and waits for this)
  set-agent --name NAME [--url URL] [--qq TEXT] [--logo FILE] [--icon FILE] [--default]
  add-notice --message TEXT --description HTML [--agent NAME] [--product NAME]
  publish-plugin --package FILE --name NAME --title TEXT --description TEXT --version N
                 [--price YUAN] [--logo FILE] [--product NAME]
  publish-demo-plugin --version 1|2   (the demo plugin kelvari_demo as built; --demo
                 publishes version 1, version 2 then offers an update)
  publish-release --version X.Y.Z (--package TEXT | --package-file FILE) [--notes TEXT]
                  [--product NAME]
  set-company --name ID --title TEXT --price YUAN [--vip YUAN] [--svip YUAN] --stock N
              [--prefix LETTERS] [--digits N]   (waybills: prefix and N digits, default 12)
  public-key [--format hex|base64]   (the key that signs the plugin catalogue; the client
                 takes it as KELVARI_PLUGIN_KEY; it is also in DATA/plugin-signing.pub)
)";
}

// An option written as "--name=" is stored with an empty value, so Has reports it while Get
// returns "" just as for an absent option.
std::string OptionList::Get(const std::string& name, const std::string& fallback) const {
    auto it = values.find(name);
    return it == values.end() ? fallback : it->second;
}

// Works left to right; a bare "--" does not end option parsing and is kept as a positional word.
bool ParseOptions(const std::vector<std::string>& args, const std::vector<std::string>& flags,
                  OptionList& out, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Anything not starting with "--", including a single-dash "-x", and the bare "--" are
        // positional.
        if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
            out.positional.push_back(arg);
            continue;
        }
        std::string name = arg.substr(2);
        std::string value;
        // Splits at the first "=", so "--remark=a=b" stores remark as "a=b"; switches accept this
        // form too, and "--demo=x" stores "x".
        std::size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        } else if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
            value = "1";
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            error = "--" + name + " needs a value";
            return false;
        }
        // A repeated option keeps its last value.
        out.values[name] = value;
    }
    return true;
}

bool ParseListenAddress(const std::string& text, std::string& host, int& port) {
    std::size_t colon = text.rfind(':');
    // A missing colon or an empty host such as ":8640" is malformed.
    if (colon == std::string::npos || colon == 0)
        return false;
    host = text.substr(0, colon);
    // Brackets are removed only from a host longer than two characters.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    long long value = 0;
    // When the port fails, host has already been overwritten but port has not.
    if (!ParseCount(text.substr(colon + 1), 0, 65535, value))
        return false;
    port = static_cast<int>(value);
    return !host.empty();
}

// Returns false with a message at the first problem. Fields written before that point stay
// written, so settings is complete only on true.
bool ParseServeArguments(const std::vector<std::string>& args, ServiceSettings& settings,
                         std::string& error) {
    OptionList options;
    // Every option other than these two consumes the following argument as its value.
    if (!ParseOptions(args, {"demo", "quiet"}, options, error))
        return false;
    // Serving takes no bare words; the message names the first one found.
    if (!options.positional.empty()) {
        error = "unexpected argument " + options.positional.front();
        return false;
    }
    // Must hold every name the numeric table below reads, as well as each text option; a name
    // missing here is refused before it is parsed.
    static const std::vector<std::string> known = {"listen",
                                                   "db",
                                                   "data",
                                                   "outbox",
                                                   "demo",
                                                   "quiet",
                                                   "public-url",
                                                   "max-body",
                                                   "password-iterations",
                                                   "session-minutes",
                                                   "heartbeat-seconds",
                                                   "session-lifetime-minutes",
                                                   "code-failure-budget",
                                                   "code-budget-seconds",
                                                   "password-slots",
                                                   "password-wait-ms",
                                                   "account-free-failures",
                                                   "address-free-failures",
                                                   "account-failure-ceiling",
                                                   "backoff-seconds",
                                                   "backoff-max-seconds",
                                                   "find-limit",
                                                   "find-window-seconds",
                                                   "drop-order-answer",
                                                   "connections-per-address",
                                                   "head-seconds",
                                                   "request-seconds",
                                                   "min-body-rate",
                                                   "trusted-proxy"};
    // Checked before any field is written, so an unknown option leaves settings untouched.
    for (const auto& [name, value] : options.values) {
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            error = "unknown option --" + name;
            return false;
        }
    }
    // Only a given --listen replaces host and port.
    if (options.Has("listen") &&
        !ParseListenAddress(options.Get("listen"), settings.host, settings.port)) {
        error = "--listen wants HOST:PORT, for example 127.0.0.1:8640";
        return false;
    }
    settings.dataFolder = options.Get("data");
    settings.database = options.Get("db");
    // Get turns both an absent option and "--db=" into "", so either counts as missing.
    if (settings.dataFolder.empty() || settings.database.empty()) {
        error = "--db and --data are required";
        return false;
    }
    settings.outbox = options.Get("outbox");
    settings.publicUrl = options.Get("public-url");
    // Presence decides the switches: "--demo=0" still turns demo on.
    settings.demo = options.Has("demo");
    settings.quiet = options.Has("quiet");
    settings.trustedProxy = options.Get("trusted-proxy");
    // inet_pton checks that the text is an IPv4 or IPv6 address. The 16 bytes hold either form and
    // are then discarded, and the text is stored as given, so a bracketed "[::1]" or a host name
    // fails.
    if (!settings.trustedProxy.empty()) {
        unsigned char address[16];
        if (inet_pton(AF_INET, settings.trustedProxy.c_str(), address) != 1 &&
            inet_pton(AF_INET6, settings.trustedProxy.c_str(), address) != 1) {
            error = "--trusted-proxy wants an IP address, for example 127.0.0.1";
            return false;
        }
    }
    // One numeric option: its name, its inclusive bounds, and a setter that writes the parsed
    // value into settings by reference.
    struct Number {
        const char* name;
        long long low, high;
        std::function<void(long long)> store;
    };
    // Every upper bound fits in int, so the narrowing casts keep the value; max-body is the one
    // row stored as size_t. A lower bound of 0 appears where the usage text gives 0 a meaning of
    // its own (no limit, one slot per core, no rate, or the derived ceiling). drop-order-answer
    // starts at 1 because the check below treats 0 as off.
    const Number numbers[] = {
        {"max-body", 1024, 1LL << 30,
         [&](long long v) { settings.maxBodyBytes = static_cast<std::size_t>(v); }},
        {"password-iterations", 1, 10000000,
         [&](long long v) { settings.passwordIterations = static_cast<int>(v); }},
        {"session-minutes", 1, 525600,
         [&](long long v) { settings.sessionMinutes = static_cast<int>(v); }},
        {"heartbeat-seconds", 0, 86400,
         [&](long long v) { settings.heartbeatSeconds = static_cast<int>(v); }},
        {"session-lifetime-minutes", 1, 5256000,
         [&](long long v) { settings.sessionLifetimeMinutes = static_cast<int>(v); }},
        {"code-failure-budget", 1, 1000000,
         [&](long long v) { settings.codeFailureBudget = static_cast<int>(v); }},
        {"code-budget-seconds", 1, 86400,
         [&](long long v) { settings.codeBudgetSeconds = static_cast<int>(v); }},
        {"password-slots", 0, 1024,
         [&](long long v) { settings.passwordSlots = static_cast<int>(v); }},
        {"password-wait-ms", 0, 600000,
         [&](long long v) { settings.passwordWaitMilliseconds = static_cast<int>(v); }},
        {"account-free-failures", 1, 1000000,
         [&](long long v) { settings.accountFreeFailures = static_cast<int>(v); }},
        {"address-free-failures", 1, 1000000,
         [&](long long v) { settings.addressFreeFailures = static_cast<int>(v); }},
        {"account-failure-ceiling", 0, 1000000,
         [&](long long v) { settings.accountFailureCeiling = static_cast<int>(v); }},
        {"backoff-seconds", 1, 86400,
         [&](long long v) { settings.backoffSeconds = static_cast<int>(v); }},
        {"backoff-max-seconds", 1, 86400,
         [&](long long v) { settings.backoffMaxSeconds = static_cast<int>(v); }},
        {"find-limit", 1, 1000000, [&](long long v) { settings.findLimit = static_cast<int>(v); }},
        {"find-window-seconds", 1, 86400,
         [&](long long v) { settings.findWindowSeconds = static_cast<int>(v); }},
        {"drop-order-answer", 1, 1000000000,
         [&](long long v) { settings.dropOrderAnswer = static_cast<int>(v); }},
        {"connections-per-address", 0, 100000,
         [&](long long v) { settings.connectionsPerAddress = static_cast<int>(v); }},
        {"head-seconds", 1, 3600, [&](long long v) { settings.headSeconds = static_cast<int>(v); }},
        {"request-seconds", 1, 86400,
         [&](long long v) { settings.requestSeconds = static_cast<int>(v); }},
        {"min-body-rate", 0, 1LL << 30,
         [&](long long v) { settings.minBodyRate = static_cast<int>(v); }},
    };
    // Rows whose option is absent are skipped, leaving the field as the caller set it.
    for (const Number& n : numbers) {
        if (!options.Has(n.name))
            continue;
        long long value = 0;
        if (!ParseCount(options.Get(n.name), n.low, n.high, value)) {
            // For example "--head-seconds 0" yields "--head-seconds wants a whole number from 1 to
            // 3600".
            error = std::string("--") + n.name + " wants a whole number from " +
                    std::to_string(n.low) + " to " + std::to_string(n.high);
            return false;
        }
        n.store(value);
    }
    // Placed after the table so the parsed value is final. It reads the field itself, so a
    // non-zero value already in the passed settings is also refused without --demo.
    if (settings.dropOrderAnswer > 0 && !settings.demo) {
        error = "--drop-order-answer works only with --demo";
        return false;
    }
    return true;
}

}  // namespace kelvari::service
