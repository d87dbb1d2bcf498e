// Pixels at the points that define each operation of the Qt backend.
#include <gtest/gtest.h>

#include <array>

#include "drawing/backend.h"
#include "drawing/qt/qt_backend.h"
#include "qt_test_env.h"

namespace qw::drawing {
namespace {

using test::makeCanvas;
using test::qtBackend;

constexpr Argb kRed = 0xFFFF0000;
constexpr Argb kBlue = 0xFF0000FF;
constexpr Argb kGreen = 0xFF00FF00;

std::unique_ptr<Image> solidImage(int w, int h, Argb colour)
{
    auto c = makeCanvas(w, h);
    c.graphics->clear(colour);
    c.graphics.reset();
    return std::move(c.image);
}

TEST(QtGraphicsTest, GradientEndsAndWrapModes)
{
    struct Case {
        const char* name;
        WrapMode wrap;
        int x;
        Argb expected;
    } cases[] = {
        {"start colour at the first point", WrapMode::Tile, 10, kRed},
        {"end colour at the second point", WrapMode::Tile, 29, kBlue},
        {"tile restarts the ramp", WrapMode::Tile, 31, kRed},
        {"tile repeats before the first point", WrapMode::Tile, 8, kBlue},
        {"flip mirrors the ramp", WrapMode::TileFlipXY, 31, kBlue},
        {"flip mirrors before the first point", WrapMode::TileFlipXY, 8, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto canvas = makeCanvas(60, 4);
        auto brush = qtBackend().createLinearGradientBrush({10, 0}, {30, 0}, kRed, kBlue, c.wrap);
        ASSERT_OK(brush);
        canvas.graphics->fillRectangle(**brush, {0, 0, 60, 4});
        // One pixel of a 20-pixel ramp moves a channel by about 13.
        EXPECT_PRED3([](Argb a, Argb b, int t) { return test::near(a, b, t); },
                     canvas.image->pixel(c.x, 2), c.expected, 30)
            << std::hex << canvas.image->pixel(c.x, 2);
    }
}

TEST(QtGraphicsTest, GutterShadowBandFadesTowardsTheSpine)
{
    // The resting book's left band: alpha 0 at w − 31 rising to 88 at the spine.
    const int w = 100;
    auto canvas = makeCanvas(2 * w, 10);
    auto band = qtBackend().createLinearGradientBrush({w - 31.0, 0}, {double(w), 0},
                                                      argbFromColorRef(2500134, 0),
                                                      argbFromColorRef(2500134, 88));
    ASSERT_OK(band);
    canvas.graphics->fillRectangle(**band, {w - 30.0, 0, 30, 10});
    EXPECT_EQ(canvas.image->pixel(w - 31, 5), 0u);
    EXPECT_LE(alphaOf(canvas.image->pixel(w - 29, 5)), 8);
    EXPECT_GE(alphaOf(canvas.image->pixel(w - 1, 5)), 80);
    EXPECT_EQ(canvas.image->pixel(w, 5), 0u);
}

TEST(QtGraphicsTest, GradientFromARectangleAndRefusedClamp)
{
    auto vertical = qtBackend().createLinearGradientBrush(RectF{0, 0, 10, 40}, kRed, kBlue,
                                                          LinearGradientMode::Vertical,
                                                          WrapMode::TileFlipXY);
    ASSERT_OK(vertical);
    auto canvas = makeCanvas(10, 40);
    canvas.graphics->fillRectangle(**vertical, {-1, -1, 12, 42});
    EXPECT_COLOUR(canvas.image->pixel(5, 0), 0xFFFA0005);
    EXPECT_COLOUR(canvas.image->pixel(5, 39), 0xFF0500FA);

    auto diagonal = qtBackend().createLinearGradientBrush(RectF{0, 0, 80, 20}, kRed, kBlue,
                                                          LinearGradientMode::ForwardDiagonal,
                                                          WrapMode::Tile);
    ASSERT_OK(diagonal);
    auto wide = makeCanvas(80, 20);
    wide.graphics->fillRectangle(**diagonal, {0, 0, 80, 20});
    EXPECT_GT(redOf(wide.image->pixel(0, 0)), 240);
    EXPECT_GT(blueOf(wide.image->pixel(79, 19)), 230);

    EXPECT_EQ(qtBackend().createLinearGradientBrush({0, 0}, {1, 0}, kRed, kBlue, WrapMode::Clamp)
                  .status().code(), StatusCode::InvalidArgument);
    EXPECT_FALSE(qtBackend().createLinearGradientBrush({3, 3}, {3, 3}, kRed, kBlue).ok());
}

TEST(QtGraphicsTest, RegionExcludeAndIntersect)
{
    auto outer = qtBackend().createPath();
    outer->addRectangle({0, 0, 40, 40});
    auto inner = qtBackend().createPath();
    const std::array<PointF, 4> square = {{{10, 10}, {30, 10}, {30, 30}, {10, 30}}};
    inner->addPolygon(square);

    auto frame = qtBackend().createRegion(*outer);
    frame->exclude(*qtBackend().createRegion(*inner));
    auto middle = qtBackend().createRegion(*outer);
    middle->intersect(*qtBackend().createRegion(*inner));

    auto red = qtBackend().createSolidBrush(kRed);
    auto a = makeCanvas(50, 50);
    a.graphics->fillRegion(*red, *frame);
    EXPECT_EQ(a.image->pixel(5, 5), kRed);
    EXPECT_EQ(a.image->pixel(20, 20), 0u);
    EXPECT_EQ(a.image->pixel(45, 45), 0u);

    auto b = makeCanvas(50, 50);
    b.graphics->fillRegion(*red, *middle);
    EXPECT_EQ(b.image->pixel(5, 5), 0u);
    EXPECT_EQ(b.image->pixel(20, 20), kRed);

    // The same region as a clip keeps drawing out of the hole.
    auto c = makeCanvas(50, 50);
    c.graphics->setClip(*frame);
    c.graphics->fillRectangle(*red, {0, 0, 50, 50});
    c.graphics->resetClip();
    EXPECT_EQ(c.image->pixel(5, 5), kRed);
    EXPECT_EQ(c.image->pixel(20, 20), 0u);
    EXPECT_EQ(c.image->pixel(45, 45), 0u);
}

TEST(QtGraphicsTest, WorldTransformTranslateThenRotate)
{
    auto canvas = makeCanvas(100, 100);
    Graphics& g = *canvas.graphics;
    g.translateTransform(50, 50);
    g.rotateTransform(90);
    // Prepended: the rotation acts first, so (10, 0) turns to (0, 10) and then moves.
    const PointF mapped = g.transform().map({10, 0});
    EXPECT_NEAR(mapped.x, 50, 1e-9);
    EXPECT_NEAR(mapped.y, 60, 1e-9);

    auto red = qtBackend().createSolidBrush(kRed);
    g.fillRectangle(*red, {0, 0, 20, 5});
    EXPECT_EQ(canvas.image->pixel(47, 60), kRed);  // (x, y) -> (50 − y, 50 + x)
    EXPECT_EQ(canvas.image->pixel(60, 47), 0u);

    g.resetTransform();
    g.fillRectangle(*red, {0, 0, 2, 2});
    EXPECT_EQ(canvas.image->pixel(1, 1), kRed);

    g.setTransform(Transform::scaling(2, 2) * Transform::translation(10, 0));
    g.fillRectangle(*red, {0, 40, 5, 5});  // scaled first: x 10 … 20, y 80 … 90
    EXPECT_EQ(canvas.image->pixel(15, 85), kRed);
    EXPECT_EQ(canvas.image->pixel(5, 85), 0u);
}

TEST(QtGraphicsTest, RotatedCopyTurnsAboutTheCentreWithTransparentCorners)
{
    auto bar = solidImage(20, 6, kRed);
    auto turned = bar->rotatedCopy(90, 20, 20);
    ASSERT_OK(turned);
    const Image& t = **turned;
    EXPECT_EQ(t.width(), 20);
    EXPECT_EQ(t.pixel(10, 2), kRed);   // the bar now stands upright
    EXPECT_EQ(t.pixel(10, 17), kRed);
    EXPECT_EQ(t.pixel(2, 10), 0u);
    EXPECT_EQ(t.pixel(0, 0), 0u);
    EXPECT_EQ(bar->pixel(2, 3), kRed);  // the source is untouched
}

TEST(QtGraphicsTest, TextureBrushTilesOrClamps)
{
    auto tile = solidImage(4, 4, kGreen);
    auto tiled = qtBackend().createTextureBrush(*tile, WrapMode::Tile);
    auto clamped = qtBackend().createTextureBrush(*tile, WrapMode::Clamp);
    ASSERT_OK(tiled);
    ASSERT_OK(clamped);

    auto a = makeCanvas(20, 20);
    a.graphics->fillRectangle(**tiled, {0, 0, 20, 20});
    EXPECT_EQ(a.image->pixel(17, 17), kGreen);

    auto b = makeCanvas(20, 20);
    b.graphics->fillRectangle(**clamped, {0, 0, 20, 20});
    EXPECT_EQ(b.image->pixel(1, 1), kGreen);
    EXPECT_EQ(b.image->pixel(17, 17), 0u);

    EXPECT_FALSE(qtBackend().createTextureBrush(*tile, WrapMode::Tile, RectF{2, 2, 8, 8}).ok());
}

TEST(QtGraphicsTest, PenLineOnAnIntegerCoordinateCoversThatPixel)
{
    auto canvas = makeCanvas(20, 20);
    auto pen = qtBackend().createPen(kRed, 1);
    canvas.graphics->drawRectangle(*pen, {5, 5, 10, 10});
    EXPECT_EQ(canvas.image->pixel(5, 10), kRed);
    EXPECT_EQ(canvas.image->pixel(15, 10), kRed);
    EXPECT_EQ(canvas.image->pixel(4, 10), 0u);
    EXPECT_EQ(canvas.image->pixel(10, 10), 0u);
}

TEST(QtGraphicsTest, DrawImageScalesTheWholePictureIntoTheRectangle)
{
    auto canvas = makeCanvas(40, 20);
    auto picture = makeCanvas(2, 1);
    auto red = qtBackend().createSolidBrush(kRed);
    auto blue = qtBackend().createSolidBrush(kBlue);
    picture.graphics->fillRectangle(*red, {0, 0, 1, 1});
    picture.graphics->fillRectangle(*blue, {1, 0, 1, 1});
    canvas.graphics->drawImage(*picture.image, RectF{0, 0, 40, 20});
    EXPECT_COLOUR(canvas.image->pixel(2, 10), kRed);
    EXPECT_COLOUR(canvas.image->pixel(37, 10), kBlue);

    auto part = makeCanvas(10, 10);
    part.graphics->drawImage(*picture.image, RectF{0, 0, 10, 10}, RectF{1, 0, 1, 1});
    EXPECT_COLOUR(part.image->pixel(5, 5), kBlue);
}

TEST(QtSurfaceTest, BlockCopyIsExactAndLimitedToItsRectangle)
{
    auto surface = qtBackend().createSurface(20, 10);
    ASSERT_OK(surface);
    Graphics& s = (*surface)->graphics();
    s.clear(0x80FF0000);  // half-transparent red must arrive as it is, not blended
    auto canvas = makeCanvas(20, 10);
    canvas.graphics->clear(kBlue);
    canvas.graphics->translateTransform(3, 3);  // copies ignore the world transform
    canvas.graphics->copyFrom(**surface, {5, 0, 5, 10});
    EXPECT_COLOUR(canvas.image->pixel(5, 5), 0x80FF0000);
    EXPECT_COLOUR(canvas.image->pixel(9, 5), 0x80FF0000);
    EXPECT_EQ(canvas.image->pixel(4, 5), kBlue);
    EXPECT_EQ(canvas.image->pixel(10, 5), kBlue);

    // The same from an image, transparent pixels included; a rectangle reaching past either
    // side is cut.
    auto picture = makeCanvas(20, 10);
    picture.graphics->clear(0);
    auto red = qtBackend().createSolidBrush(0x80FF0000);
    picture.graphics->fillRectangle(*red, {0, 0, 10, 10});
    canvas.graphics->setClip(*qtBackend().createRegion(RectF{0, 0, 12, 10}));  // nor the clip
    canvas.graphics->copyFrom(*picture.image, {8, -4, 40, 40});
    EXPECT_COLOUR(canvas.image->pixel(7, 5), 0x80FF0000);  // from the surface, left alone
    EXPECT_COLOUR(canvas.image->pixel(9, 5), 0x80FF0000);
    EXPECT_EQ(canvas.image->pixel(10, 5), 0u);  // transparent, not blended over the blue
    EXPECT_EQ(canvas.image->pixel(19, 9), 0u);
}

TEST(QtSurfaceTest, ConstantAlphaBlend)
{
    auto surface = qtBackend().createSurface(10, 10);
    ASSERT_OK(surface);
    (*surface)->graphics().clear(kRed);
    struct Case {
        int alpha;
        Argb expected;
    } cases[] = {{255, kRed}, {128, 0xFF80007F}, {38, 0xFF2600D9}, {0, kBlue}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha);
        auto canvas = makeCanvas(10, 10);
        canvas.graphics->clear(kBlue);
        canvas.graphics->blendFrom(**surface, {0, 0, 10, 10}, static_cast<std::uint8_t>(c.alpha));
        EXPECT_COLOUR(canvas.image->pixel(4, 4), c.expected);
    }
    // A transparent surface pixel leaves the canvas as it was at any constant alpha.
    (*surface)->graphics().clear(0);
    auto canvas = makeCanvas(10, 10);
    canvas.graphics->clear(kBlue);
    canvas.graphics->blendFrom(**surface, {0, 0, 10, 10}, 255);
    EXPECT_EQ(canvas.image->pixel(4, 4), kBlue);
}

TEST(QtImageTest, CloneIsIndependent)
{
    auto original = solidImage(8, 8, kRed);
    auto copy = original->clone();
    ASSERT_OK(copy);
    auto g = qtBackend().createGraphics(**copy);
    ASSERT_OK(g);
    (*g)->clear(kBlue);
    EXPECT_EQ(original->pixel(3, 3), kRed);
    EXPECT_EQ((*copy)->pixel(3, 3), kBlue);
}

TEST(QtImageTest, OneGraphicsAtATimeReleasedInEitherOrder)
{
    auto image = qtBackend().createImage(8, 8);
    ASSERT_OK(image);
    auto first = qtBackend().createGraphics(**image);
    ASSERT_OK(first);
    // A second painter would draw nothing; say so instead.
    EXPECT_EQ(qtBackend().createGraphics(**image).status().code(), StatusCode::InvalidArgument);
    (*first)->clear(kRed);
    first->reset();
    auto second = qtBackend().createGraphics(**image);
    ASSERT_OK(second);
    (*second)->clear(kBlue);
    EXPECT_EQ((*image)->pixel(1, 1), kBlue);

    // The image may go first: the graphics keeps drawing on pixels nobody sees, safely.
    image->reset();
    auto red = qtBackend().createSolidBrush(kRed);
    (*second)->fillRectangle(*red, {0, 0, 8, 8});
}

TEST(QtImageTest, BlankImageIsTransparentAndSizesAreChecked)
{
    auto blank = qtBackend().createImage(3, 2);
    ASSERT_OK(blank);
    EXPECT_EQ((*blank)->pixel(2, 1), 0u);
    EXPECT_EQ((*blank)->pixel(3, 0), 0u);  // outside
    for (auto [w, h] : {std::pair{0, 5}, {5, -1}, {40000, 2}})
        EXPECT_EQ(qtBackend().createImage(w, h).status().code(), StatusCode::InvalidArgument);
    EXPECT_FALSE(qtBackend().createSurface(0, 0).ok());
}

}  // namespace
}  // namespace qw::drawing
