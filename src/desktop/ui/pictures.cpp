/*
 * Draws the program's small pictures with QPainter, each on a freshly cleared transparent canvas,
 * and loads icons from picture bytes. The program icon's shapes are kept as fractions of a unit
 * square in icon_shape, so the raster images and the SVG text are drawn from the same numbers. The
 * side-bar icons come from one private glyph painter that switches on the page number. The window
 * icon bundles several raster sizes of the program icon.
 */
#include "desktop/ui/pictures.h"

#include <QPainter>
#include <QPainterPath>

#include "desktop/ui/skin.h"

namespace kelvari::desktop {
namespace {

// A QPixmap starts with undefined pixels, so it is filled with transparency before anything is
// painted on it.
QPixmap Canvas(int w, int h) {
    QPixmap pixmap(w, h);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Draws on a 24 x 24 canvas with a 1.8-pixel pen; when active the accent colour replaces the given
// one. Page 0 is a pin, page 1 lines on a sheet, and any other page, negative ones included, falls
// to the four blocks.
QPixmap Glyph(QColor colour, int page, bool active) {
    QPixmap pixmap = Canvas(24, 24);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(active ? colours::kAccent : colour, 1.8));
    p.setBrush(Qt::NoBrush);
    switch (page) {
        case 0: {  // a map pin
            QPainterPath pin;
            // Two cubic curves run from the tip at (12,21) up to the top at (12,4) and back down,
            // mirrored about x = 12.
            pin.moveTo(12, 21);
            pin.cubicTo(4, 13, 5, 4, 12, 4);
            pin.cubicTo(19, 4, 20, 13, 12, 21);
            p.drawPath(pin);
            p.drawEllipse(QPointF(12, 10), 2.5, 2.5);
            break;
        }
        case 1:  // a receipt with lines
            p.drawRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
            p.drawLine(QPointF(8, 8), QPointF(16, 8));
            p.drawLine(QPointF(8, 12), QPointF(16, 12));
            p.drawLine(QPointF(8, 16), QPointF(13, 16));
            break;
        default:  // four blocks
            p.drawRoundedRect(QRectF(4, 4, 7, 7), 1.5, 1.5);
            p.drawRoundedRect(QRectF(13, 4, 7, 7), 1.5, 1.5);
            p.drawRoundedRect(QRectF(4, 13, 7, 7), 1.5, 1.5);
            p.drawRoundedRect(QRectF(13, 13, 7, 7), 1.5, 1.5);
            break;
    }
    return pixmap;
}

}  // namespace

// The icon's shapes on a unit square: a rounded square in the accent colour with a white parcel
// on it and a band across the parcel. The PNG and the SVG are both drawn from these numbers.
namespace icon_shape {
constexpr double kCorner = 0.2;
constexpr double kMargin = 0.22;
// The box starts at 0.242 and is 0.538 high, so it ends at 0.78 and leaves the same 0.22 margin
// below as at the sides.
constexpr double kBoxTop = kMargin * 1.1;
constexpr double kBoxWidth = 1 - 2 * kMargin;
constexpr double kBoxHeight = 1 - 2.1 * kMargin;
constexpr double kBoxCorner = 0.06;
constexpr double kBandWidth = 0.12;
}  // namespace icon_shape

QImage ProgramIconImage(int size) {
    using namespace icon_shape;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colours::kAccent);
    // Corner radius is a fifth of the side; at size 64 that is 12.8 pixels.
    p.drawRoundedRect(QRectF(0, 0, size, size), size * kCorner, size * kCorner);
    const QRectF box(size * kMargin, size * kBoxTop, size * kBoxWidth, size * kBoxHeight);
    p.setBrush(Qt::white);
    p.drawRoundedRect(box, size * kBoxCorner, size * kBoxCorner);
    p.setBrush(colours::kAccent);
    // The band is centred on the box; the box is centred horizontally, so this is the square's
    // centre line too.
    p.drawRect(QRectF(box.center().x() - size * kBandWidth / 2, box.top(), size * kBandWidth,
                      box.height()));
    return image;
}

std::string ProgramIconSvg() {
    using namespace icon_shape;
    // At 256 the numbers are: corner 51.2, box at (56.32, 61.952) sized 143.36 x 137.728, box
    // corner 15.36, band at x 112.64 and 30.72 wide.
    constexpr double s = 256;
    const QString accent = colours::kAccent.name();
    const QString text =
        QStringLiteral(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
            "viewBox=\"0 0 256 256\">\n"
            "  <rect x=\"0\" y=\"0\" width=\"256\" height=\"256\" rx=\"%1\" fill=\"%2\"/>\n"
            "  <rect x=\"%3\" y=\"%4\" width=\"%5\" height=\"%6\" rx=\"%7\" fill=\"#ffffff\"/>\n"
            "  <rect x=\"%8\" y=\"%4\" width=\"%9\" height=\"%6\" fill=\"%2\"/>\n"
            "</svg>\n")
            .arg(s * kCorner)
            .arg(accent)
            .arg(s * kMargin)
            .arg(s * kBoxTop)
            .arg(s * kBoxWidth)
            .arg(s * kBoxHeight)
            .arg(s * kBoxCorner)
            .arg(s * (0.5 - kBandWidth / 2))
            .arg(s * kBandWidth);
    return text.toStdString();
}

QIcon DefaultWindowIcon() {
    QIcon icon;
    // Several raster sizes let QIcon choose the nearest one for each place the icon shows.
    for (int size : {16, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(ProgramIconImage(size)));
    return icon;
}

QIcon IconFromBytes(const std::string& bytes) {
    if (bytes.empty())
        return {};
    QPixmap pixmap;
    // loadFromData picks the format from the bytes themselves; a failed decode yields a null icon,
    // as empty input does.
    if (!pixmap.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                             static_cast<uint>(bytes.size()))) {
        return {};
    }
    return QIcon(pixmap);
}

QPixmap TickPicture(int size) {
    QPixmap pixmap = Canvas(size, size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(82, 196, 26));
    p.drawEllipse(QRectF(0, 0, size, size));
    // The pen is an eighth of the size; at 16 it is 2 pixels and the tick runs through
    // (4.32,8.32), (7.04,10.88) and (11.84,5.76).
    p.setPen(QPen(Qt::white, size / 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(size * 0.27, size * 0.52), QPointF(size * 0.44, size * 0.68),
                              QPointF(size * 0.74, size * 0.36)}));
    return pixmap;
}

QIcon CloseGlyph() {
    QPixmap pixmap = Canvas(16, 16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1.6));
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(12, 4), QPointF(4, 12));
    return QIcon(pixmap);
}

QIcon MinimiseGlyph() {
    QPixmap pixmap = Canvas(16, 16);
    QPainter p(&pixmap);
    p.setPen(QPen(Qt::white, 1.6));
    p.drawLine(QPointF(3.5, 8.5), QPointF(12.5, 8.5));
    return QIcon(pixmap);
}

QIcon SideButtonPicture(int page) {
    QIcon icon;
    // The grey glyph is the Normal picture and the accent glyph is the Disabled picture.
    icon.addPixmap(Glyph(QColor(89, 89, 89), page, false), QIcon::Normal);
    icon.addPixmap(Glyph(QColor(89, 89, 89), page, true), QIcon::Disabled);
    return icon;
}

QPixmap StatusDot(const QColor& colour) {
    QPixmap pixmap = Canvas(12, 12);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // An 8-pixel disc centred on the 12 x 12 canvas with 2 pixels of clear space on each side.
    p.drawEllipse(QRectF(2, 2, 8, 8));
    return pixmap;
}

}  // namespace kelvari::desktop
