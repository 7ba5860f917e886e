#pragma once
// The soft drop shadow of a frameless window: a separate translucent window, click-through and
// never focused, that lies around its owner and follows the owner's moves, resizes, show and
// hide. It stays hidden while the owner is hidden, minimised or maximised. Black shadows of 5 and
// 10 pixels come from built-in ring images drawn nine-slice; other colours and sizes are drawn
// as rings whose alpha grows towards the window.

#include <QByteArray>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "desktop/ui/drawing.h"

namespace kelvari::desktop {

// A Windows colour value, 0x00BBGGRR.
using WindowsColour = std::uint32_t;
inline constexpr WindowsColour kShadowBlack = 0x000000;

// The built-in ring image of width 5 or 10 as PNG bytes: 100 x 100, black, transparent inside
// the ring, rounded outer corners; empty for other widths.
QByteArray BuiltInShadowPng(int ringWidth);

// The two built-in shadow images, each loaded on first use and kept while the holder lives. The
// program keeps one of these for its whole run.
class ShadowImages {
public:
    // Null for widths without a built-in image.
    const QImage* Image(int ringWidth);

private:
    ImageHolder fivePixel_;
    ImageHolder tenPixel_;
};

// The companion window that shows the shadow of its owner (a child object of the owner, so it
// goes with it).
class ShadowWindow : public QWidget {
    Q_OBJECT
public:
    ShadowWindow(QWidget* owner, ShadowImages& images);

    QWidget* Owner() const { return owner_; }
    WindowsColour Colour() const { return colour_; }
    int Size() const { return size_; }
    void SetShadow(WindowsColour colour, int size);
    ShadowImages& Images() const { return images_; }

    // What the window shows, as last rendered.
    const QImage& Picture() const { return picture_; }
    void SetPicture(QImage picture);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* owner_;
    ShadowImages& images_;
    WindowsColour colour_ = kShadowBlack;
    int size_ = 5;
    QImage picture_;
};

// Attaches the shadow to `window` or refreshes its colour and size (5 when not given), and
// returns true. A size of 0 or less removes the shadow and returns false; no window: false.
bool SetWindowShadow(QWidget* window, ShadowImages& images, WindowsColour colour,
                     std::optional<int> size = std::nullopt);

// The shadow window of `owner`, null when it has none.
ShadowWindow* ShadowOf(const QWidget* owner);

// Shows or hides the owner's shadow and puts it around the owner: `visible` when given, else
// the owner's own visibility.
void UpdateShadow(QWidget* owner, std::optional<bool> visible = std::nullopt);

// Paints the shadow picture of the given size (the shadow window's size when not given) and
// hands it to the shadow window.
void RenderShadow(ShadowWindow& shadow, std::optional<QSize> size = std::nullopt);

// Draws the shadow of the given colour and size onto `picture` (which starts transparent).
void DrawShadow(QImage& picture, WindowsColour colour, int size, ShadowImages& images);

// Whether windows with per-pixel alpha show as such: false on the offscreen platform and on an
// X display without a compositing manager, where a shadow window would be an opaque block.
bool PlatformShowsTranslucentWindows();

}  // namespace kelvari::desktop
