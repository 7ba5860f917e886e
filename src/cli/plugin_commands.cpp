// kelvari-cli plugins: the plugin catalogue and the plugins of the run folder, on the same core
// as the window's plugin page.

#include <unistd.h>

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/online_session.h"
#include "cli/row_output.h"
#include "core/platform/paths.h"
#include "core/plugins/plugin_catalog.h"
#include "core/plugins/plugin_folder.h"

namespace kelvari::cli {

const std::string_view kPluginsHelp =
    R"(Usage: kelvari-cli plugins list [--api URL] [--account NAME] [--json]
       kelvari-cli plugins install ID [--api URL] [--account NAME] [--json]
       kelvari-cli plugins update ID [--api URL] [--account NAME] [--json]
       kelvari-cli plugins remove ID [--api URL] [--account NAME] [--json]

The plugin catalogue of the service and the plugins installed in the run folder's plugins/
(the run folder is $KELVARI_HOME, else the executable's folder when it is writable and not an
installed bin/ folder, else ~/.local/share/kelvari), the same ones the window's plugin page
shows.

`list` prints every catalogue entry: id, name, title, size, price, the catalogue's version,
the installed version (0 when not installed) and the state: 未安装 (not installed), 已安装
(installed) or 可更新 (installed, and the catalogue has a newer version).
`install` downloads the plugin, checks it against the catalogue's SHA-256 digest, unpacks it
and loads it; `update` does the same for an installed plugin with a newer version; `remove`
uninstalls it. They print 安装成功 or 卸载成功 with the plugin's name and version, and change
nothing when there is nothing to do (installed already, up to date, not installed). A plugin
that a task of a running program holds is neither updated nor removed.

Options:
  --api URL       the service's address (default $KELVARI_API_URL, else
                  http://127.0.0.1:8640/v2)
  --account NAME  log in first (the catalogue itself needs no login); the password comes
                  from $KELVARI_PASSWORD, or is asked on the terminal without echo
  --json          print JSON instead of tab-separated rows and texts
  -h, --help      show this text

Installing and updating take only entries signed by the key in $KELVARI_PLUGIN_KEY (see
kelvari-service admin public-key), over https unless the service is on this machine or
$KELVARI_PLUGIN_ALLOW_HTTP is 1.

Exit status: 0 on success, 1 when the service refused or could not be reached, the download
or the install failed, or the plugin is in use, 2 for a usage error.
)";

namespace {

using plugins::ActionResult;
using plugins::PluginCatalog;
using plugins::PluginRecord;

// Upper bound on the pages LoadCatalogue asks for, so a catalogue whose next page never comes back
// as 0 still ends the loop; the load then counts as a success.
constexpr int kMostPages = 1000;

// The update bit is tested first, so a status with both kInstalled and kUpdateAvailable set shows
// 可更新 rather than 已安装.
std::string StateText(std::uint32_t status) {
    if (status & plugins::kUpdateAvailable)
        return "可更新";
    return (status & plugins::kInstalled) ? "已安装" : "未安装";
}

// Always two decimals for the TSV column: 12.5 becomes "12.50" and 3 becomes "3.00". The JSON
// output keeps the raw double.
std::string PriceText(double price) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", price);
    return text;
}

// The two booleans are split out of the status bits, so a script need not know the flag values.
nlohmann::json RecordJson(const PluginRecord& r) {
    return {{"id", r.id},
            {"name", r.Name()},
            {"title", r.title},
            {"description", r.description},
            {"size", r.size},
            {"price", r.price},
            {"version", r.version},
            {"installedVersion", r.installedVersion},
            {"installed", (r.status & plugins::kInstalled) != 0},
            {"updateAvailable", (r.status & plugins::kUpdateAvailable) != 0}};
}

