/*
 * Gives a frameless window a drop shadow drawn in a second translucent tool window that sits
 * around it. SetWindowShadow attaches or refreshes it. The shadow's event filter on the owner
 * calls UpdateShadow, which places the window and calls RenderShadow. RenderShadow paints through
 * DrawShadow into an image that paintEvent copies to the screen. Black shadows of width 5 or 10
 * come from ring images generated at run time and cached in ShadowImages. Other shadows are
 * stroked as rounded rings.
 */
#include "desktop/ui/window_shadow.h"

#include <QBuffer>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string_view>

#ifdef KELVARI_HAVE_XCB
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#endif

namespace kelvari::desktop {
namespace {

// Alpha of the ring pixels of the built-in images, from the outer edge inward.
constexpr std::array<int, 5> kFivePixelRing{15, 31, 53, 79, 111};
// Alpha rises inward along each ring, so the shadow is densest next to the window.
constexpr std::array<int, 10> kTenPixelRing{11, 19, 28, 40, 53, 68, 85, 105, 122, 137};
constexpr int kBuiltInSide = 100;
constexpr int kDefaultShadowSize = 5;
constexpr int kRingCornerRadius = 4;

// The ring is as many pixels wide as there are alphas. Each pixel's depth inside the outer edge
// picks its alpha. For width 5, pixel (2,50) is 2.5 deep and gets alphas[2] = 53. Pixel (0,0) lies
// outside the rounded corner and stays clear. Pixels 5 or more deep stay transparent.
QImage RingImage(std::span<const int> alphas) {
    const int width = static_cast<int>(alphas.size());
    // The outer corners are quarter circles as wide as the ring.
    const double radius = width;
    const double side = kBuiltInSide;
    QImage image(kBuiltInSide, kBuiltInSide, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < kBuiltInSide; ++y) {
        for (int x = 0; x < kBuiltInSide; ++x) {
            const double cx = x + 0.5;
            const double cy = y + 0.5;
            // dx and dy are non-zero only within radius of a side, so both are positive only in
            // the four corner squares.
            const double dx = std::max({radius - cx, cx - (side - radius), 0.0});
            const double dy = std::max({radius - cy, cy - (side - radius), 0.0});
            // How deep the pixel centre lies inside the outer edge.
            const double depth = (dx > 0 && dy > 0) ? radius - std::hypot(dx, dy)
                                                    : std::min({cx, cy, side - cx, side - cy});
            if (depth < 0)
                continue;
            const auto ring = static_cast<int>(depth);
            if (ring < width)
                image.setPixel(x, y, qRgba(0, 0, 0, alphas[ring]));
        }
    }
    return image;
}

#ifdef KELVARI_HAVE_XCB
// A compositing manager owns the selection _NET_WM_CM_S<screen> of the screen it composes.
bool X11CompositorRuns() {
    // Off the X11 platform, or without a connection, the function reports no compositor.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    int screen = 0;
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.lastIndexOf('.');
    // Given "host:0.1" this yields screen 1. Given ":0", or a display with a dot only before the
    // colon, it stays 0.
    if (colon >= 0 && dot > colon)
        screen = std::atoi(display.constData() + dot + 1);
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.constData()),
        nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    // xcb replies are allocated with malloc and are released by the caller with free.
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!owner)
        return false;
    const bool owned = owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}
#endif

}  // namespace

QByteArray BuiltInShadowPng(int ringWidth) {
    QImage image;
    if (ringWidth == 5)
        image = RingImage(kFivePixelRing);
    else if (ringWidth == 10)
        image = RingImage(kTenPixelRing);
    else
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    // The image is encoded as PNG into the byte array through an in-memory buffer.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

const QImage* ShadowImages::Image(int ringWidth) {
    ImageHolder* holder = ringWidth == 5 ? &fivePixel_ : ringWidth == 10 ? &tenPixel_ : nullptr;
    if (!holder)
        return nullptr;
    // Each image is generated and loaded once on first request; if loading leaves it null, the
    // call returns null and the next call tries again.
    if (!holder->Image()) {
        const QByteArray png = BuiltInShadowPng(ringWidth);
        holder->LoadFromBytes(std::string_view(png.constData(), png.size()));
    }
    return holder->Image();
}

// Qt::Tool makes it a separate top-level window, while the owner as parent makes it a child
// object. That lets ShadowOf find it and lets it be destroyed with the owner.
ShadowWindow::ShadowWindow(QWidget* owner, ShadowImages& images)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                         Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      owner_(owner),
      images_(images) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // From here on, the owner's geometry and visibility events reach eventFilter below.
    owner->installEventFilter(this);
}

void ShadowWindow::SetShadow(WindowsColour colour, int size) {
    colour_ = colour;
    size_ = size;
}

void ShadowWindow::SetPicture(QImage picture) {
    picture_ = std::move(picture);
    update();
}

