#pragma once
// Where windows go: every window lies within the available area of its screen (the screen less
// its panels), and the main window comes back at the size, place and maximised state its
// account left it at, kept in Config.ini:
//   [main_window]
//   zhang01.geometry=120,80,1000,680
//   zhang01.maximized=false

#include <QObject>
#include <QRect>
#include <optional>
#include <string>

class QWidget;

namespace kelvari::app {
class ConfigStore;
}

namespace kelvari::desktop {

// The rectangle moved (and, when it is larger, shrunk) so that it lies within the area. An
// empty area leaves it as it is.
QRect FitIntoArea(const QRect& window, const QRect& area);

// Moves a top-level window, decoration included, into the available area of the screen it is
// on (the screen under its centre; the primary screen when none is), shrinking it if needed.
void KeepOnScreen(QWidget* window);

// Installed on the application: each window (dialogs, message boxes, notices, the main window)
// is kept on screen once it is shown and framed; menus and tool tips are left alone.
class OnScreenKeeper : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

struct WindowGeometry {
    QRect normal;  // the frame's place and size when not maximised
    bool maximized = false;
};

// The account's remembered geometry; none when nothing usable was kept.
std::optional<WindowGeometry> ReadWindowGeometry(const app::ConfigStore& config,
                                                 const std::string& account);
void WriteWindowGeometry(app::ConfigStore& config, const std::string& account,
                         const WindowGeometry& geometry);

}  // namespace kelvari::desktop
