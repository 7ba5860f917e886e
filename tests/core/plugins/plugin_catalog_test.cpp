// PluginCatalog against a started kelvari-service with the demo world: the catalogue's pages,
// the demo plugin installed, updated and removed (files, loading, the state block), the
// refusals while it is in use, and packages that must never land.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stop_token>

#include "core/client/api_client.h"
#include "core/plugins/plugin_catalog.h"
#include "plugin_fixtures.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace kelvari::plugins {
namespace {

namespace fs = std::filesystem;
using kelvari::testing::ReadFileBytes;
using kelvari::testing::ServiceProcess;
using kelvari::testing::TempDir;
using kelvari::testing::WriteFileBytes;
using testing::DemoLibrary;
using testing::IsMapped;
using testing::Tree;
using Outcome = ActionResult::Outcome;
using Strings = std::vector<std::string>;

// Starts a kelvari-service with the demo world for each test, and points the client, and a
// catalogue over a temporary plugins folder, at it. Members are built in declaration order, so the
// catalogue must stay declared after the service, client and folder that its initialiser reads.
class PluginCatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A service that did not start ends the test here, before any call reaches it.
        ASSERT_TRUE(service.Started()) << service.Error();
        client.SetBaseUrl(service.BaseUrl());
    }

    // The record of the demo plugin after listing page 1 afresh.
    PluginRecord Demo(PluginCatalog& list) {
        // Cleared before loading, so positions start from 1 again and the record comes from the
        // service's current answer.
        list.Clear();
        EXPECT_TRUE(list.LoadPage(1).ok);
        // Positions are 1-based and 0 means not found; EXPECT_NE reports that case while a default
        // record is still returned.
        const int position = list.FindByName("kelvari_demo");
        EXPECT_NE(position, 0);
        return list.Record(position).value_or(PluginRecord{});
    }

    void PublishVersion2() {
        // Publishes version 2 of the demo plugin through the service's admin command; the
        // catalogue sees it only after listing again.
        auto published = service.Admin({"publish-demo-plugin", "--version", "2"});
        ASSERT_EQ(published.exitCode, 0) << published.output;
    }

    std::string InstalledLibrary(std::int32_t id) const {
        return plugins + "/" + std::to_string(id) + "/kelvari_demo.so";
    }

    ServiceProcess service{{.demo = true}};
    api::ApiClient client;
    TempDir run;
    const std::string plugins = run.File("plugins");
    PluginCatalog catalog{client, plugins, Trust()};

    PluginTrust Trust() const { return PluginTrust::FromText(service.PluginKey()); }
};

TEST_F(PluginCatalogTest, PagesOfTheCatalogueWithLogosAndInstalledState) {
    // Seven extra entries on top of the demo world's four make 11, which is more than one page of
    // 10.
    for (int i = 1; i <= 7; ++i) {
        const std::string package = run.File("p" + std::to_string(i) + ".zip");
        WriteFileBytes(package, "PK-not-really");
        auto published = service.Admin({"publish-plugin", "--package", package, "--name",
                                        "extra" + std::to_string(i), "--title", "附加",
                                        "--description", "说明", "--version", "1"});
        ASSERT_EQ(published.exitCode, 0) << published.output;
    }
    PageLoad first = catalog.LoadPage(1);
    ASSERT_TRUE(first.ok) << first.message;
    EXPECT_EQ(first.added, 10);
    // NextPage gives the number of the page to load next, and 0 once the last page has been read.
    EXPECT_EQ(catalog.NextPage(), 2);
    PageLoad second = catalog.LoadPage(2);
    ASSERT_TRUE(second.ok) << second.message;
    EXPECT_EQ(second.added, 1);
    EXPECT_EQ(catalog.RowCount(), 11);
    EXPECT_EQ(catalog.NextPage(), 0);

    std::optional<PluginRecord> demo = catalog.Record(catalog.FindByName("kelvari_demo"));
    ASSERT_TRUE(demo);
    EXPECT_EQ(demo->title, "演示插件");
    EXPECT_EQ(demo->version, 1);
    EXPECT_EQ(demo->status, kNotInstalled);
    EXPECT_EQ(demo->installedVersion, 0);
    EXPECT_EQ(demo->sha256.size(), 64u);
    EXPECT_GT(demo->size, 0);
    EXPECT_EQ(demo->logo.substr(0, 4), "\x89PNG");
    EXPECT_NE(demo->logo, PlaceholderLogo());  // the service's own badge
    // Position 11 is the only entry of page 2, the last extra published.
    std::optional<PluginRecord> extra = catalog.Record(11);
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->Name(), "extra7");
    EXPECT_EQ(extra->logo, PlaceholderLogo());  // published without a logo
    EXPECT_FALSE(catalog.Record(12));
    // Position 0 and positions past the end both give nothing.
    EXPECT_FALSE(catalog.Record(0));

    // A service that does not answer leaves the list as it was.
    api::ApiClient nowhere(nullptr, "http://127.0.0.1:1/v2");
    PluginCatalog unreachable(nowhere, plugins, Trust());
    EXPECT_FALSE(unreachable.LoadPage(1).ok);
    EXPECT_EQ(unreachable.RowCount(), 0);
    EXPECT_EQ(unreachable.NextPage(), 0);
}

