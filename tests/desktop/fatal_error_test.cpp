/*
 * Checks FatalErrorReporter: every report is written to the log, and a message box is shown only
 * when the message target callback yields a window, after that target's cleanup has removed the
 * tray icon. The second test installs the reporter and sends a throwing handler through
 * DeliverReportingErrors.
 */
#include "desktop/app/fatal_error.h"

#include <QSystemTrayIcon>

#include "desktop/shell/main_window.h"
#include "desktop_testing.h"

namespace kelvari::desktop {
namespace {

TEST(FatalError, IsLoggedAndShownOnlyWhileTheMainWindowExists) {
    testing::Globals g;
    testing::ScriptedPrompts& prompts = g.prompts;
    FatalErrorReporter reporter(g->log, prompts);
    int ends = 0;
    reporter.SetEnd([&] { ++ends; });
    std::unique_ptr<MainWindow> window;
    // The callback is asked at each report, so its answer follows whether the main window exists
    // at that moment.
    reporter.SetMessageTarget([&]() -> FatalErrorReporter::MessageTarget {
        if (!window)
            return {};
        return {window.get(), [&] { window->RemoveTrayIcon(); }};
    });

    // Only the login window: logged, nothing shown.
    reporter.ReportAndEnd(1, QStringLiteral("数组越界"));
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(ends, 1);
    const std::string log = kelvari::testing::ReadFileBytes(g->log.CurrentFilePath());
    EXPECT_NE(log.find("ERROR"), std::string::npos) << log;
    EXPECT_NE(log.find("\xca\xfd\xd7\xe9\xd4\xbd\xbd\xe7"), std::string::npos);  // GB18030 text

    window = std::make_unique<MainWindow>(g.services, MainWindowOptions{});
    ASSERT_TRUE(window->TrayIcon());
    // Report returns true once the box is shown, and by then the target's cleanup has removed the
    // tray icon.
    EXPECT_TRUE(reporter.Report(2, QStringLiteral("除数为零")));
    EXPECT_EQ(window->TrayIcon(), nullptr);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].title, QStringLiteral("错误："));
    EXPECT_EQ(prompts.shown[0].text,
              QStringLiteral("系统遇到错误，可联系客服解决！错误信息：除数为零"));
}

TEST(FatalError, ExceptionsEscapingEventHandlersReachTheReporter) {
    testing::Globals g;
    testing::ScriptedPrompts& prompts = g.prompts;
    int ends = 0;
    {
        FatalErrorReporter reporter(g->log, prompts);
        reporter.SetEnd([&] { ++ends; });
        reporter.Install();
        EXPECT_TRUE(DeliverReportingErrors([] { return true; }));
        EXPECT_EQ(ends, 0);
        // The exception is caught: DeliverReportingErrors returns false in place of the handler's
        // value, and the end callback runs once.
        EXPECT_FALSE(
            DeliverReportingErrors([]() -> bool { throw std::runtime_error("broken handler"); }));
        EXPECT_EQ(ends, 1);
    }
    EXPECT_EQ(FatalErrorReporter::Installed(), nullptr);  // a reporter that is gone is no handler
    EXPECT_NE(kelvari::testing::ReadFileBytes(g->log.CurrentFilePath()).find("broken handler"),
              std::string::npos);
}

}  // namespace
}  // namespace kelvari::desktop