bool ShadowWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == owner_) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::WindowStateChange:
                UpdateShadow(owner_);
                break;
            case QEvent::Show:
                // Show and Hide pass their own meaning as `visible` instead of reading the owner's
                // state.
                UpdateShadow(owner_, true);
                break;
            case QEvent::Hide:
                UpdateShadow(owner_, false);
                break;
            default:
                break;
        }
    }
    // The filter only watches; every event still goes on to the owner.
    return QWidget::eventFilter(watched, event);
}

void ShadowWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Source mode copies the picture's alpha as it is, instead of blending it over what was
    // painted before.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, picture_);
}

ShadowWindow* ShadowOf(const QWidget* owner) {
    return owner ? owner->findChild<ShadowWindow*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

bool SetWindowShadow(QWidget* window, ShadowImages& images, WindowsColour colour,
                     std::optional<int> size) {
    if (!window || !window->isWindow())
        return false;
    // A size below 1 deletes the shadow window, and the event filter goes with it.
    if (size && *size < 1) {
        // The owner's events no longer reach any shadow: the filter goes with the window.
        delete ShadowOf(window);
        return false;
    }
    ShadowWindow* shadow = ShadowOf(window);
    if (!shadow)
        shadow = new ShadowWindow(window, images);
    // Changing colour or size does not repaint by itself; the UpdateShadow call that follows
    // renders the new picture.
    shadow->SetShadow(colour, size.value_or(kDefaultShadowSize));
    UpdateShadow(window);
    return true;
}

void UpdateShadow(QWidget* owner, std::optional<bool> visible) {
    ShadowWindow* shadow = ShadowOf(owner);
    if (!shadow)
        return;
    // A maximised or minimised owner also hides the shadow, because there is no edge to shade.
    if (!visible.value_or(owner->isVisible()) || owner->isMaximized() || owner->isMinimized()) {
        shadow->hide();
        return;
    }
    const QRect frame = owner->frameGeometry();
    if (frame.width() <= 0 || frame.height() <= 0)
        return;
    const int s = shadow->Size();
    // The frame is grown by the shadow size on every side: a 400 x 300 frame at (100,100) with
    // size 5 gives 410 x 310 at (95,95).
    const QRect place = frame.adjusted(-s, -s, s, s);
    shadow->setGeometry(place);
    RenderShadow(*shadow, place.size());
    if (shadow->isHidden())
        shadow->show();
}

void RenderShadow(ShadowWindow& shadow, std::optional<QSize> size) {
    const QSize s = size.value_or(shadow.size());
    if (s.width() <= 0 || s.height() <= 0)
        return;
    QImage picture(s, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    DrawShadow(picture, shadow.Colour(), shadow.Size(), shadow.Images());
    shadow.SetPicture(std::move(picture));
}

void DrawShadow(QImage& picture, WindowsColour colour, int size, ShadowImages& images) {
    const int w = picture.width();
    const int h = picture.height();
    QPainter painter(&picture);
    // Only black at 5 or 10 uses the built-in ring, stretched nine-slice over the whole picture.
    // If the image is missing, nothing is drawn.
    if (colour == kShadowBlack && (size == 5 || size == 10)) {
        if (const QImage* ring = images.Image(size))
            DrawNineSlice(painter, *ring, 0, 0, w, h);
        return;
    }
    if (size < 1)
        return;
    // Alpha rises by step per ring. Size 6 gives step 16, so alphas run 16 to 96 outermost to
    // innermost. Size 20 gives step 7, so 7 to 140. The min with 255 keeps the cast in range.
    const int step = (size <= 8 ? 100 : 150) / size;
    // The owner's own area stays clear.
    painter.setClipRegion(
        QRegion(0, 0, w, h).subtracted(QRegion(size, size, w - 2 * size, h - 2 * size)));
    painter.setRenderHint(QPainter::Antialiasing);
    // Through the pixel centres: a one-pixel line at x covers column x alone.
    painter.translate(0.5, 0.5);
    for (int i = 1; i <= size; ++i) {
        const auto alpha = static_cast<std::uint8_t>(std::min(step * i, 255));
        painter.setPen(QPen(QColor::fromRgba(ColorToArgb(colour, alpha)), 1));
        painter.setBrush(Qt::NoBrush);
        // Ring i lies i-1 pixels in from each edge and encloses w-2i+1 by h-2i+1; after the
        // half-pixel shift it covers exactly that row and column band.
        painter.drawPath(
            RoundedRectPath(i - 1, i - 1, w - 2 * i + 1, h - 2 * i + 1, kRingCornerRadius));
    }
}

bool PlatformShowsTranslucentWindows() {
    const QString platform = QGuiApplication::platformName();
    // On X11 the answer depends on a running compositor, and without XCB support it is always
    // false.
    if (platform == QStringLiteral("xcb")) {
#ifdef KELVARI_HAVE_XCB
        return X11CompositorRuns();
#else
        return false;
#endif
    }
    // Platforms other than X11, Wayland, Windows and macOS, such as offscreen, count as not
    // translucent.
    return platform.startsWith(QStringLiteral("wayland")) ||
           platform == QStringLiteral("windows") || platform == QStringLiteral("cocoa");
}

}  // namespace kelvari::desktop