TEST_F(PluginCatalogTest, InstallUpdateAndRemoveTheDemoPlugin) {
    const PluginRecord listed = Demo(catalog);
    const std::int32_t id = listed.id;
    const std::string library = InstalledLibrary(id);

    std::atomic<std::int64_t> lastDone{0}, lastTotal{0};
    std::optional<ActionResult> during;
    // The progress callback runs while the install is under way. Once it also starts a second
    // install on the same catalogue, which must come back kBusy instead of blocking, and it reads
    // Records() to show the list stays readable.
    ActionResult installed = catalog.Install(id, [&](std::int64_t done, std::int64_t total) {
        lastDone = done;
        lastTotal = total;
        // The list stays readable while the install runs; a second action waits its turn.
        if (!during && catalog.Records().size() == 4)
            during = catalog.Install(id);
    });
    ASSERT_TRUE(installed.Ok()) << installed.message;
    // The last progress report covers the whole package: done and total both equal the listed
    // size.
    EXPECT_EQ(lastTotal.load(), listed.size);
    EXPECT_EQ(lastDone.load(), listed.size);
    ASSERT_TRUE(during);
    EXPECT_EQ(during->outcome, Outcome::kBusy);
    EXPECT_EQ(installed.status, kInstalled);
    EXPECT_EQ(installed.version, 1);
    EXPECT_EQ(Tree(plugins), (Strings{std::to_string(id), std::to_string(id) + "/.kelvari-plugin",
                                      std::to_string(id) + "/README.txt",
                                      std::to_string(id) + "/kelvari_demo.so"}));
    EXPECT_EQ(ReadFileBytes(library), ReadFileBytes(DemoLibrary(1)));
    // IsMapped checks this process's loaded objects, so the install also loaded the library here.
    EXPECT_TRUE(IsMapped(library));
    PluginRecord record = *catalog.Record(catalog.FindById(id));
    EXPECT_EQ(record.status, kInstalled);
    EXPECT_EQ(record.stateBlock->state, 1);  // loaded once

    PublishVersion2();
    record = Demo(catalog);
    // Listing again after version 2 was published flags the update and keeps the installed
    // version.
    EXPECT_EQ(record.status, kInstalled | kUpdateAvailable);
    EXPECT_EQ(record.installedVersion, 1);
    EXPECT_EQ(record.version, 2);
    EXPECT_EQ(record.stateBlock->state, 1);  // the loaded plugin's block, not a fresh one

    ActionResult updated = catalog.Update(id);
    ASSERT_TRUE(updated.Ok()) << updated.message;
    EXPECT_EQ(updated.status, kInstalled);
    EXPECT_EQ(updated.version, 2);
    // Update writes the version 2 bytes to the same path, and the new library is mapped again.
    EXPECT_EQ(ReadFileBytes(library), ReadFileBytes(DemoLibrary(2)));
    EXPECT_TRUE(IsMapped(library));
    record = *catalog.Record(catalog.FindById(id));
    EXPECT_EQ(record.installedVersion, 2);
    // The new library read the count the old one left in the block.
    EXPECT_EQ(record.stateBlock->state, 2);

    ActionResult removed = catalog.Remove(id);
    ASSERT_TRUE(removed.Ok()) << removed.message;
    EXPECT_EQ(removed.status, kNotInstalled);
    // Removal updates the record in place, without listing again.
    EXPECT_EQ(catalog.Record(catalog.FindById(id))->status, kNotInstalled);
    EXPECT_EQ(Tree(plugins), Strings{});
    // Removal also unloads, so the library is no longer mapped into the process.
    EXPECT_FALSE(IsMapped(library));
    EXPECT_FALSE(catalog.IsLoaded("kelvari_demo"));
    EXPECT_EQ(Demo(catalog).status, kNotInstalled);
}

