/*
 * Runs the operator commands of the service's admin mode. RunAdmin parses the options, rejects any
 * option not in its list, and looks up the command in a table of Admin member functions. It then
 * builds an Admin over a Stores on a Database and a DataFolder, prepares the data folder, opens
 * the database, and calls the handler. Each handler reads its options, writes to the stores or
 * data folder, prints one confirmation line to `out` on success, or records a message through
 * Fail. RunAdmin prints that message prefixed with the command name.
 */
#include "service/admin.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <ostream>

#include "core/api/account_fields.h"
#include "core/api/cipher.h"
#include "core/platform/files.h"
#include "service/catalog.h"
#include "service/command_line.h"
#include "service/data_folder.h"
#include "service/demo.h"
#include "service/field_limits.h"
#include "service/plugin_signer.h"
#include "service/secrets.h"
#include "service/stores.h"
#include "service/user_names.h"

namespace kelvari::service {
namespace {

// Holds what every command needs. Its fields are brace-initialised in RunAdmin in declaration
// order, so reordering them changes that initialiser.
struct Admin {
    Stores stores;
    DataFolder data;
    int passwordIterations = kDefaultPasswordIterations;
    // These three are references to RunAdmin's own objects and live only as long as that call.
    const OptionList& options;
    std::istream& in;
    std::ostream& out;
    // Set by Fail and printed by RunAdmin after the command returns false.
    std::string error;

    bool Fail(std::string message) {
        error = std::move(message);
        return false;
    }

    // A required option; records the error when it is missing.
    bool Need(const char* name, std::string& value) {
        // An option given with an empty value counts as missing.
        value = options.Get(name);
        if (value.empty())
            return Fail(std::string("--") + name + " is required");
        return true;
    }

    bool ReadFile(const char* option, std::string& bytes) {
        std::string path = options.Get(option);
        // An absent option is not an error: `bytes` keeps its previous contents, usually empty.
        if (path.empty())
            return true;
        auto content = platform::ReadWholeFile(path);
        if (!content)
            return Fail("cannot read " + path);
        bytes = std::move(*content);
        return true;
    }

    bool Yuan(const char* option, std::int64_t& cents) {
        // An absent option parses as "0", so it yields 0 cents.
        std::string text = options.Get(option, "0");
        if (!ParseYuan(text, cents))
            return Fail(std::string("--") + option + " wants an amount like 100 or 9.90");
        return true;
    }

