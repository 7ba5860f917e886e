/*
 * Checks the drawing helpers on small pictures made in memory: ImageHolder loading PNG bytes and
 * being emptied, the colour swap into ARGB, and the default nine-slice margins. It also checks the
 * nine source and target rectangles of a slice, a real nine-slice paint read back pixel by pixel,
 * and the limits on a rounded rectangle's radius. Png encodes the test images, so nothing touches
 * the disk.
 */
#include "desktop/ui/drawing.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>
#include <string>

namespace kelvari::desktop {
namespace {

std::string Png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

std::string SmallPng() {
    // Three by two so that a swapped width and height would be noticed, with an alpha below 255 so
    // that reading the pixel back also checks the alpha.
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(qRgba(10, 20, 30, 40));
    return Png(image);
}

TEST(ImageHolderTest, HoldsWhatItReadsAndIsEmptiedByAFailedLoad) {
    const std::string png = SmallPng();
    ImageHolder holder;
    EXPECT_EQ(holder.Image(), nullptr);
    EXPECT_EQ(holder.Width(), 0);

    ASSERT_TRUE(holder.LoadFromBytes(png));
    ASSERT_NE(holder.Image(), nullptr);
    EXPECT_EQ(holder.Width(), 3);
    EXPECT_EQ(holder.Height(), 2);
    EXPECT_EQ(holder.Measure(), QSize(3, 2));
    EXPECT_EQ(holder.Image()->pixel(1, 1), qRgba(10, 20, 30, 40));

    // Each failing load leaves the holder empty, whatever it held before.
    for (const std::string& bytes :
         {std::string(), png.substr(0, 4), std::string("not a picture at all")}) {
        ASSERT_TRUE(holder.LoadFromBytes(png));
        // The bad inputs are empty bytes, a PNG cut after four bytes and plain text; reloading the
        // good picture before each one gives the holder something to lose.
        EXPECT_FALSE(holder.LoadFromBytes(bytes)) << bytes.size() << " bytes";
        EXPECT_EQ(holder.Image(), nullptr);
        EXPECT_EQ(holder.Width(), 0);
        EXPECT_EQ(holder.Height(), 0);
    }

    ASSERT_TRUE(holder.LoadFromBytes(png));
    holder.Dispose();
    EXPECT_EQ(holder.Image(), nullptr);
    EXPECT_EQ(holder.Measure(), QSize(0, 0));
}

TEST(ColorToArgbTest, MovesTheChannelsAndPutsTheAlphaOnTop) {
    struct Case {
        std::uint32_t colour;
        std::uint8_t alpha;
        std::uint32_t argb;
    };
    // First case traced: 0x00336699 has 0x99 in its low byte and 0x33 in its third. 0x80996633
    // swaps those two, keeps 0x66 in the middle and puts 128 (0x80) on top. The last case shows
    // the colour's own top byte, 0xAB, is dropped.
    for (const Case& c : {Case{0x00336699, 128, 0x80996633}, Case{0x000000FF, 16, 0x10FF0000},
                          Case{0x000000FF, 96, 0x60FF0000}, Case{0x00FF0000, 255, 0xFF0000FF},
                          Case{0xAB00FF00, 0, 0x0000FF00}})
        EXPECT_EQ(ColorToArgb(c.colour, c.alpha), c.argb) << std::hex << c.colour;
}

TEST(NineSliceTest, DefaultMarginsFollowTheImageSize) {
    struct Case {
        QSize image;
        int margin;
    };
    // The margin follows the smaller side: 100 and 81 give 20, 80 down to 51 give 10, and 50 and
    // below give 5, so 100x40 gets 5 just like 40x100.
    for (const Case& c :
         {Case{{100, 100}, 20}, Case{{81, 81}, 20}, Case{{80, 100}, 10}, Case{{60, 60}, 10},
          Case{{51, 51}, 10}, Case{{50, 100}, 5}, Case{{40, 100}, 5}, Case{{100, 40}, 5}}) {
        // A slice is left, top, right and bottom, in image pixels.
        const SliceRect expected{c.margin, c.margin, c.image.width() - c.margin,
                                 c.image.height() - c.margin};
        EXPECT_EQ(DefaultSlice(c.image), expected) << c.image.width() << "x" << c.image.height();
    }
}

TEST(NineSliceTest, CornersKeepTheirSizeEdgesAndCentreStretch) {
    struct Case {
        const char* name;
        QSize image;
        int x, y;
        double width, height;
        std::optional<SliceRect> slice;
        std::array<QRectF, 9> sources;
        std::array<QRectF, 9> targets;
    };
    // Parts run row by row, left to right, so 0 is the top-left corner and 4 the centre. In the
    // first case the image's 60-pixel middle stretches to 300 - 40 = 260 across and 200 - 40 = 160
    // down.
    const Case cases[] = {
        {"100x100 onto 300x200, default slice",
         {100, 100},
         0,
         0,
         300,
         200,
         std::nullopt,
         {QRectF(0, 0, 20, 20), QRectF(20, 0, 60, 20), QRectF(80, 0, 20, 20), QRectF(0, 20, 20, 60),
          QRectF(20, 20, 60, 60), QRectF(80, 20, 20, 60), QRectF(0, 80, 20, 20),
          QRectF(20, 80, 60, 20), QRectF(80, 80, 20, 20)},
         {QRectF(0, 0, 20, 20), QRectF(20, 0, 260, 20), QRectF(280, 0, 20, 20),
          QRectF(0, 20, 20, 160), QRectF(20, 20, 260, 160), QRectF(280, 20, 20, 160),
          QRectF(0, 180, 20, 20), QRectF(20, 180, 260, 20), QRectF(280, 180, 20, 20)}},
        {"uneven slice, target elsewhere",
         {100, 50},
         7,
         9,
         200.5,
         80,
         SliceRect{10, 5, 70, 40},
         {QRectF(0, 0, 10, 5), QRectF(10, 0, 60, 5), QRectF(70, 0, 30, 5), QRectF(0, 5, 10, 35),
          QRectF(10, 5, 60, 35), QRectF(70, 5, 30, 35), QRectF(0, 40, 10, 10),
          QRectF(10, 40, 60, 10), QRectF(70, 40, 30, 10)},
         {QRectF(7, 9, 10, 5), QRectF(17, 9, 160.5, 5), QRectF(177.5, 9, 30, 5),
          QRectF(7, 14, 10, 65), QRectF(17, 14, 160.5, 65), QRectF(177.5, 14, 30, 65),
          QRectF(7, 79, 10, 10), QRectF(17, 79, 160.5, 10), QRectF(177.5, 79, 30, 10)}},
    };
    // Second case traced: source columns 10, 60 and 30 wide give corners of 10 and 30 across 200.5
    // and a middle of 160.5, running from x 17 to 177.5. Rows 5, 35 and 10 high give 5, 65 and 10
    // down 80, starting at y 9. Fractions are kept.
    for (const Case& c : cases) {
        const auto parts = NineSliceParts(c.image, c.x, c.y, c.width, c.height, c.slice);
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(parts[i].source, c.sources[i]) << c.name << ", part " << i;
            EXPECT_EQ(parts[i].target, c.targets[i]) << c.name << ", part " << i;
        }
    }
}

TEST(NineSliceTest, DrawnPicturePutsEachPartInItsPlace) {
    // Each of the nine parts in its own colour, and one marker pixel in the top-left corner.
    QImage image(100, 100, QImage::Format_ARGB32);
    // Red carries the column and green the row, so each part has its own colour and a misplaced
    // part shows as a wrong pixel.
    const auto partColour = [](int column, int row) { return qRgb(column * 100, row * 100, 50); };
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            image.setPixel(x, y,
                           partColour(x < 20   ? 0
                                      : x < 80 ? 1
                                               : 2,
                                      y < 20   ? 0
                                      : y < 80 ? 1
                                               : 2));
    // The marker is in the top-left corner, which is drawn unscaled, so it must land at the same
    // place in the target.
    image.setPixel(3, 7, qRgb(255, 255, 255));

    QImage target(300, 200, QImage::Format_ARGB32);
    target.fill(Qt::transparent);
    {
        QPainter painter(&target);
        DrawNineSlice(painter, image, 0, 0, 300, 200);
    }
    EXPECT_EQ(target.pixel(3, 7), qRgb(255, 255, 255));
    // These are each part's first and last pixels on both sides of the target's borders at 20 and
    // 280 across and 20 and 180 down, where a stretch off by one pixel would show.
    const int xs[] = {0, 19, 20, 279, 280, 299};
    const int ys[] = {0, 19, 20, 179, 180, 199};
    for (int x : xs)
        for (int y : ys) {
            if (x == 3 && y == 7)
                continue;
            EXPECT_EQ(target.pixel(x, y), partColour(x < 20    ? 0
                                                     : x < 280 ? 1
                                                               : 2,
                                                     y < 20    ? 0
                                                     : y < 180 ? 1
                                                               : 2))
                << x << "," << y;
        }
}

TEST(RoundedRectPathTest, RadiusIsHeldToItsRange) {
    QPainterPath plain;
    plain.addRect(10, 20, 200, 100);
    // A radius of zero or below gives the plain rectangle.
    EXPECT_EQ(RoundedRectPath(10, 20, 200, 100, 0), plain);
    EXPECT_EQ(RoundedRectPath(10, 20, 200, 100, -3), plain);
    // For this 200x100 rectangle the radius is held at 100: 500 draws just as 100 does, while 99
    // differs.
    EXPECT_EQ(RoundedRectPath(10, 20, 200, 100, 500), RoundedRectPath(10, 20, 200, 100, 100));
    EXPECT_NE(RoundedRectPath(10, 20, 200, 100, 500), RoundedRectPath(10, 20, 200, 100, 99));

    struct Case {
        int radius;
        QPointF point;
        bool inside;
    };
    // With radius 4, the points half a pixel inside the top-left and bottom-right corners fall
    // outside the rounding, while (12,22) and the centre stay inside.
    for (const Case& c :
         {Case{0, {10.5, 20.5}, true}, Case{4, {10.5, 20.5}, false}, Case{4, {12, 22}, true},
          Case{4, {209.5, 119.5}, false}, Case{4, {110, 70}, true}}) {
        const QPainterPath path = RoundedRectPath(10, 20, 200, 100, c.radius);
        EXPECT_EQ(path.contains(c.point), c.inside)
            << "radius " << c.radius << " at " << c.point.x() << "," << c.point.y();
        // In each case the rounding leaves the bounding rectangle equal to the full rectangle.
        EXPECT_EQ(path.boundingRect(), QRectF(10, 20, 200, 100)) << "radius " << c.radius;
    }
}

}  // namespace
}  // namespace kelvari::desktop
