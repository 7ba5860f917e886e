/*
 * ImageHolder decodes an image file from memory and learns its size lazily, on the first Width,
 * Height or Measure call. A zero width_ while an image is held means the size has not been
 * measured yet. NineSliceParts turns a slice into the source and target rectangles of nine parts,
 * and DrawNineSlice draws the parts that have positive area. RoundedRectPath joins four corner
 * arcs into one closed path.
 */
#include "desktop/ui/drawing.h"

#include <QPainter>
#include <algorithm>

namespace kelvari::desktop {

void ImageHolder::Dispose() {
    image_.reset();
    width_ = 0;
    height_ = 0;
}

bool ImageHolder::LoadFromBytes(std::string_view bytes) {
    // Emptied first, so a failed load leaves the holder empty.
    Dispose();
    // No image file is shorter; nothing is read or kept for such a call.
    if (bytes.size() < 5)
        return false;
    // QImage::fromData detects the format from the content.
    QImage image = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                                    static_cast<int>(bytes.size()));
    if (image.isNull())
        return false;
    image_ = std::move(image);
    return true;
}

int ImageHolder::Width() {
    // An image with width_ 0 has not been measured yet; Measure fills both sizes.
    if (image_ && width_ == 0)
        Measure();
    return width_;
}

int ImageHolder::Height() {
    if (image_ && width_ == 0)
        Measure();
    return height_;
}

QSize ImageHolder::Measure() {
    if (image_ && width_ == 0) {
        width_ = image_->width();
        height_ = image_->height();
        // A zero-sized image is disposed, so afterwards Width and Height return 0 and Image()
        // returns null.
        if (width_ == 0 || height_ == 0)
            Dispose();
    }
    return {width_, height_};
}

SliceRect DefaultSlice(QSize image) {
    const int w = image.width();
    const int h = image.height();
    // Example: a 100 by 60 image is not over 80 both ways but is over 50 both ways, so m = 10 and
    // the slice is {10, 10, 90, 50}.
    const int m = (w > 80 && h > 80) ? 20 : (w > 50 && h > 50) ? 10 : 5;
    return {m, m, w - m, h - m};
}

std::array<NineSlicePart, 9> NineSliceParts(QSize image, int x, int y, double targetWidth,
                                            double targetHeight, std::optional<SliceRect> slice) {
    const SliceRect s = slice.value_or(DefaultSlice(image));
    const double l = s.left;
    const double t = s.top;
    // r and b are frame widths on the right and bottom, not coordinates.
    const double r = image.width() - s.right;
    const double b = image.height() - s.bottom;
    const double sourceMiddleW = s.right - s.left;
    const double sourceMiddleH = s.bottom - s.top;
    // Example: the 100 by 60 image with slice {10, 10, 90, 50} onto 200 by 120 gives targetMiddleW
    // = 180 and targetMiddleH = 100, so the centre source (10, 10, 80, 40) lands on (x + 10, y +
    // 10, 180, 100).
    const double targetMiddleW = targetWidth - l - r;
    const double targetMiddleH = targetHeight - t - b;

    // Columns and rows of the source and of the target: position and size of each third.
    const std::array<double, 3> sx{0, l, double(s.right)};
    const std::array<double, 3> sw{l, sourceMiddleW, r};
    const std::array<double, 3> sy{0, t, double(s.bottom)};
    const std::array<double, 3> sh{t, sourceMiddleH, b};
    const std::array<double, 3> tx{double(x), x + l, x + l + targetMiddleW};
    const std::array<double, 3> tw{l, targetMiddleW, r};
    const std::array<double, 3> ty{double(y), y + t, y + t + targetMiddleH};
    const std::array<double, 3> th{t, targetMiddleH, b};

    std::array<NineSlicePart, 9> parts;
    // Row-major order, index row * 3 + column, which matches the order the header lists.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            parts[row * 3 + column] = {QRectF(sx[column], sy[row], sw[column], sh[row]),
                                       QRectF(tx[column], ty[row], tw[column], th[row])};
    return parts;
}

void DrawNineSlice(QPainter& painter, const QImage& image, int x, int y, double targetWidth,
                   double targetHeight, std::optional<SliceRect> slice) {
    for (const NineSlicePart& part :
         NineSliceParts(image.size(), x, y, targetWidth, targetHeight, slice)) {
        // A negative size would mirror the part over its neighbours.
        if (part.source.width() > 0 && part.source.height() > 0 && part.target.width() > 0 &&
            part.target.height() > 0)
            painter.drawImage(part.target, image, part.source);
    }
}

QPainterPath RoundedRectPath(double left, double top, double width, double height, int radius) {
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    if (radius <= 0) {
        path.addRect(left, top, width, height);
        return path;
    }
    // The corner box is a circle's diameter; e.g. radius 8 gives d = 16.
    const double d = 2.0 * std::clamp(radius, 1, 100);
    // Clockwise on the screen from the left end of the top-left corner; Qt counts angles the
    // other way round, hence the negative sweeps.
    const QRectF topLeft(left, top, d, d);
    // Moves to the arc's start point (the left middle of the corner box) without drawing anything.
    path.arcMoveTo(topLeft, 180);
    path.arcTo(topLeft, 180, -90);
    // Each arcTo first draws a straight line from the current point to the arc's start, which
    // draws the rectangle's edges.
    path.arcTo(QRectF(left + width - d, top, d, d), 90, -90);
    path.arcTo(QRectF(left + width - d, top + height - d, d, d), 0, -90);
    path.arcTo(QRectF(left, top + height - d, d, d), 270, -90);
    // Closing draws the left edge back to the start point.
    path.closeSubpath();
    return path;
}

}  // namespace kelvari::desktop
