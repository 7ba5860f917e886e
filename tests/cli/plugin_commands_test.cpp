// kelvari-cli plugins against a started kelvari-service with the demo world: the demo plugin
// listed, installed, updated and removed in a run folder of the test's own, the refusals while
// another program holds it, and the failures a user meets.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "core/client/api_client.h"
#include "core/plugins/plugin_catalog.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace kelvari::cli {
namespace {

namespace fs = std::filesystem;
using kelvari::testing::CliRun;
using kelvari::testing::ReadFileBytes;
using kelvari::testing::RunCli;
using kelvari::testing::TempDir;

// Runs kelvari-cli's plugin commands against a kelvari-service with the demo world, which each
// test starts as a fixture member. Run points the command at that service, at the test's own run_
// folder as KELVARI_HOME, and at the service's plugin key. Plugins install under run_'s plugins
// folder, one subfolder per id, which Plugins() names. DemoEntry finds the demo plugin in the JSON
// listing, and PublishVersion2 uses the service's admin tool to offer a second version so updates
// can be tested. out_ only holds each run's stdout and stderr files, kept apart from run_.
class PluginCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service_.Started()) << service_.Error(); }

    // Runs kelvari-cli with the test's run folder as KELVARI_HOME.
    CliRun Run(const std::vector<std::string>& args) {
        // Detached: no terminal, and any inherited KELVARI_PASSWORD is removed; no password is
        // passed, so these commands run without one.
        return RunCli(out_, args,
                      {.environment = {{"KELVARI_API_URL", service_.BaseUrl()},
                                       {"KELVARI_HOME", run_.path()},
                                       {"KELVARI_PLUGIN_KEY", service_.PluginKey()}},
                       .detached = true});
    }

    static nlohmann::json Json(const CliRun& run) {
        nlohmann::json json = nlohmann::json::parse(run.out, nullptr, false);
        EXPECT_FALSE(json.is_discarded()) << run.out << run.err;
        return json;
    }

    // The demo plugin's entry in `plugins list --json`.
    nlohmann::json DemoEntry() {
        const CliRun list = Run({"plugins", "list", "--json"});
        EXPECT_EQ(list.status, 0) << list.err;
        const nlohmann::json listed = Json(list);
        for (const nlohmann::json& entry : listed["plugins"])
            if (entry["name"] == "kelvari_demo")
                return entry;
        // ADD_FAILURE marks the test failed but lets it go on, with a null value returned.
        ADD_FAILURE() << "no demo plugin in " << list.out;
        return {};
    }

    // ASSERT_EQ here returns from this helper only, so the calling test goes on after a failed
    // publish.
    void PublishVersion2() {
        auto published = service_.Admin({"publish-demo-plugin", "--version", "2"});
        ASSERT_EQ(published.exitCode, 0) << published.output;
    }

    std::string Plugins() const { return run_.File("plugins"); }

    kelvari::testing::ServiceProcess service_{{.demo = true}};
    TempDir run_;
    TempDir out_;
};

