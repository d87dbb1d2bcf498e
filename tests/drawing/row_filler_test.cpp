// The row filler on raw pixel rows, as the GDI+ backend hands it a bitmap's bits: rows that are
// longer than the picture they hold, and input it must refuse rather than draw from overflowed
// fixed-point steps. (qt_row_filler_test.cpp holds its pixels to a reference through Qt's types.)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "drawing/row_filler.h"

namespace qw::drawing {
namespace {

// Rows of `width` pixels `pad` words apart beyond the row, every word (padding too) noise.
struct Rows {
    int width;
    int height;
    int pad;
    std::vector<std::uint32_t> words;

    Rows(int w, int h, int padding, std::uint32_t seed)
        : width(w), height(h), pad(padding), words(static_cast<std::size_t>((w + padding) * h))
    {
        std::mt19937 random(seed);
        for (std::uint32_t& p : words) {
            const std::uint32_t a = random() % 3 == 0 ? random() % 256 : 255;
            const std::uint32_t c = random();
            p = (a << 24) | ((c & 0xFF) * a / 255) | (((c >> 8) & 0xFF) * a / 255) << 8 |
                (((c >> 16) & 0xFF) * a / 255) << 16;
        }
    }
    std::ptrdiff_t stride() const { return std::ptrdiff_t{4} * (width + pad); }
    PixelRows rows() { return {words.data(), width, height, stride()}; }
    PictureRows picture() const { return {words.data(), width, height, stride()}; }
    std::uint32_t at(int x, int y) const { return words[static_cast<std::size_t>(y * (width + pad) + x)]; }
};

TEST(RowFillerTest, RowsLongerThanTheirPixelsGiveTheSamePixelsAndKeepTheirPadding)
{
    const PointF polygon[] = {{-10.5, 12.25}, {150.75, -4}, {170, 118.5}, {6.25, 130}};
    const PointF band[] = {{0, 30.5}, {160, 60.25}, {160, 90.5}, {0, 60.75}};
    const RowShade shade{{20.5, 30}, {70.25, 80}, 0xA0000000, 0x10000010, false, band};
    const Transform turned = Transform::rotation(17) * Transform::translation(40.3, -12.6);
    struct Case {
        const char* name;
        Transform place;
        bool smooth;
    } cases[] = {
        {"turned, smoothed", turned, true},
        {"turned, unsmoothed", turned, false},
        {"whole pixels", Transform::translation(23, 9), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rows picture(97, 83, 0, 3);
        const Rows paddedPicture = [&] {
            Rows p(97, 83, 13, 5);
            for (int y = 0; y < p.height; ++y)
                std::memcpy(&p.words[static_cast<std::size_t>(y * (p.width + p.pad))],
                            &picture.words[static_cast<std::size_t>(y * picture.width)], 4 * 97);
            return p;
        }();
        Rows tight(160, 120, 0, 7);
        Rows padded(160, 120, 7, 11);
        for (int y = 0; y < 120; ++y)
            std::memcpy(&padded.words[static_cast<std::size_t>(y * 167)], &tight.words[static_cast<std::size_t>(y * 160)],
                        4 * 160);
        const Rows before = padded;
        ASSERT_TRUE(fillPolygonWithPicture(tight.rows(), polygon, c.smooth, picture.picture(), c.place, &shade));
        ASSERT_TRUE(fillPolygonWithPicture(padded.rows(), polygon, c.smooth, paddedPicture.picture(), c.place, &shade));
        int wrong = 0;
        int changed = 0;
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 160; ++x) {
                wrong += padded.at(x, y) != tight.at(x, y) ? 1 : 0;
                changed += padded.at(x, y) != before.at(x, y) ? 1 : 0;
            }
            for (int x = 160; x < 167; ++x)
                EXPECT_EQ(padded.at(x, y), before.at(x, y)) << "padding at (" << x << "," << y << ")";
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(changed, 2000);
    }
}

// What cannot be drawn sensibly is refused, nothing written, so that the caller's own fill
// takes it: none of these may read outside the picture or wrap its fixed-point positions.
TEST(RowFillerTest, RefusesWhatItCannotDrawAndWritesNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const PointF square[] = {{10, 10}, {90, 10}, {90, 70}, {10, 70}};
    const PointF notFinite[] = {{10, 10}, {nan, 10}, {90, 70}};
    const PointF farAway[] = {{10, 10}, {3e6, 10}, {90, 70}};
    const RowShade flat{{30, 30}, {30, 30}, 0x80000000, 0, true, square};
    const RowShade hairline{{30, 30}, {30 + 1e-9, 30}, 0x80000000, 0, true, square};
    struct Case {
        const char* name;
        std::span<const PointF> polygon;
        Transform place;
        const RowShade* shade;
    } cases[] = {
        {"a point that is not a number", notFinite, {}, nullptr},
        {"a point three million pixels away", farAway, {}, nullptr},
        {"a placement with no inverse", square, Transform::scaling(1, 0), nullptr},
        {"a picture shrunk ten million times", square, Transform::scaling(1e-7, 1e-7), nullptr},
        {"a picture placed beyond reach", square, Transform::translation(5e6, 0), nullptr},
        {"a ramp of no length", square, {}, &flat},
        {"a ramp a billionth of a pixel long", square, {}, &hairline},
    };
    const Rows picture(40, 30, 0, 13);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rows target(100, 80, 0, 17);
        const std::vector<std::uint32_t> before = target.words;
        EXPECT_FALSE(fillPolygonWithPicture(target.rows(), c.polygon, true, picture.picture(), c.place, c.shade));
        EXPECT_TRUE(target.words == before);
    }
}

}  // namespace
}  // namespace qw::drawing
