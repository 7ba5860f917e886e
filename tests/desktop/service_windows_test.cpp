// The notices, the release notes and the about window: the notices fed by the main window's
// loader from a started stand-in and shown one after the other, the release notes after -n,
// the about window's contact buttons and links.

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "core/client/api_client.h"
#include "desktop/app/html_view.h"
#include "desktop/app/messenger_contacts.h"
#include "desktop/app/url_opener.h"
#include "desktop/shell/about_window.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/notification_window.h"
#include "desktop/shell/release_notes_window.h"
#include "desktop/shell/service_windows.h"
#include "service_fixture.h"
#include "support/answers.h"

namespace kelvari::desktop {
namespace {

using testing::Control;
using testing::WaitFor;

class ServiceWindowsTest : public testing::ServiceSuite {
protected:
    // Registers the user with the password user + "pass" and logs the shared API client in before
    // the window is built, so the window starts with a session. releaseNotesDelayMs 0 lets the
    // release notes open without a wait. ConnectServiceWindows hooks the notice and release-notes
    // windows onto this window.
    std::unique_ptr<MainWindow> LoggedInWindow(const std::string& user,
                                               std::vector<std::string> arguments = {}) {
        AddUser(user, user + "pass");
        EXPECT_TRUE(AnswerOk(g->api.Login(user, user + "pass", api::kProductWord)));
        MainWindowOptions options;
        options.releaseNotesDelayMs = 0;
        options.arguments = std::move(arguments);
        auto window = std::make_unique<MainWindow>(g.services, options);
        ConnectServiceWindows(g.services, window.get());
        return window;
    }
    // Finds the notice window among the main window's children; nullptr means no notice is on
    // screen.
    NotificationWindow* Shown(MainWindow* window) {
        return window->findChild<NotificationWindow*>();
    }
};

TEST_F(ServiceWindowsTest, TwoPendingNoticesAreShownOneAfterTheOther) {
    std::unique_ptr<MainWindow> window = LoggedInWindow("notice01");
    // The stand-in's demo world has two notices for every agent.
    ASSERT_TRUE(WaitFor([&] { return g->notices.Size() == 2; }));
    ASSERT_TRUE(testing::ShowActive(window.get()));
    // Going by this test, the notice timer drives the queue. When it fires, the shown notice goes.
    // The next notice taken from g->notices is shown, and the timer's interval becomes that
    // notice's duration. With nothing left, the timer stops.
    QTimer* timer = window->NoticeTimer();

    ASSERT_TRUE(WaitFor([&] { return Shown(window.get()) != nullptr; }));
    NotificationWindow* first = Shown(window.get());
    EXPECT_EQ(first->windowTitle(), QStringLiteral("欢迎使用 Kelvari"));
    EXPECT_EQ(first->size(), QSize(kNoticeWidth, kNoticeHeight));
    // The description is markup: its paragraph is drawn, not spelled out.
    const QString text = first->View()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("演示环境已就绪"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("<p>")));
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 20000);
    // Showing a notice takes it off the queue, so one of the two fetched notices is left.
    EXPECT_EQ(g->notices.Size(), 1u);

    // Its twenty seconds are over.
    timer->start(1);
    ASSERT_TRUE(WaitFor([&] {
        NotificationWindow* w = Shown(window.get());
        return w && w->windowTitle() == QStringLiteral("充值说明");
    }));
    EXPECT_EQ(timer->interval(), 20000);
    EXPECT_TRUE(g->notices.Empty());

    // With the queue empty, this firing closes the last notice and leaves the timer stopped.
    timer->start(1);
    ASSERT_TRUE(WaitFor([&] { return Shown(window.get()) == nullptr; }));
    EXPECT_FALSE(timer->isActive());

    // A notice queued now starts the idle timer again.
    EnqueueNotice(g->notices, timer, QStringLiteral("维护通知"), QStringLiteral("<b>今晚</b>"), 3);
    ASSERT_TRUE(WaitFor([&] { return Shown(window.get()) != nullptr; }));
    EXPECT_EQ(Shown(window.get())->windowTitle(), QStringLiteral("维护通知"));
    EXPECT_EQ(timer->interval(), 3000);
}

