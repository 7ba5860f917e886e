#pragma once
// Small drawing helpers on Qt's painter: an image holder that turns an in-memory image file
// into an image, nine-slice drawing of a framed picture onto any size, a rounded-rectangle path
// and the conversion of a Windows colour value (0x00BBGGRR) to an ARGB value.

#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QSize>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

class QPainter;

namespace kelvari::desktop {

// One image kept in memory: empty until LoadFromBytes succeeds, then holds that image until
// Dispose or the next load.
class ImageHolder {
public:
    ImageHolder() = default;
    ImageHolder(const ImageHolder&) = delete;
    ImageHolder& operator=(const ImageHolder&) = delete;

    void Dispose();
    // Reads an image file (PNG, JPEG, BMP, ...) from memory; the holder is emptied first. False,
    // with the holder empty, for fewer than 5 bytes or bytes that are no readable image.
    bool LoadFromBytes(std::string_view bytes);
    // Measure first when the size is not known yet.
    int Width();
    int Height();
    // Takes the size from the image once; an image without a width or height is disposed.
    QSize Measure();
    // Null when empty.
    const QImage* Image() const { return image_ ? &*image_ : nullptr; }

private:
    std::optional<QImage> image_;
    int width_ = 0;
    int height_ = 0;
};

// The inner rectangle of a nine-slice image in image pixels: what lies left of `left`, above
// `top`, right of `right` and below `bottom` is the frame.
struct SliceRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const SliceRect&, const SliceRect&) = default;
};

// Equal margins chosen by the image size: 20 when both sides exceed 80 pixels, 10 when both
// exceed 50, otherwise 5.
SliceRect DefaultSlice(QSize image);

struct NineSlicePart {
    QRectF source;
    QRectF target;
};

// The nine parts in the order top-left, top, top-right, left, centre, right, bottom-left,
// bottom, bottom-right: the corners keep their size, the edges stretch along the target and
// the centre both ways.
std::array<NineSlicePart, 9> NineSliceParts(QSize image, int x, int y, double targetWidth,
                                            double targetHeight,
                                            std::optional<SliceRect> slice = std::nullopt);

// Draws `image` onto the target rectangle in nine parts (with the default slice when none is
// given). Parts with no area left (a target smaller than the frame) are not drawn.
void DrawNineSlice(QPainter& painter, const QImage& image, int x, int y, double targetWidth,
                   double targetHeight, std::optional<SliceRect> slice = std::nullopt);

// A closed rectangle with rounded corners (odd-even fill); a radius of 0 or less gives the plain
// rectangle, others are held to 1..100.
QPainterPath RoundedRectPath(double left, double top, double width, double height, int radius);

// 0x00BBGGRR and an alpha to 0xAARRGGBB.
constexpr std::uint32_t ColorToArgb(std::uint32_t colour, std::uint8_t alpha) {
    const std::uint32_t red = colour & 0xFF;
    const std::uint32_t green = (colour >> 8) & 0xFF;
    const std::uint32_t blue = (colour >> 16) & 0xFF;
    return (std::uint32_t{alpha} << 24) | (red << 16) | (green << 8) | blue;
}

}  // namespace kelvari::desktop