TEST_F(PluginCatalogTest, APluginInUseIsNeitherUpdatedNorRemoved) {
    const std::int32_t id = Demo(catalog).id;
    ASSERT_TRUE(catalog.Install(id).Ok());
    PublishVersion2();
    Demo(catalog);
    const Strings files = Tree(plugins);
    {
        // UsePlugin returns a guard that keeps the plugin in use until it goes out of scope at the
        // closing brace.
        PluginUse use = catalog.UsePlugin("kelvari_demo");
        ASSERT_TRUE(use);
        EXPECT_EQ(use.Host()->Version(), 1);

        ActionResult update = catalog.Update(id);
        EXPECT_EQ(update.outcome, Outcome::kInUse);
        // Each refusal names the plugin's title in its message.
        EXPECT_EQ(update.message, "『演示插件』插件正在使用，请任务结束后再进行更新！");
        ActionResult remove = catalog.Remove(id);
        EXPECT_EQ(remove.outcome, Outcome::kInUse);
        EXPECT_EQ(remove.message, "『演示插件』插件正在使用，请任务结束后再进行卸载！");
        PluginCatalog::Unload unload = catalog.UnloadPlugin("kelvari_demo");
        // Unloading is refused too while the guard lives, and the result says which plugin it was.
        EXPECT_FALSE(unload.released);
        EXPECT_EQ(unload.title, "演示插件");

        // Nothing changed while the plugin was in use: the record still offers the update, and the
        // files and mapped library are those of version 1.
        EXPECT_EQ(catalog.Record(catalog.FindById(id))->status, kInstalled | kUpdateAvailable);
        EXPECT_EQ(Tree(plugins), files);
        EXPECT_EQ(ReadFileBytes(InstalledLibrary(id)), ReadFileBytes(DemoLibrary(1)));
        EXPECT_TRUE(IsMapped(InstalledLibrary(id)));
    }
    // With the guard gone, the same update succeeds.
    ActionResult update = catalog.Update(id);
    ASSERT_TRUE(update.Ok()) << update.message;
    EXPECT_EQ(update.version, 2);
}

TEST_F(PluginCatalogTest, TamperedOversizedStoppedAndLibraryLessPackagesNeverLand) {
    const PluginRecord demo = Demo(catalog);
    // The service's copy of the demo package changes after the catalogue was published.
    std::string stored;
    // Finds the service's stored copy of the demo package by matching its digest against the
    // listed sha256, so that each case can swap in its own bytes.
    for (const auto& entry : fs::directory_iterator(service.DataFolder() + "/packages")) {
        if (FileSha256(entry.path().string()) == demo.sha256)
            stored = entry.path().string();
    }
    ASSERT_FALSE(stored.empty());
    const std::string original = ReadFileBytes(stored);

    // The same service and folder, but with a 100-byte package bound that the demo package is
    // expected to exceed.
    PluginCatalog small(client, plugins, Trust(), {.maxPackageBytes = 100});
    // Loads this catalogue's own page, so the demo id is listed here too.
    Demo(small);
    std::stop_source stopped;
    // The stop is requested before the install starts, which must then end with kStopped.
    stopped.request_stop();
    std::string tampered = original;
    // Flipping bit 0x20 of one byte keeps the size the same but breaks the digest.
    tampered[tampered.size() / 2] ^= 0x20;
    // taobao_orders is listed, but its package is expected to hold no plugin library.
    const std::int32_t taobao = catalog.Record(catalog.FindByName("taobao_orders"))->id;

    const struct {
        const char* what;
        PluginCatalog* list;
        std::int32_t id;
        std::string package;
        std::stop_token stop;
        Outcome outcome;
    } cases[] = {
        {"tampered", &catalog, demo.id, tampered, {}, Outcome::kFailed},
        {"over the size bound", &small, demo.id, original, {}, Outcome::kFailed},
        {"stopped", &catalog, demo.id, original, stopped.get_token(), Outcome::kStopped},
        {"no plugin library inside", &catalog, taobao, original, {}, Outcome::kFailed},
        {"not listed", &catalog, 9999, original, {}, Outcome::kNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(stored, c.package);
        ActionResult result = c.list->Install(c.id, {}, c.stop);
        EXPECT_EQ(result.outcome, c.outcome) << result.message;
        EXPECT_FALSE(result.message.empty());
        // Whatever the failure, nothing is left in the plugins folder and nothing is loaded.
        EXPECT_EQ(Tree(plugins), Strings{});
        EXPECT_FALSE(c.list->IsLoaded("kelvari_demo"));
        // An unlisted id has no record, so Record would give nothing to dereference.
        if (c.outcome != Outcome::kNotFound) {
            EXPECT_EQ(c.list->Record(c.list->FindById(c.id))->status, kNotInstalled);
        }
    }
    // The untouched package still installs.
    WriteFileBytes(stored, original);
    // Restoring the original bytes shows that the earlier failures left nothing behind that blocks
    // a good install.
    EXPECT_TRUE(catalog.Install(demo.id).Ok());
}

}  // namespace
}  // namespace kelvari::plugins