TEST_F(ServiceWindowsTest, ReleaseNotesOpenAfterDashN) {
    // Publishes release 1.3.0 on the service with an empty JSON package, so the release-notes
    // window has notes to load. A nonzero exit code means the admin command failed, and its output
    // is printed.
    auto published = service_->Admin({"publish-release", "--version", "1.3.0", "--package", "{}",
                                      "--notes", "新增账户充值与公告窗口。"});
    ASSERT_EQ(published.exitCode, 0) << published.output;
    // The arguments follow a command line: the program path first, then -n, which asks for the
    // release notes.
    std::unique_ptr<MainWindow> window = LoggedInWindow("notes01", {"old.exe", "-n"});
    ASSERT_TRUE(testing::ShowActive(window.get()));
    ReleaseNotesWindow* notes = nullptr;
    ASSERT_TRUE(
        WaitFor([&] { return (notes = window->findChild<ReleaseNotesWindow*>()) != nullptr; }));
    EXPECT_EQ(notes->windowTitle(), QStringLiteral("发布日志"));
    EXPECT_TRUE(notes->isModal());
    // The window shows before its content. Loading() turning false means the notes arrived, and
    // the text then holds both the published note and the "Kelvari 1.3.0" heading.
    ASSERT_TRUE(WaitFor([&] { return !notes->Loading(); }));
    const QString text = notes->View()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("新增账户充值与公告窗口。"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Kelvari 1.3.0")));

    // Without -n nothing opens.
    std::unique_ptr<MainWindow> plain = LoggedInWindow("notes02");
    ASSERT_TRUE(testing::ShowActive(plain.get()));
    // Nothing can be waited for when nothing should open, so a fixed 100 ms pause gives a window
    // the chance to appear before the check.
    QTest::qWait(100);
    EXPECT_EQ(plain->findChild<ReleaseNotesWindow*>(), nullptr);
}

// The screen rect is the full 1920×1080 in every case, and only the work area changes. With the
// bar at the top, the notice's y is the work area's top, 40. With the bar on the left, its x is
// the work area's left, 60.
TEST(NoticeWindowTest, PlacedAgainstTheTaskBar) {
    const QRect screen(0, 0, 1920, 1080);
    const QSize size(kNoticeWidth, kNoticeHeight);
    struct Case {
        QRect workArea;
        QPoint expected;
    } cases[] = {
        {QRect(0, 0, 1920, 1040), QPoint(1578, 853)},  // task bar at the bottom
        {QRect(0, 40, 1920, 1040), QPoint(1578, 40)},  // at the top
        {QRect(60, 0, 1860, 1080), QPoint(60, 893)},   // on the left
        {QRect(0, 0, 1860, 1080), QPoint(1598, 893)},  // on the right
    };
    for (const Case& c : cases)
        EXPECT_EQ(NoticePosition(c.workArea, screen, size), c.expected) << c.workArea.x();
}

TEST(NoticeWindowTest, PageFillsTheTemplateAndRefusesRemoteContent) {
    // The title lands in the h1 with class "message". The page's own <title> keeps its literal
    // "{title}" text, as the third check shows.
    const QString page = NoticePage(QStringLiteral("标题"), QStringLiteral("<i>{message}</i>"));
    EXPECT_TRUE(page.contains(QStringLiteral("<h1 class=\"message\">标题</h1>")));
    // The description goes in after the message: its own placeholder text stays.
    EXPECT_TRUE(page.contains(QStringLiteral("<i>{message}</i>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<title>{title}</title>")));

    HtmlView view;
    view.resize(258, 157);
    // The body mixes an http image, a file image and a script. The view must load neither image
    // and must neither run nor show the script, yet it keeps the plain text 正文.
    view.setHtml(NoticePage(QStringLiteral("m"),
                            QStringLiteral("<img src=\"http://127.0.0.1:9/track.png\">"
                                           "<img src=\"file:///etc/passwd\">"
                                           "<script>document.write('ran')</script>正文")));
    view.show();
    view.document()->size();  // laid out: the pictures are asked for
    QTest::qWait(10);
    // At least one refusal per image; GE allows a picture to be asked for more than once.
    EXPECT_GE(view.RefusedResources(), 2);
    EXPECT_FALSE(view.toPlainText().contains(QStringLiteral("document.write")));
    EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("正文")));
}