    bool AddUser();
    bool Credit();
    bool PayOrder();
    bool SetAgent();
    bool AddNotice();
    bool PublishPlugin();
    bool PublishDemoPlugin();
    bool PublishRelease();
    bool SetCompany();
    bool PrintPublicKey();
};

bool Admin::AddUser() {
    NewUser user;
    std::string password;
    if (!Need("name", user.userName) || !Need("email", user.email))
        return false;
    // A password on the command line shows in the process list: it comes as one line on
    // standard input ("--password -" says so too).
    if (options.Has("password") && options.Get("password") != "-")
        return Fail(
            "the password is not taken on the command line, where others can see it: "
            "pipe it in as one line on standard input, for example "
            "printf '%s\\n' \"$PASSWORD\" | kelvari-service admin add-user ...");
    // Only the first line of standard input is read, so a password cannot contain a newline.
    if (!std::getline(in, password))
        return Fail("no password on standard input (pipe it in as one line)");
    // Drops the carriage return a CRLF line ending leaves behind.
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    if (password.empty())
        return Fail("the password on standard input is empty");
    // The normalised form replaces the given name before the API checks, so the stored name and
    // the checked name match.
    NewUserName name = ReadNewUserName(user.userName);
    if (!name.problem.empty())
        return Fail("user name: " + name.problem);
    user.userName = name.name;
    if (auto m = api::CheckUserName(user.userName); !m.empty())
        return Fail("user name: " + m);
    if (auto m = api::CheckPassword(password); !m.empty())
        return Fail("password: " + m);
    if (auto m = api::CheckEmail(user.email); !m.empty())
        return Fail("e-mail: " + m);
    user.qq = options.Get("qq");
    if (!user.qq.empty() && !api::IsQqNumber(user.qq))
        return Fail("QQ: 号码有误");
    if (!Yuan("balance", user.balanceCents))
        return false;
    std::string tier = options.Get("tier", "1");
    // Accepts exactly one character from 1 to 3; for example "2" gives tier 2, while "02" and "4"
    // are rejected.
    if (tier.size() != 1 || tier[0] < '1' || tier[0] > '3')
        return Fail("--tier wants 1 (normal), 2 (VIP) or 3 (SVIP)");
    user.tier = tier[0] - '0';
    user.agent = options.Get("agent");
    user.product = "Kelvari";
    user.passwordHash = HashPassword(password, passwordIterations);
    // An empty hash is how HashPassword reports that it could not get random bytes.
    if (user.passwordHash.empty())
        return Fail("the random generator failed");
    switch (stores.accounts.CreateUser(user, std::time(nullptr))) {
        case CreateUserResult::Created:
            out << "added user " << user.userName << "\n";
            return true;
        case CreateUserResult::NameTaken:
            return Fail("the user name is taken");
        case CreateUserResult::NameSimilar:
            return Fail("the user name looks like one that is taken");
        case CreateUserResult::EmailTaken:
            return Fail("the e-mail address is taken");
        case CreateUserResult::Failed:
            // Failed falls through to the database error message after the switch.
            break;
    }
    return Fail("cannot write the database");
}

bool Admin::Credit() {
    std::string name;
    std::int64_t cents = 0;
    if (!Need("name", name) || !Yuan("amount", cents))
        return false;
    // Zero and negative amounts are rejected; ParseYuan already refuses a minus sign.
    if (cents <= 0)
        return Fail("--amount must be more than 0");
    auto user = stores.accounts.UserByName(name);
    if (!user)
        return Fail("no user " + name);
    // Goes through the ledger so the top-up is recorded as a consumption record along with the new
    // balance.
    auto balance = stores.ledger.Credit(user->id, cents, kConsumeTopUp, "admin",
                                        options.Get("remark", "管理员充值"), std::time(nullptr));
    if (!balance)
        return Fail("cannot write the database");
    out << name << " now has " << CentsText(*balance) << "\n";
    return true;
}

// The operator confirms that a top-up order was paid: it gets its trade number, which the
// customer enters in the checkstand.
bool Admin::PayOrder() {
    std::string text;
    if (!Need("id", text))
        return false;
    std::int64_t id = 0;
    // The whole text must be digits: "12a" stops before the end and is rejected, and "0" fails the
    // id check.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end != text.data() + text.size() || id <= 0)
        return Fail("--id wants an order number");
    const std::string tradeNo = RandomDigits(24);
    // An empty trade number skips the store and reports the same "no order" message.
    auto order =
        tradeNo.empty() ? std::nullopt : stores.payments.PayOrder(id, tradeNo, std::time(nullptr));
    if (!order)
        return Fail("no order " + text);
    out << "order " << order->id << " paid, trade number " << order->tradeNo << "\n";
    return true;
}

bool Admin::SetAgent() {
    AgentSpec spec;
    spec.name = options.Get("name");
    // Presence, not value, is checked, so "--name" with an empty value is allowed and is reported
    // as "(no name)".
    if (!options.Has("name"))
        return Fail("--name is required");
    if (spec.name.size() > kMaxAgentBytes)
        return Fail("--name takes at most " + std::to_string(kMaxAgentBytes) + " bytes");
    spec.url = options.Get("url");
    spec.qq = options.Get("qq");
    spec.isDefault = options.Has("default");
    // The logo and icon are replaced only when their option names a file.
    if (!ReadFile("logo", spec.logo) || !ReadFile("icon", spec.icon))
        return false;
    // For an agent that already exists, url and qq are taken from it when their options are
    // absent. Logo and icon are kept by SetAgentBranding.
    if (auto old = stores.products.AgentByName(spec.name)) {
        // Options left out keep what the agent had.
        if (!options.Has("url"))
            spec.url = old->url;
        if (!options.Has("qq"))
            spec.qq = old->qq;
    }
    if (!SetAgentBranding(stores, data, spec, error))
        return false;
    out << "agent " << (spec.name.empty() ? "(no name)" : spec.name) << " saved\n";
    return true;
}

bool Admin::AddNotice() {
    StoredNotice notice;
    if (!Need("message", notice.message) || !Need("description", notice.description))
        return false;
    // Product and agent may be empty, since they are read with Get and not Need.
    if (!stores.products.AddNotice(options.Get("product"), options.Get("agent"), notice,
                                   std::time(nullptr)))
        return Fail("cannot write the database");
    out << "notice added\n";
    return true;
}

bool Admin::PublishPlugin() {
    PluginSpec spec;
    std::string packagePath;
    std::string version;
    if (!Need("package", packagePath) || !Need("name", spec.name) || !Need("title", spec.title) ||
        !Need("description", spec.description) || !Need("version", version))
        return false;
    // At most nine digits, so std::stoi cannot overflow an int.
    if (version.empty() || version.size() > 9 ||
        version.find_first_not_of("0123456789") != std::string::npos)
        return Fail("--version wants a whole number");
    spec.version = std::stoi(version);
    spec.product = options.Get("product", "Kelvari");
    // The package is read from the path checked by Need above, so an unreadable file fails here.
    if (!Yuan("price", spec.priceCents) || !ReadFile("package", spec.package) ||
        !ReadFile("logo", spec.logo))
        return false;
    // The extension counts only when its dot comes after the last slash or backslash. For example,
    // "dist/Tool.ZIP" gives "zip", while "v1.2/tool" gives none and is rejected later.
    std::size_t dot = packagePath.rfind('.');
    std::size_t slash = packagePath.find_last_of("/\\");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        spec.extension = packagePath.substr(dot + 1);
        for (char& c : spec.extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // An id of 0 means failure, with the message already in `error`.
    std::int64_t id = service::PublishPlugin(stores, data, spec, std::time(nullptr), error);
    if (id == 0)
        return false;
    out << "plugin " << spec.name << " published with id " << id << "\n";
    return true;
}

bool Admin::PublishDemoPlugin() {
    const std::string version = options.Get("version");
    // Only the two built-in demo versions exist; version[0] - '0' turns "1" or "2" into the
    // number.
    if (version != "1" && version != "2")
        return Fail("--version wants 1 or 2 (the demo plugin is built in these two)");
    if (!service::PublishDemoPlugin(stores, data, version[0] - '0', std::time(nullptr), error))
        return false;
    out << "demo plugin " << kDemoPluginName << " published at version " << version << "\n";
    return true;
}

bool Admin::PublishRelease() {
    Release release;
    if (!Need("version", release.version))
        return false;
    // Here --package is the package text itself. It takes precedence, and --package-file is read
    // only when --package is empty.
    release.package = options.Get("package");
    if (release.package.empty() && !ReadFile("package-file", release.package))
        return false;
    if (release.package.empty())
        return Fail("--package or --package-file is required");
    release.notes = options.Get("notes");
    release.publishedAt = std::time(nullptr);
    if (!stores.products.SaveRelease(options.Get("product", "Kelvari"), release))
        return Fail("cannot write the database");
    out << "release " << release.version << " published\n";
    return true;
}

// A courier company: its identifier (what the client sends back as `company`), title, the three
// prices, the waybill stock and the form of its waybill numbers.
bool Admin::SetCompany() {
    Company company;
    std::string stock;
    if (!Need("name", company.name) || !Need("title", company.title) || !Need("stock", stock))
        return false;
    // The name is what the client sends back as `company`, so it is kept to plain identifier
    // characters.
    if (company.name.size() > 32 ||
        company.name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                       "0123456789_-") != std::string::npos)
        return Fail("--name wants up to 32 letters, digits, '_' or '-'");
    if (!options.Has("price"))
        return Fail("--price is required");
    if (!Yuan("price", company.priceCents))
        return false;
    // A price left out is the one of the tier below.
    company.vipCents = company.priceCents;
    if (options.Has("vip") && !Yuan("vip", company.vipCents))
        return false;
    company.svipCents = company.vipCents;
    if (options.Has("svip") && !Yuan("svip", company.svipCents))
        return false;
    // At most twelve digits, so std::stoll stays within int64.
    if (stock.size() > 12 || stock.find_first_not_of("0123456789") != std::string::npos)
        return Fail("--stock wants a whole number");
    company.stock = std::stoll(stock);
    // The prefix may be empty.
    company.waybillPrefix = options.Get("prefix");
    if (company.waybillPrefix.size() > 8 ||
        company.waybillPrefix.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") !=
            std::string::npos)
        return Fail("--prefix wants up to 8 capital letters or digits");
    // The number of digits defaults to 12. The two-character limit keeps std::stoi in range before
    // the 6 to 18 check.
    std::string digits = options.Get("digits", "12");
    if (digits.empty() || digits.size() > 2 ||
        digits.find_first_not_of("0123456789") != std::string::npos || std::stoi(digits) < 6 ||
        std::stoi(digits) > 18)
        return Fail("--digits wants a number from 6 to 18");
    company.waybillDigits = std::stoi(digits);
    if (!stores.companies.SaveCompany(company))
        return Fail("cannot write the database");
    out << "company " << company.name << " saved\n";
    return true;
}

bool Admin::PrintPublicKey() {
    const std::string format = options.Get("format", "hex");
    if (format != "hex" && format != "base64")
        return Fail("--format wants hex or base64");
    // Opens the signer's key under the data folder root; Open fills `error` when it returns null.
    std::unique_ptr<PluginSigner> signer = PluginSigner::Open(data.Root(), error);
    if (!signer)
        return false;
    out << (format == "hex" ? api::HexText(signer->PublicKey())
                            : api::Base64Encode(signer->PublicKey()))
        << "\n";
    return true;
}

}  // namespace

int RunAdmin(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
             std::ostream& err) {
    OptionList options;
    std::string error;
    // Exactly one positional argument, the command, is accepted; parse errors take precedence over
    // the generic usage message.
    if (!ParseOptions(args, {"default"}, options, error) || options.positional.size() != 1) {
        err << (error.empty() ? "admin wants one command" : error) << "\n\n" << UsageText();
        return 2;
    }
    static const std::vector<std::string> known = {
        "db",           "data",     "outbox",      "password-iterations",
        "name",         "password", "email",       "qq",
        "balance",      "tier",     "agent",       "amount",
        "remark",       "url",      "logo",        "icon",
        "default",      "message",  "description", "product",
        "package",      "title",    "version",     "price",
        "package-file", "notes",    "vip",         "svip",
        "stock",        "prefix",   "digits",      "id",
        "format"};
    // Unknown options are rejected before the command is looked up, so a typo never reaches a
    // handler.
    for (const auto& [name, value] : options.values) {
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            err << "unknown option --" << name << "\n";
            return 2;
        }
    }
    const std::string command = options.positional.front();
    static const std::map<std::string, bool (Admin::*)()> commands = {
        {"add-user", &Admin::AddUser},
        {"credit", &Admin::Credit},
        {"pay-order", &Admin::PayOrder},
        {"set-agent", &Admin::SetAgent},
        {"add-notice", &Admin::AddNotice},
        {"publish-plugin", &Admin::PublishPlugin},
        {"publish-demo-plugin", &Admin::PublishDemoPlugin},
        {"publish-release", &Admin::PublishRelease},
        {"set-company", &Admin::SetCompany},
        {"public-key", &Admin::PrintPublicKey}};
    auto it = commands.find(command);
    if (it == commands.end()) {
        err << "unknown admin command " << command << "\n\n" << UsageText();
        return 2;
    }
    // Checked only after the command is known, so an unknown command gets the usage text instead.
    if (options.Get("db").empty() || options.Get("data").empty()) {
        err << "--db and --data are required\n";
        return 2;
    }
    Database database;
    Admin admin{Stores(database),
                DataFolder(options.Get("data"), options.Get("outbox")),
                kDefaultPasswordIterations,
                options,
                in,
                out,
                {}};
    // At most eight digits and at least 1, so std::stoi stays in range and hashing has a positive
    // iteration count.
    if (options.Has("password-iterations")) {
        std::string n = options.Get("password-iterations");
        if (n.empty() || n.size() > 8 || n.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(n) < 1) {
            err << "--password-iterations wants a whole number\n";
            return 2;
        }
        admin.passwordIterations = std::stoi(n);
    }
    // The data folder is prepared before the database is opened; either failure exits with status
    // 1.
    if (!admin.data.Prepare(error) || !database.Open(options.Get("db"), error)) {
        err << error << "\n";
        return 1;
    }
    // Calls the chosen member function on this Admin; a false return means admin.error holds the
    // reason.
    if (!(admin.*(it->second))()) {
        err << command << ": " << admin.error << "\n";
        return 1;
    }
    return 0;
}

}  // namespace kelvari::service