// Lists pages until `until` finds its record (or every page when it never does).
bool LoadCatalogue(PluginCatalog& catalog, const std::function<bool()>& until,
                   std::string& message) {
    // Starts at page 1 and then follows whatever NextPage reports after each load, rather than
    // counting up.
    for (int page = 1; page <= kMostPages; page = catalog.NextPage()) {
        plugins::PageLoad load = catalog.LoadPage(page);
        if (!load.ok) {
            // A failed page ends the whole load; an empty message is replaced so ServiceFailure
            // always has text to print.
            message = load.message.empty() ? "the catalogue cannot be read" : load.message;
            return false;
        }
        // Stops once the caller's predicate holds (Act stops at the page holding its id) or when
        // NextPage returns 0 for no further page. An empty std::function, as List passes, never
        // stops early.
        if ((until && until()) || catalog.NextPage() == 0)
            return true;
    }
    return true;
}

int List(PluginCatalog& catalog, const OnlineArgs& parsed) {
    std::string message;
    if (!LoadCatalogue(catalog, {}, message))
        return ServiceFailure("plugins", message);
    // Every page is loaded before this, so all rows come from one Records() call.
    const std::vector<PluginRecord> records = catalog.Records();
    if (parsed.json) {
        nlohmann::json rows = nlohmann::json::array();
        for (const PluginRecord& r : records)
            rows.push_back(RecordJson(r));
        WriteJsonLine(std::cout, nlohmann::json{{"plugins", rows}});
    } else {
        for (const PluginRecord& r : records) {
            WriteTsvRow(std::cout,
                        std::vector<std::string>{
                            std::to_string(r.id), r.Name(), r.title, plugins::FormatSize(r.size),
                            PriceText(r.price), std::to_string(r.version),
                            std::to_string(r.installedVersion), StateText(r.status)});
        }
    }
    std::cout.flush();
    // A failed write to standard output, such as a closed pipe, gives a non-zero status instead of
    // a silent success.
    return std::cout ? kExitOk : kExitUsage;
}

// The download's percentage on a terminal, as the card shows it.
plugins::InstallProgress TerminalProgress() {
    // No callback when stderr is not a terminal, so redirected output gets no carriage-return
    // redraws.
    if (!isatty(STDERR_FILENO))
        return {};
    // `last` lives inside the lambda and starts at -1, so the first call always draws and later
    // calls redraw only when the whole percentage changes.
    return [last = -1](std::int64_t done, std::int64_t total) mutable {
        const int percent = plugins::DownloadPercent(done, total);
        if (percent != last)
            std::cerr << '\r' << plugins::DownloadedText(done, total) << std::flush;
        last = percent;
    };
}

