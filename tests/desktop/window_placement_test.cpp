#include "desktop/app/window_placement.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>

#include "core/app/config_store.h"
#include "desktop/app/qt_translations.h"
#include "desktop/shell/main_window.h"
#include "desktop_testing.h"

namespace kelvari::desktop {
namespace {

TEST(WindowPlacement, FitIntoAreaMovesInAndShrinks) {
    const QRect area(0, 30, 1920, 1050);  // a panel across the top
    struct Case {
        QRect window;
        QRect fitted;
    };
    const Case cases[] = {
        {{100, 100, 800, 600}, {100, 100, 800, 600}},     // inside: unchanged
        {{1500, 900, 800, 600}, {1120, 480, 800, 600}},   // past the bottom right
        {{-300, 0, 800, 600}, {0, 30, 800, 600}},         // left of it, under the panel
        {{50, 50, 2500, 1400}, {0, 30, 1920, 1050}},      // larger: the whole area
        {{5000, -4000, 262, 182}, {1658, 30, 262, 182}},  // a screen that is gone
        {{0, 30, 1920, 1050}, {0, 30, 1920, 1050}},       // exactly the area
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitIntoArea(c.window, area), c.fitted) << c.window.x() << "," << c.window.y();
    // On a second screen to the left the same holds within its own area.
    EXPECT_EQ(FitIntoArea({-100, 700, 400, 300}, {-1280, 0, 1280, 1024}),
              QRect(-400, 700, 400, 300));
    EXPECT_EQ(FitIntoArea({10, 10, 400, 300}, QRect()), QRect(10, 10, 400, 300));
}

TEST(WindowPlacement, AShownWindowIsBroughtOntoItsScreen) {
    OnScreenKeeper keeper;
    qApp->installEventFilter(&keeper);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.setWindowTitle(QStringLiteral("提示："));
    window.resize(300, 200);
    window.move(area.right() + 500, area.bottom() + 400);  // where a removed screen was
    window.show();
    EXPECT_TRUE(testing::WaitFor([&] { return area.contains(window.frameGeometry()); }))
        << window.frameGeometry().x() << "," << window.frameGeometry().y();
    EXPECT_EQ(window.size(), QSize(300, 200));
}

TEST(WindowPlacement, GeometryIsKeptPerAccountWhateverTheName) {
    testing::Globals g;
    app::ConfigStore& config = g->config;
    // Names with the characters a Config.ini line gives meaning to.
    const std::string names[] = {"zhang01", "a=b[c]%d", "张三丰001"};
    int i = 0;
    for (const std::string& name : names) {
        WriteWindowGeometry(config, name, {QRect(10 * i, 20 * i, 1000 + i, 700 + i), i == 1});
        ++i;
    }
    ASSERT_TRUE(config.Save());
    app::ConfigStore reread;
    ASSERT_TRUE(reread.Open(g.ConfigPath()));
    i = 0;
    for (const std::string& name : names) {
        const std::optional<WindowGeometry> kept = ReadWindowGeometry(reread, name);
        ASSERT_TRUE(kept) << name;
        EXPECT_EQ(kept->normal, QRect(10 * i, 20 * i, 1000 + i, 700 + i)) << name;
        EXPECT_EQ(kept->maximized, i == 1) << name;
        ++i;
    }
    EXPECT_FALSE(ReadWindowGeometry(reread, "nobody01"));
    EXPECT_FALSE(ReadWindowGeometry(reread, ""));

    // A hand-edited value that is no rectangle is ignored.
    for (const char* value : {"1,2,3", "a,b,c,d", "10,10,0,500", ""}) {
        app::TextMap section;
        section.SetText("zhang01.geometry", value);
        config.SetSection("main_window", section);
        EXPECT_FALSE(ReadWindowGeometry(config, "zhang01")) << value;
    }
}

class MainWindowGeometryTest : public ::testing::Test {
protected:
    std::unique_ptr<MainWindow> NewWindow(const std::string& account) {
        g->api.SetAccount({.userName = account, .balance = 0, .priceTier = 1});
        MainWindowOptions options;
        options.trayAvailable = [] { return false; };
        return std::make_unique<MainWindow>(g.services, options);
    }
    testing::Globals g;
};

TEST_F(MainWindowGeometryTest, TheAccountGetsItsWindowBackOnItsScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    auto window = NewWindow("zhang01");
    ASSERT_TRUE(testing::ShowActive(window.get()));
    window->setGeometry(area.x() + 11, area.y() + 13, 990, 640);
    const QRect normal = window->normalGeometry();
    window->showMaximized();
    window.reset();  // closing the session keeps it, in the file at once
    app::ConfigStore saved;
    ASSERT_TRUE(saved.Open(g.ConfigPath()));
    const std::optional<WindowGeometry> kept = ReadWindowGeometry(saved, "zhang01");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->normal, normal);
    EXPECT_TRUE(kept->maximized);

    auto again = NewWindow("zhang01");
    EXPECT_TRUE(again->windowState() & Qt::WindowMaximized);
    // Where it was, unless this screen is too small for it.
    EXPECT_EQ(again->normalGeometry().topLeft(), FitIntoArea(normal, area).topLeft());
    auto other = NewWindow("lisi0001");
    EXPECT_FALSE(other->windowState() & Qt::WindowMaximized);

    // Left on a screen that is no longer there, it comes back within this one.
    WriteWindowGeometry(g->config, "wang0001", {QRect(area.right() + 3000, 4000, 990, 640), false});
    auto moved = NewWindow("wang0001");
    EXPECT_TRUE(area.contains(moved->geometry().topLeft())) << moved->geometry().x();
}

TEST(QtTranslationsTest, StandardButtonsReadChinese) {
    const QtTranslations translations;
    ASSERT_TRUE(translations.Loaded()) << "qt6-translations-l10n is missing";
    QMessageBox box(QMessageBox::Question, QStringLiteral("提示："), QStringLiteral("退出？"),
                    QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    // Without the access key, which Chinese texts add in brackets: "是(&Y)".
    auto text = [&](QMessageBox::StandardButton b) {
        return box.button(b)->text().remove(QRegularExpression(QStringLiteral(R"(\(&.\)$)")));
    };
    EXPECT_EQ(text(QMessageBox::Ok), QStringLiteral("确定"));
    EXPECT_EQ(text(QMessageBox::Cancel), QStringLiteral("取消"));
    EXPECT_EQ(text(QMessageBox::Yes), QStringLiteral("是"));
    EXPECT_EQ(text(QMessageBox::No), QStringLiteral("否"));
}

}  // namespace
}  // namespace kelvari::desktop