// ParseMessengerContacts splits the qq text at commas and keeps at most three entries. Each entry
// is split at a colon into a tip, with a space added, and a number; an entry without a colon gets
// an empty tip. "Support:1001" gives tip "Support " and number 1001, and "1001,1002,1003,1004"
// drops 1004.
TEST(MessengerContactsTest, QqTextGivesAtMostThreeContacts) {
    struct Case {
        const char* qq;
        std::vector<std::pair<QString, QString>> contacts;  // tip, number
    } cases[] = {
        {"", {}},
        {"10001", {{"", "10001"}}},
        {"Support:1001", {{"Support ", "1001"}}},
        {"1001,1002,1003,1004", {{"", "1001"}, {"", "1002"}, {"", "1003"}}},
        {"客服小星:10001,售后:10002", {{"客服小星 ", "10001"}, {"售后 ", "10002"}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<QString, QString>> got;
        for (const MessengerContact& m : ParseMessengerContacts(c.qq))
            got.emplace_back(m.tip, m.number);
        EXPECT_EQ(got, c.contacts) << c.qq;
    }
}

class AboutWindowTest : public ::testing::Test {
protected:
    // The chat address comes from KELVARI_CHAT_URL, set for each test and removed afterwards so
    // later tests do not see it.
    void SetUp() override { qputenv("KELVARI_CHAT_URL", "chat.example.test"); }
    void TearDown() override { qunsetenv("KELVARI_CHAT_URL"); }
    // Stores the agent in the globals' agent holder before the window is built, since the
    // AboutWindow is handed that holder and shows its name, web address and qq.
    std::unique_ptr<AboutWindow> Open(const std::string& qq, const std::string& web) {
        api::AgentInfo agent;
        agent.name = "星河";
        agent.webAddress = web;
        agent.qq = qq;
        g->agent.Set(agent);
        auto window = std::make_unique<AboutWindow>(g->agent);
        window->show();
        return window;
    }

    testing::Globals g;
    std::vector<QUrl> opened;
    // For the fixture's lifetime, every URL the code opens is recorded in opened and reported as
    // opened, so no browser starts.
    ScopedUrlOpener opener{[this](const QUrl& url) {
        opened.push_back(url);
        return true;
    }};
};

TEST_F(AboutWindowTest, ZeroOneAndThreeContactButtons) {
    {
        auto window = Open("", "https://www.example.com/kelvari");
        EXPECT_EQ(window->windowTitle(), QStringLiteral("关于我们"));
        EXPECT_EQ(Control<QLabel>(window.get(), "标签1")->text(), QStringLiteral("星河Kelvari"));
        EXPECT_EQ(Control<QLabel>(window.get(), "标签3")->text(), QStringLiteral("1.3.0"));
        EXPECT_TRUE(window->ContactButtons().empty());
        // 标签5 is hidden when there is no contact button and shown when there is at least one.
        EXPECT_TRUE(Control<QLabel>(window.get(), "标签5")->isHidden());
    }
    {
        auto window = Open("Support:1001", "");
        ASSERT_EQ(window->ContactButtons().size(), 1u);
        QPushButton* button = window->ContactButtons().front();
        EXPECT_EQ(button->objectName(), QStringLiteral("图形按钮1"));
        EXPECT_EQ(button->toolTip(), QStringLiteral("Support "));
        EXPECT_FALSE(Control<QLabel>(window.get(), "标签5")->isHidden());
        button->click();
        ASSERT_EQ(opened.size(), 1u);
        // KELVARI_CHAT_URL has no scheme here, so the address gets http. The path msgrd follows,
        // with the number as uin, then the fixed site and menu items.
        EXPECT_EQ(opened.back().toString(),
                  QStringLiteral("http://chat.example.test/msgrd?v=3&uin=1001&site=qq&menu=yes"));
    }
    {
        auto window = Open("1001,1002,1003,1004", "");
        const std::vector<QPushButton*>& buttons = window->ContactButtons();
        ASSERT_EQ(buttons.size(), 3u);
        // The buttons sit on one row, each starting 8 pixels past the previous button's right
        // edge.
        for (std::size_t i = 1; i < buttons.size(); ++i) {
            EXPECT_EQ(buttons[i]->y(), buttons[0]->y());
            EXPECT_EQ(buttons[i]->x(), buttons[i - 1]->x() + buttons[i - 1]->width() + 8);
        }
        // The third button opens the third number; matching "uin=1003&" with the trailing & keeps
        // a longer number from passing.
        buttons[2]->click();
        EXPECT_TRUE(opened.back().toString().contains(QStringLiteral("uin=1003&")));
    }
}

TEST_F(AboutWindowTest, WebAddressLinkOpensOnlyWebAddresses) {
    // Only the https address opens. The empty, file: and javascript: addresses are shown as the
    // link text, but a click opens nothing.
    struct Case {
        const char* web;
        bool opens;
    } cases[] = {{"https://www.example.com/kelvari", true},
                 {"", false},
                 {"file:///etc/passwd", false},
                 {"javascript:alert(1)", false}};
    for (const Case& c : cases) {
        opened.clear();
        auto window = Open("", c.web);
        auto* link = Control<QPushButton>(window.get(), "超级按钮1");
        // The link shows the raw address in every case, so the cases differ only in whether the
        // click opens it.
        EXPECT_EQ(link->text(), QString::fromUtf8(c.web));
        link->click();
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.web;
    }
}

TEST(MessengerContactsTest, ChatNumberCannotAddToTheAddress) {
    qputenv("KELVARI_CHAT_URL", "https://chat.example.test/");
    // The number carries &, = and #. The built URL must keep the configured host and scheme, have
    // no fragment and still end with the fixed site and menu items, so the number adds no query
    // item or fragment of its own.
    const QUrl url = MessengerChatUrl(QStringLiteral("1001&site=evil#x"));
    qunsetenv("KELVARI_CHAT_URL");
    EXPECT_EQ(url.host(), QStringLiteral("chat.example.test"));
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_FALSE(url.hasFragment());
    EXPECT_TRUE(url.query().endsWith(QStringLiteral("&site=qq&menu=yes")));
}

}  // namespace
}  // namespace kelvari::desktop
