// The Qt backend draws tall operations in bands of rows (to keep Qt's thread pool out of small
// blends); every operation must give the pixels it gives when drawn whole, up to the rounding
// of anti-aliased edges (cut polygons get their vertices on the cut rows). Drawing whole is
// forced by a clip over the entire canvas, under which the backend does not band.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "drawing/backend.h"
#include "qt_test_env.h"

namespace qw::drawing {
namespace {

using test::makeCanvas;
using test::qtBackend;

constexpr int kWidth = 300;
constexpr int kHeight = 400;

// A picture with detail in both directions, so that resampling differences would show.
std::unique_ptr<Image> pattern(int w, int h)
{
    auto c = makeCanvas(w, h);
    auto ramp = qtBackend().createLinearGradientBrush({0, 0}, {7, 5}, 0xFFF5EBD2, 0xFF202060, WrapMode::TileFlipXY);
    c.graphics->fillRectangle(**ramp, {0, 0, double(w), double(h)});
    c.graphics.reset();
    return std::move(c.image);
}

// The largest difference of one channel between the two pictures.
int largestDifference(const Image& a, const Image& b)
{
    int largest = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            for (int shift = 0; shift < 32; shift += 8) {
                const int d = static_cast<int>((a.pixel(x, y) >> shift) & 0xFF) -
                              static_cast<int>((b.pixel(x, y) >> shift) & 0xFF);
                largest = std::max(largest, std::abs(d));
            }
        }
    }
    return largest;
}

TEST(QtBandingTest, TallOperationsGiveThePixelsOfOneWholeDraw)
{
    auto picture = pattern(180, 350);
    auto tall = qtBackend().createPath();
    const PointF slanted[] = {{20.3, 10.7}, {150.2, 390.4}, {190.6, 385.1}, {60.9, 12.2}};
    tall->addPolygon(slanted);
    auto gradient = qtBackend().createLinearGradientBrush({10, 0}, {41, 0}, 0x58000000, 0x00000000, WrapMode::Tile);
    auto texture = qtBackend().createTextureBrush(*picture, WrapMode::Tile);
    ASSERT_OK(gradient);
    ASSERT_OK(texture);
    ASSERT_TRUE((*texture)->setTransform(Transform::rotation(30) * Transform::translation(120, -20)));
    // A shape lying on the turned picture, as the back of a turning page does.
    auto onPicture = qtBackend().createPath();
    const PointF inside[] = {{110, 40}, {240, 80}, {120, 330}, {40, 260}};
    onPicture->addPolygon(inside);
    auto clamped = qtBackend().createTextureBrush(*picture, WrapMode::Clamp);
    ASSERT_OK(clamped);
    ASSERT_TRUE((*clamped)->setTransform(Transform::rotation(30) * Transform::translation(120, -20)));

    struct Case {
        const char* name;
        std::function<void(Graphics&)> draw;
    } cases[] = {
        {"smoothed polygon, texture with a transform", [&](Graphics& g) { g.fillPath(**texture, *tall); }},
        {"smoothed polygon, clamped texture with a transform (the picture through a clip)",
         [&](Graphics& g) { g.fillPath(**clamped, *onPicture); }},
        {"plain polygon, gradient",
         [&](Graphics& g) {
             g.setSmoothing(false);
             g.fillPath(**gradient, *tall);
         }},
        {"polygon under a translation",
         [&](Graphics& g) {
             g.translateTransform(7.5, -3.25);
             g.fillPath(**gradient, *tall);
         }},
        {"gradient rectangle", [&](Graphics& g) { g.fillRectangle(**gradient, {10, 5, 31, 390}); }},
        {"picture at a point", [&](Graphics& g) { g.drawImage(*picture, PointF{13, 17}); }},
        {"picture scaled at a sub-pixel offset",
         [&](Graphics& g) { g.drawImage(*picture, RectF{0.37, 0.61, 290.5, 398.2}); }},
        {"picture turned",
         [&](Graphics& g) {
             g.translateTransform(150, -40);
             g.rotateTransform(33);
             g.drawImage(*picture, PointF{0, 0});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto banded = makeCanvas(kWidth, kHeight);
        auto whole = makeCanvas(kWidth, kHeight);
        banded.graphics->clear(0xFF808080);
        whole.graphics->clear(0xFF808080);
        whole.graphics->setClip(*qtBackend().createRegion(RectF{0, 0, kWidth, kHeight}));
        c.draw(*banded.graphics);
        c.draw(*whole.graphics);
        banded.graphics.reset();
        whole.graphics.reset();
        EXPECT_LE(largestDifference(*banded.image, *whole.image), 2);
        int drawn = 0;
        for (int y = 0; y < kHeight; y += 3)
            for (int x = 0; x < kWidth; x += 3)
                drawn += banded.image->pixel(x, y) != 0xFF808080u ? 1 : 0;
        EXPECT_GT(drawn, 500);
    }
}

}  // namespace
}  // namespace qw::drawing
