/*
 * Checks the window shadow module at two levels: its built-in PNG rings and the pictures
 * DrawShadow paints, then a ShadowWindow attached to a live frameless window through
 * SetWindowShadow. ProfileOf samples a picture's alpha from each edge midpoint inward, so each
 * test compares one list per side with an expected ring. The owner tests read the shadow back
 * through ShadowOf and use WaitFor after each move, resize or state change, because the shadow
 * follows its owner through events. The last tests show when no shadow is made at all: a null
 * pointer, a child widget, or a platform without translucency.
 */
#include "desktop/ui/window_shadow.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <vector>

#include "desktop/account/login_window.h"
#include "desktop_testing.h"

namespace kelvari::desktop {
namespace {

using testing::WaitFor;

const std::vector<int> kFivePixelAlphas{15, 31, 53, 79, 111};
const std::vector<int> kTenPixelAlphas{11, 19, 28, 40, 53, 68, 85, 105, 122, 137};

// Gives a linear ring of `count` alphas rising by `step` from the outer edge. For example,
// Steps(16, 6) is {16, 32, 48, 64, 80, 96}.
std::vector<int> Steps(int step, int count) {
    std::vector<int> alphas;
    for (int i = 1; i <= count; ++i)
        alphas.push_back(step * i);
    return alphas;
}

// Alphas from each edge's midpoint inward, one more than the ring is wide (the first clear
// pixel), on all four sides; plus the colour of the outermost ring pixel on top.
struct Profile {
    std::vector<int> top, bottom, left, right;
    QRgb colour = 0;
};

// Converts the image to unpremultiplied ARGB32 first, so that qAlpha and the masked colour are
// read as painted, not scaled by alpha. Index k counts pixels from the edge, and depth + 1 samples
// reach the first pixel inside the ring.
Profile ProfileOf(const QImage& premultiplied, int depth) {
    const QImage image = premultiplied.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    Profile p;
    for (int k = 0; k <= depth; ++k) {
        p.top.push_back(qAlpha(image.pixel(w / 2, k)));
        p.bottom.push_back(qAlpha(image.pixel(w / 2, h - 1 - k)));
        p.left.push_back(qAlpha(image.pixel(k, h / 2)));
        p.right.push_back(qAlpha(image.pixel(w - 1 - k, h / 2)));
    }
    // Masking with 0xFFFFFF drops the alpha byte, leaving only the RGB of the outermost top pixel.
    p.colour = image.pixel(w / 2, 0) & 0xFFFFFF;
    return p;
}

TEST(WindowShadowTest, BuiltInImagesCarryTheirRingsWithRoundedCorners) {
    for (const auto& [width, alphas] :
         {std::pair{5, kFivePixelAlphas}, std::pair{10, kTenPixelAlphas}}) {
        const QByteArray png = BuiltInShadowPng(width);
        // The bytes checked are the PNG file signature.
        ASSERT_TRUE(png.startsWith("\x89PNG")) << width;
        const QImage image = QImage::fromData(png);
        // Corner pixels (0,0) and (99,99) must be clear even though the edges are shaded, which is
        // how the rounded corners are checked. The centre pixel is checked clear too.
        ASSERT_EQ(image.size(), QSize(100, 100));
        ASSERT_TRUE(image.hasAlphaChannel());
        std::vector<int> expected = alphas;
        expected.push_back(0);
        const Profile p = ProfileOf(image, width);
        EXPECT_EQ(p.top, expected) << width;
        EXPECT_EQ(p.bottom, expected) << width;
        EXPECT_EQ(p.left, expected) << width;
        EXPECT_EQ(p.right, expected) << width;
        EXPECT_EQ(p.colour, 0u);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << width;
        EXPECT_EQ(qAlpha(image.pixel(99, 99)), 0) << width;
        EXPECT_EQ(qAlpha(image.pixel(50, 50)), 0) << width;
    }
    // Only widths 5 and 10 have a built-in image. Any other width gives an empty array.
    EXPECT_TRUE(BuiltInShadowPng(7).isEmpty());
}

TEST(WindowShadowTest, ShadowPicturesOfEachColourAndSize) {
    struct Case {
        WindowsColour colour;
        int size;
        std::vector<int> alphas;  // from the outer edge inward
        QRgb rgb;
    };
    const Case cases[] = {
        {kShadowBlack, 5, kFivePixelAlphas, 0x000000},
        {kShadowBlack, 10, kTenPixelAlphas, 0x000000},
        {0x0000FF, 6, Steps(16, 6), 0xFF0000},        // red: 0x10FF0000 out to 0x60FF0000 in
        {kShadowBlack, 12, Steps(12, 12), 0x000000},  // no built-in image of 12
        {0xFF0000, 5, Steps(20, 5), 0x0000FF},        // blue of 5: rings, not the black image
        {kShadowBlack, 3, Steps(33, 3), 0x000000},
    };
    ShadowImages images;
    for (const Case& c : cases) {
        // Width 410 and height 310 match an owner of 400 by 300 with a ring of 5. The same picture
        // size is used for every case, so only the ring depth changes.
        QImage picture(410, 310, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        DrawShadow(picture, c.colour, c.size, images);
        std::vector<int> expected = c.alphas;
        expected.push_back(0);
        const Profile p = ProfileOf(picture, c.size);
        EXPECT_EQ(p.top, expected) << "size " << c.size;
        EXPECT_EQ(p.bottom, expected) << "size " << c.size;
        EXPECT_EQ(p.left, expected) << "size " << c.size;
        EXPECT_EQ(p.right, expected) << "size " << c.size;
        EXPECT_EQ(p.colour, c.rgb) << "size " << c.size;
        // The owner's area stays clear.
        EXPECT_EQ(qAlpha(picture.pixel(205, 155)), 0);
        // (size, size) is the first inner corner pixel, just past the ring on both axes.
        EXPECT_EQ(qAlpha(picture.pixel(c.size, c.size)), 0) << "size " << c.size;
    }
}

class ShadowOwnerTest : public ::testing::Test {
protected:
    // show() is asynchronous, so SetUp waits until the owner is visible before any test attaches a
    // shadow.
    void SetUp() override {
        owner.setGeometry(100, 100, 400, 300);
        owner.show();
        ASSERT_TRUE(WaitFor([&] { return owner.isVisible(); }));
    }
    QRect ShadowPlace() const {
        ShadowWindow* shadow = ShadowOf(&owner);
        // An empty QRect stands in when there is no shadow, so geometry comparisons fail instead
        // of dereferencing null.
        return shadow ? shadow->geometry() : QRect();
    }
    bool ShadowShown() const {
        ShadowWindow* shadow = ShadowOf(&owner);
        return shadow && shadow->isVisible();
    }

    ShadowImages images;
    QWidget owner{nullptr, Qt::Window | Qt::FramelessWindowHint};
};

TEST_F(ShadowOwnerTest, ShadowLiesAroundItsOwnerAndFollowsIt) {
    ASSERT_TRUE(SetWindowShadow(&owner, images, kShadowBlack));
    // The shadow rectangle is the owner rectangle grown by the ring width on every side. The owner
    // at (100,100) with size 400x300 gives (95,95) with size 410x310.
    EXPECT_EQ(ShadowPlace(), QRect(95, 95, 410, 310));
    EXPECT_TRUE(ShadowShown());
    ShadowWindow* shadow = ShadowOf(&owner);
    EXPECT_EQ(shadow->Picture().size(), QSize(410, 310));
    EXPECT_EQ(ProfileOf(shadow->Picture(), 5).top, (std::vector<int>{15, 31, 53, 79, 111, 0}));
    // The shadow lets input pass through and never takes focus, so clicks and keyboard focus go to
    // the owner or the windows beneath.
    EXPECT_TRUE(shadow->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(shadow->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));

    owner.move(200, 150);
    EXPECT_TRUE(WaitFor([&] { return ShadowPlace() == QRect(195, 145, 410, 310); }))
        << ShadowPlace().x() << "," << ShadowPlace().y();
    owner.resize(500, 400);
    EXPECT_TRUE(WaitFor([&] { return ShadowPlace() == QRect(195, 145, 510, 410); }));
    EXPECT_EQ(shadow->Picture().size(), QSize(510, 410));

    // Again: the same shadow window takes the new colour and size.
    ASSERT_TRUE(SetWindowShadow(&owner, images, 0x0000FF, 6));
    // The shadow is a QObject child of its owner, and a second SetWindowShadow reuses it rather
    // than adding another.
    EXPECT_EQ(owner.findChildren<ShadowWindow*>().size(), 1);
    // With the ring now 6, the owner at (200,150) with size 500x400 gives (194,144) with size
    // 512x412.
    EXPECT_EQ(ShadowPlace(), QRect(194, 144, 512, 412));
    EXPECT_EQ(ProfileOf(shadow->Picture(), 6).top, (std::vector<int>{16, 32, 48, 64, 80, 96, 0}));

    owner.hide();
    EXPECT_TRUE(WaitFor([&] { return !ShadowShown(); }));
    owner.show();
    EXPECT_TRUE(WaitFor([&] { return ShadowShown(); }));
}

TEST_F(ShadowOwnerTest, HiddenWhileTheOwnerIsMaximisedOrMinimised) {
    ASSERT_TRUE(SetWindowShadow(&owner, images, kShadowBlack, 5));
    ASSERT_TRUE(ShadowShown());
    owner.showMaximized();
    EXPECT_TRUE(WaitFor([&] { return owner.isMaximized() && !ShadowShown(); }));
    owner.showNormal();
    EXPECT_TRUE(WaitFor([&] {
        // After showNormal, the expected place is derived from the owner's frame geometry grown by
        // 5.
        return ShadowShown() && ShadowPlace() == owner.frameGeometry().adjusted(-5, -5, 5, 5);
    }));
    owner.showMinimized();
    EXPECT_TRUE(WaitFor([&] { return owner.isMinimized() && !ShadowShown(); }));
}

TEST_F(ShadowOwnerTest, SizeZeroRemovesTheShadowForGood) {
    ASSERT_TRUE(SetWindowShadow(&owner, images, kShadowBlack, 5));
    // A size of 0 returns false and deletes the shadow window itself, not just hides it.
    EXPECT_FALSE(SetWindowShadow(&owner, images, kShadowBlack, 0));
    EXPECT_EQ(ShadowOf(&owner), nullptr);
    EXPECT_TRUE(owner.findChildren<ShadowWindow*>().isEmpty());
    owner.move(300, 300);
    owner.hide();
    owner.show();
    // Pending events from the move and show run here, so any shadow they recreated would be seen
    // by the check that follows.
    QCoreApplication::processEvents();
    EXPECT_EQ(ShadowOf(&owner), nullptr);

    // Attached again, it follows again.
    ASSERT_TRUE(SetWindowShadow(&owner, images, kShadowBlack, 5));
    owner.move(120, 130);
    EXPECT_TRUE(WaitFor([&] { return ShadowPlace() == QRect(115, 125, 410, 310); }));
}

TEST(WindowShadowTest, OnlyWindowsGetAShadow) {
    ShadowImages images;
    EXPECT_FALSE(SetWindowShadow(nullptr, images, kShadowBlack, 5));
    QWidget window;
    auto* child = new QWidget(&window);
    // A widget with a parent is not a window, so it is refused just like nullptr.
    EXPECT_FALSE(SetWindowShadow(child, images, kShadowBlack, 5));
    EXPECT_EQ(ShadowOf(child), nullptr);
}

TEST(WindowShadowTest, LoginWindowGoesWithoutAShadowWhereTranslucencyCannotShow) {
    // The offscreen platform reports no translucency, which is why the login window must come up
    // with no shadow.
    ASSERT_FALSE(PlatformShowsTranslucentWindows()) << "tests run offscreen";
    testing::Globals g;
    ShadowImages images;
    LoginWindow w(g.Account(), g.remembered, g->skinLibrary, &images);
    w.show();
    EXPECT_EQ(ShadowOf(&w), nullptr);
}

}  // namespace
}  // namespace kelvari::desktop