int Act(PluginCatalog& catalog, const OnlineArgs& parsed, const std::string& action) {
    // RunPlugins has already checked for exactly two positional arguments, so index 1 exists.
    // ParseCount takes at most nine digits, so any accepted id fits the int32 cast below
    // (999999999 does).
    const std::optional<long long> id = ParseCount(parsed.positional.at(1));
    if (!id || *id < 1)
        return UsageError("plugins", "ID wants a plugin's id from `plugins list`");
    const auto wanted = static_cast<std::int32_t>(*id);
    std::string message;
    // Reads pages only until the id turns up; FindById returns 0 while the id is not among the
    // records read so far.
    if (!LoadCatalogue(
            catalog, [&] { return catalog.FindById(wanted) != 0; }, message))
        return ServiceFailure("plugins", message);
    const std::optional<PluginRecord> record = catalog.Record(catalog.FindById(wanted));
    // An id found on no page leaves no record, which ends the command here.
    if (!record)
        return ServiceFailure("plugins",
                              "the catalogue has no plugin with id " + std::to_string(wanted));

    const bool installed = record->status & plugins::kInstalled;
    // Requests needing no work: installing an installed plugin, removing one not installed, or
    // updating an installed one with no newer version. They succeed without touching the folder.
    const bool unchanged =
        (action == "install" && installed) || (action == "remove" && !installed) ||
        (action == "update" && installed && !(record->status & plugins::kUpdateAvailable));
    // `unchanged` is false in this case, so update on a plugin that is not installed fails instead
    // of passing as a no-op.
    if (action == "update" && !installed)
        return ServiceFailure("plugins", record->Name() + " is not installed: use install");

    ActionResult result;
    // A no-op builds a successful result from the record, so the printing below is the same on
    // every path.
    if (unchanged) {
        result.outcome = ActionResult::Outcome::kDone;
        result.status = record->status;
        result.version = record->installedVersion;
    } else if (action == "remove") {
        result = catalog.Remove(wanted);
    } else {
        // Progress goes to stderr only for text output; with --json it is null so only the JSON
        // line is written.
        const plugins::InstallProgress progress = parsed.json ? nullptr : TerminalProgress();
        result = action == "install" ? catalog.Install(wanted, progress)
                                     : catalog.Update(wanted, progress);
        // Ends the line that the carriage-return progress was drawing on.
        if (progress)
            std::cerr << '\n';
    }
    if (!result.Ok()) {
        std::string text = result.message;
        // Only a kFailed outcome gets the install or update failure prefix; other failed outcomes,
        // such as a plugin in use, print the catalogue's message as is.
        if (result.outcome == ActionResult::Outcome::kFailed)
            text = std::string(action == "update" ? plugins::kUpdateFailedText
                                                  : plugins::kInstallFailedText) +
                   ": " + text;
        return ServiceFailure("plugins", text);
    }
    // "unchanged" for a no-op, otherwise the removed or installed text; update shares the
    // installed text.
    const std::string done = unchanged            ? "unchanged"
                             : action == "remove" ? std::string(plugins::kRemovedText)
                                                  : std::string(plugins::kInstalledText);
    if (parsed.json) {
        WriteJsonLine(std::cout,
                      nlohmann::json{{"id", wanted},
                                     {"name", record->Name()},
                                     {"action", action},
                                     {"changed", !unchanged},
                                     {"installed", (result.status & plugins::kInstalled) != 0},
                                     {"version", result.version}});
    } else {
        // State and version come from the result, that is after the action, so a removed plugin
        // shows the not-installed state.
        std::cout << done << ' ' << record->Name() << ' ' << StateText(result.status) << " version "
                  << result.version << '\n';
    }
    std::cout.flush();
    return std::cout ? kExitOk : kExitUsage;
}

}  // namespace

// Checks the arguments, picks a logged-in or anonymous client, finds the run folder and hands off
// to List or Act.
int RunPlugins(std::span<const std::string_view> args) {
    OnlineArgs parsed;
    if (std::optional<std::string> error = ParseOnlineArgs(args, {}, {}, parsed))
        return UsageError("plugins", *error);
    // Help is honoured before the action is validated, so `plugins --help` works without an
    // action.
    if (parsed.help) {
        std::cout << kPluginsHelp;
        return kExitOk;
    }
    const std::string action = parsed.positional.empty() ? "" : parsed.positional.front();
    // Positional count expected, the action included: `list` alone, or the action and an ID.
    const std::size_t wanted = action == "list" ? 1 : 2;
    if (action != "list" && action != "install" && action != "update" && action != "remove")
        return UsageError("plugins", "wants list, install ID, update ID or remove ID");
    if (parsed.positional.size() != wanted)
        return UsageError("plugins", "wrong number of arguments");

    int status = kExitOk;
    std::unique_ptr<OnlineSession> session;
    std::unique_ptr<api::ApiClient> anonymous;
    api::ApiClient* client = nullptr;
    // Logging in happens only with --account. Both owners live in this scope so `client` stays
    // valid until the catalogue is done.
    if (parsed.Value("--account")) {
        session = OnlineSession::Open(parsed, "plugins", status);
        if (!session)
            return status;
        client = &session->Client();
    } else {
        anonymous = std::make_unique<api::ApiClient>(nullptr, parsed.Value("--api").value_or(""));
        client = anonymous.get();
    }
    std::string runFolder;
    // Finding the run folder may throw; the error is printed and the command ends with the usage
    // status.
    try {
        runFolder = platform::RunDirectory();
    } catch (const std::exception& e) {
        std::cerr << kProgram << ": " << e.what() << '\n';
        return 2;
    }
    // The catalogue works on the chosen client, the plugins folder under the run folder and the
    // trust settings read from the environment.
    PluginCatalog catalog(*client, plugins::PluginsFolder(runFolder),
                          plugins::PluginTrust::FromEnvironment());
    return action == "list" ? List(catalog, parsed) : Act(catalog, parsed, action);
}

}  // namespace kelvari::cli
