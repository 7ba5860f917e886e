/*
 * Keeps windows inside their screen's available area, and stores the main window's geometry for
 * each account in the config's main_window section. FitIntoArea does the arithmetic, and
 * KeepOnScreen applies it to a window's frame. OnScreenKeeper calls KeepOnScreen one event-loop
 * turn after a top-level window is shown. Geometry is written as "x,y,w,h" under an escaped
 * account key, with a separate maximised flag. It is read back only when all four numbers parse
 * and the size is positive.
 */
#include "desktop/app/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "core/app/config_store.h"

namespace kelvari::desktop {
namespace {

constexpr std::string_view kSection = "main_window";

// An account name may hold any character; in a key "=", "%", brackets and line breaks would
// break the line it is written on.
std::string KeyOf(const std::string& account, std::string_view suffix) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string key;
    for (unsigned char c : account) {
        // Each such byte becomes "%" followed by two upper-case hex digits, so "a=b" gives
        // "a%3Db". "%" itself is escaped so that an escaped name cannot match a plain one.
        if (c == '=' || c == '%' || c == '[' || c == ']' || c < 0x20) {
            key += '%';
            key += kHex[c >> 4];
            key += kHex[c & 15];
        } else {
            key += char(c);
        }
    }
    key += suffix;
    return key;
}

}  // namespace

QRect FitIntoArea(const QRect& window, const QRect& area) {
    if (area.isEmpty())
        return window;
    // The size is capped first so that the clamp ranges below are never inverted. For example, a
    // window at x=900 with width 300 in an area 0..999 clamps its left to [0, 999-300+1=700], so
    // it moves to 700.
    QRect fitted(window.topLeft(), QSize(std::min(window.width(), area.width()),
                                         std::min(window.height(), area.height())));
    fitted.moveLeft(std::clamp(fitted.left(), area.left(), area.right() - fitted.width() + 1));
    fitted.moveTop(std::clamp(fitted.top(), area.top(), area.bottom() - fitted.height() + 1));
    return fitted;
}

void KeepOnScreen(QWidget* window) {
    const QRect frame = window->frameGeometry();
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect fitted = FitIntoArea(frame, screen->availableGeometry());
    if (fitted.size() != frame.size()) {
        // Frame size less client size is the decoration. Taking it off gives a client size whose
        // frame matches the fitted size, never below the window's minimum size.
        const QSize decoration = frame.size() - window->size();
        window->resize((fitted.size() - decoration).expandedTo(window->minimumSize()));
    }
    if (fitted.topLeft() != frame.topLeft())
        window->move(fitted.topLeft());
}

bool OnScreenKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    const Qt::WindowType type = widget->windowType();
    if (!widget->isWindow() ||
        (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool && type != Qt::Sheet))
        return false;
    // Once the window manager has framed it, the frame is known.
    QTimer::singleShot(0, widget, [window = QPointer<QWidget>(widget)] {
        // The QPointer turns the deferred call into nothing if the window is deleted first.
        // Maximised, full-screen and minimised windows are left as they are.
        if (window && window->isVisible() &&
            !(window->windowState() &
              (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
            KeepOnScreen(window);
    });
    // Returning false lets the Show event reach the window unchanged.
    return false;
}

std::optional<WindowGeometry> ReadWindowGeometry(const app::ConfigStore& config,
                                                 const std::string& account) {
    app::TextMap section;
    // An empty account has no key, and a missing section gives none.
    if (account.empty() || !config.GetSection(kSection, section))
        return std::nullopt;
    const QStringList numbers =
        QString::fromStdString(section.GetText(KeyOf(account, ".geometry"))).split(u',');
    if (numbers.size() != 4)
        return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = numbers[i].trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    // A zero or negative width or height makes the whole entry unusable. A negative position is
    // accepted.
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return WindowGeometry{QRect(values[0], values[1], values[2], values[3]),
                          section.GetBoolean(KeyOf(account, ".maximized"))};
}

void WriteWindowGeometry(app::ConfigStore& config, const std::string& account,
                         const WindowGeometry& geometry) {
    // Nothing is written for an empty account or an empty rectangle, so the last usable geometry
    // stays.
    if (account.empty() || geometry.normal.isEmpty())
        return;
    app::TextMap section;
    // The section is read first so that other accounts' entries survive SetSection. Its result is
    // ignored: a missing section starts from the empty map.
    config.GetSection(kSection, section);
    const QRect& r = geometry.normal;
    section.SetText(KeyOf(account, ".geometry"), QStringLiteral("%1,%2,%3,%4")
                                                     .arg(r.x())
                                                     .arg(r.y())
                                                     .arg(r.width())
                                                     .arg(r.height())
                                                     .toStdString());
    section.SetBoolean(KeyOf(account, ".maximized"), geometry.maximized);
    config.SetSection(kSection, section);
}

}  // namespace kelvari::desktop
