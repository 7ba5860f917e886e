// desktop_shadow_screenshot: the login window with its drop shadow over a plain background, as a
// PNG for the README. Under a compositing X server the screen itself is photographed, so the
// picture shows what the compositor made of the shadow window; without one (or with --compose)
// the shadow picture and the window are laid onto the background here, as a compositor would.
// No service is needed: the window is only shown.
//
//   Xvfb :7 -screen 0 1280x800x24 & xcompmgr -d :7 &
//   DISPLAY=:7 desktop_shadow_screenshot docs/login-window-shadow.png

#include <QApplication>
#include <QEventLoop>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "core/startup/app_globals.h"
#include "desktop/account/login_window.h"
#include "desktop/app/file_chooser.h"
#include "desktop/app/job_runner.h"
#include "desktop/app/prompts.h"
#include "desktop/shell/desktop_services.h"
#include "desktop/ui/skin.h"
#include "desktop/ui/window_shadow.h"

using namespace kelvari;

namespace {

constexpr int kMargin = 40;
const QColor kBackground(0xE6, 0xE9, 0xEE);

void Pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class PrintedPrompts : public desktop::Prompts {
public:
    void Show(QWidget*, desktop::PromptKind kind, const QString& text) override {
        std::printf("message %s%s\n", qPrintable(Title(kind)), qPrintable(text));
    }
    bool Ask(QWidget*, const QString&) override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: desktop_shadow_screenshot <file.png> [--compose]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const bool compose = (argc > 2 && std::strcmp(argv[2], "--compose") == 0) ||
                         !desktop::PlatformShowsTranslucentWindows();
    desktop::InitialiseDesktopResources();
    desktop::ApplySkin(application);

    startup::AppGlobals globals;
    PrintedPrompts prompts;
    desktop::DialogFileChooser files;
    desktop::JobRunner jobs;
    desktop::ShadowImages images;
    desktop::DesktopServices services{globals, prompts, files, jobs};
    desktop::RememberedLoginStore remembered(globals.config, globals.credentials);

    // A plain window under the login window stands for the desktop.
    QWidget background(nullptr, Qt::Window | Qt::FramelessWindowHint);
    background.setAutoFillBackground(true);
    QPalette palette = background.palette();
    palette.setColor(QPalette::Window, kBackground);
    background.setPalette(palette);

    desktop::LoginWindow login(desktop::AccountServicesOf(services), remembered,
                               globals.skinLibrary, &images);
    const QRect place(QPoint(200, 150), login.size());
    const QRect shot = place.adjusted(-kMargin, -kMargin, kMargin, kMargin);
    background.setGeometry(shot.adjusted(-20, -20, 20, 20));
    background.show();
    Pause(300);
    login.move(place.topLeft());
    login.show();
    login.raise();
    login.activateWindow();
    Pause(800);

    QImage picture;
    if (!compose) {
        if (!desktop::ShadowOf(&login)) {
            std::fprintf(stderr, "a compositor runs but the login window has no shadow\n");
            return 1;
        }
        picture = login.screen()
                      ->grabWindow(0, shot.x(), shot.y(), shot.width(), shot.height())
                      .toImage();
        // The shadow must not take the focus from the window it belongs to.
        std::printf("photographed the composed screen; the login window %s the active one\n",
                    login.isActiveWindow() ? "is" : "is not");
    } else {
        // The same pixels a compositor would show: the shadow window's picture over the
        // background, the window over that.
        desktop::SetWindowShadow(&login, images, desktop::kShadowBlack, 5);
        desktop::ShadowWindow* attached = desktop::ShadowOf(&login);
        picture = QImage(shot.size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(kBackground);
        QPainter painter(&picture);
        painter.drawImage(attached->geometry().topLeft() - shot.topLeft(), attached->Picture());
        painter.drawPixmap(place.topLeft() - shot.topLeft(), login.grab());
        std::printf("composed the shadow and the window\n");
    }
    const bool saved = picture.save(path, "PNG");
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    jobs.ShutDown(desktop::JobRunner::kShutDownBound);
    return saved ? 0 : 1;
}