TEST_F(PluginCommandsTest, ListInstallUpdateAndRemoveTheDemoPlugin) {
    nlohmann::json demo = DemoEntry();
    EXPECT_EQ(demo["title"], "演示插件");
    EXPECT_EQ(demo["installed"], false);
    EXPECT_EQ(demo["installedVersion"], 0);
    // The listing gives the id as a number; the commands and the install folder use its decimal
    // text.
    const std::string id = std::to_string(demo["id"].get<int>());
    const std::string folder = Plugins() + "/" + id;

    CliRun run = Run({"plugins", "install", id});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "安装成功 kelvari_demo 已安装 version 1\n");
    EXPECT_TRUE(fs::exists(folder + "/kelvari_demo.so"));
    // Installing again still exits 0, and the JSON reports changed as false.
    run = Run({"plugins", "install", id, "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Json(run)["changed"], false);

    PublishVersion2();
    run = Run({"plugins", "list"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(id + "\tkelvari_demo\t演示插件\t"), std::string::npos) << run.out;
    // Once version 2 is published, the line shows 2 beside the installed 1, and the state 可更新.
    EXPECT_NE(run.out.find("\t0.00\t2\t1\t可更新\n"), std::string::npos) << run.out;
    // An entry that is not installed shows 0 as its installed version and the state 未安装.
    EXPECT_NE(run.out.find("\ttaobao_orders\t淘宝订单助手\t215B\t0.00\t3\t0\t未安装\n"),
              std::string::npos)
        << run.out;

    run = Run({"plugins", "update", id, "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Json(run)["version"], 2);
    EXPECT_EQ(Json(run)["changed"], true);
    demo = DemoEntry();
    EXPECT_EQ(demo["installedVersion"], 2);
    EXPECT_EQ(demo["updateAvailable"], false);
    // A second update has nothing to do; it still exits 0 and says unchanged.
    run = Run({"plugins", "update", id});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("unchanged kelvari_demo")) << run.out;

    run = Run({"plugins", "remove", id});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "卸载成功 kelvari_demo 未安装 version 0\n");
    // Removal deletes the whole id folder, not only the library.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(DemoEntry()["installed"], false);
}

TEST_F(PluginCommandsTest, APluginAnotherProgramHoldsIsNeitherUpdatedNorRemoved) {
    const std::string id = std::to_string(DemoEntry()["id"].get<int>());
    ASSERT_EQ(Run({"plugins", "install", id}).status, 0);
    PublishVersion2();
    const std::string library = Plugins() + "/" + id + "/kelvari_demo.so";
    // The installed library's bytes, used to show that the refused update left the file untouched.
    const std::string installed = ReadFileBytes(library);
    {
        // This test process is the other program: it holds the plugin for a task.
        api::ApiClient client(nullptr, service_.BaseUrl());
        // A catalogue in this process over the same plugins folder; the hold lasts while `use`
        // lives, until the end of this block.
        plugins::PluginCatalog window(client, Plugins(),
                                      plugins::PluginTrust::FromText(service_.PluginKey()));
        ASSERT_TRUE(window.LoadPage(1).ok);
        plugins::PluginUse use = window.UsePlugin("kelvari_demo");
        ASSERT_TRUE(use);

        CliRun run = Run({"plugins", "update", id});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("『演示插件』插件正在使用，请任务结束后再进行更新！"),
                  std::string::npos)
            << run.err;
        run = Run({"plugins", "remove", id});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("『演示插件』插件正在使用，请任务结束后再进行卸载！"),
                  std::string::npos)
            << run.err;
        // Both refusals left the version 1 library in place.
        EXPECT_EQ(ReadFileBytes(library), installed);
    }
    // Once `use` is gone, the same update succeeds and replaces the library.
    EXPECT_EQ(Run({"plugins", "update", id}).status, 0);
    EXPECT_NE(ReadFileBytes(library), installed);
}

TEST_F(PluginCommandsTest, UsageErrorsAndFailures) {
    const std::string demo = std::to_string(DemoEntry()["id"].get<int>());
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"plugins"}, 2, "wants list, install ID"},
        {{"plugins", "install"}, 2, "wrong number of arguments"},
        {{"plugins", "install", "abc"}, 2, "ID wants"},
        {{"plugins", "list", "--verbose"}, 2, "unknown option"},
        {{"plugins", "install", "999"}, 1, "no plugin with id 999"},
        {{"plugins", "update", demo}, 1, "kelvari_demo is not installed"},
        {{"plugins", "install", "1"}, 1, "安装失败请重试: the package holds no plugin library"},
        {{"plugins", "list", "--api", "http://127.0.0.1:1/v2"}, 1, "网络连接失败"},
    };
    // Usage errors exit 2 and failures exit 1; only a fragment of standard error is matched.
    for (const auto& c : cases) {
        const CliRun run = Run(c.args);
        EXPECT_EQ(run.status, c.status) << c.args.back() << ": " << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
    // Id 1 failed to install because its package has no library, and no folder is left behind for
    // it.
    EXPECT_FALSE(fs::exists(Plugins() + "/1"));
    // --help is not an error: it exits 0 and prints the usage on standard output.
    const CliRun help = Run({"plugins", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: kelvari-cli plugins list")) << help.out;
}

}  // namespace
}  // namespace kelvari::cli
