#include "desktop/ui/pictures.h"

#include <QPainter>
#include <QPainterPath>

#include "desktop/ui/skin.h"

namespace kelvari::desktop {
namespace {

QPixmap Canvas(int w, int h) {
    QPixmap pixmap(w, h);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPixmap Glyph(QColor colour, int page, bool active) {
    QPixmap pixmap = Canvas(24, 24);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(active ? colours::kAccent : colour, 1.8));
    p.setBrush(Qt::NoBrush);
    switch (page) {
        case 0: {  // a map pin
            QPainterPath pin;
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

QIcon DefaultWindowIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        QPixmap pixmap = Canvas(size, size);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colours::kAccent);
        p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.2, size * 0.2);
        // A parcel: a white box with a band across it.
        const qreal m = size * 0.22;
        QRectF box(m, m * 1.1, size - 2 * m, size - 2.1 * m);
        p.setBrush(Qt::white);
        p.drawRoundedRect(box, size * 0.06, size * 0.06);
        p.setBrush(colours::kAccent);
        p.drawRect(QRectF(box.center().x() - size * 0.06, box.top(), size * 0.12, box.height()));
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon IconFromBytes(const std::string& bytes) {
    if (bytes.empty())
        return {};
    QPixmap pixmap;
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
    p.drawEllipse(QRectF(2, 2, 8, 8));
    return pixmap;
}

}  // namespace kelvari::desktop
