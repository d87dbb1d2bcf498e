#include "engine/page_curl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <span>
#include <sstream>

#include "engine/book_engine.h"
#include "engine_test_book.h"
#include "support/recording_backend.h"

namespace qw::engine {
namespace {

using drawing::PointF;

double dist(PointF a, PointF b) { return std::hypot(a.x - b.x, a.y - b.y); }

constexpr double W = 316;
constexpr double H = 588;

TEST(PageCurlTest, FoldEndsRunAlongTheEdgesAndMeetTheSpineTogether)
{
    struct Case {
        double q;
        PointF b;
        PointF t;
        bool onTop;
    } cases[] = {
        {58, {574, 588}, {632, 588 - 58 * 904 / 316.0}, false},
        {205.5, {426.5, 588}, {632, 588 - 205.5 * 904 / 316.0}, false},  // s = H - 0.09
        {210, {422, 588}, {632 - (210 * 904 / 316.0 - 588), 0}, true},
        {316, {316, 588}, {316, 0}, true},  // both at the spine
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.q);
        const FoldGeometry f = forwardFold(W, H, c.q);
        EXPECT_NEAR(f.b.x, c.b.x, 1e-9);
        EXPECT_NEAR(f.b.y, c.b.y, 1e-9);
        EXPECT_NEAR(f.t.x, c.t.x, 1e-9);
        EXPECT_NEAR(f.t.y, c.t.y, 1e-9);
        EXPECT_EQ(f.onTopEdge, c.onTop);
        EXPECT_EQ(f.r.y, f.t.y);
        if (c.onTop) {
            EXPECT_EQ(f.rFolded.y, 0);
        }
    }
}

TEST(PageCurlTest, TheFoldedCornerIsTheCornerReflectedAcrossTheFold)
{
    for (double q : {20.0, 116.0, 250.0, 348.0}) {
        SCOPED_TRACE(q);
        const FoldGeometry f = forwardFold(W, H, q);
        // Reflection keeps distances to every point of the fold line.
        EXPECT_NEAR(dist(f.kFolded, f.b), dist(f.k, f.b), 1e-6);
        EXPECT_NEAR(dist(f.kFolded, f.t), dist(f.k, f.t), 1e-6);
        EXPECT_GT(dist(f.kFolded, f.k), 0);
        // The page's bottom edge, turned by the angle, runs from K' through B.
        EXPECT_NEAR(std::tan(f.angle), (f.b.y - f.kFolded.y) / (f.b.x - f.kFolded.x), 1e-9);
        // The revealed-page shadow leads away from the fold towards K, 30 pixels long.
        EXPECT_NEAR(dist(f.revealedShadowEnd, f.d1), 30, 1e-6);
        EXPECT_LT(dist(f.revealedShadowEnd, f.k), dist(f.d1, f.k));
    }
}

TEST(PageCurlTest, BackwardIsTheMirrorImageAboutTheSpine)
{
    const FoldGeometry f = forwardFold(W, H, 116);
    const FoldGeometry m = mirroredFold(f, W);
    EXPECT_EQ(m.k.x, 0);
    EXPECT_EQ(m.b.x, 116);
    EXPECT_NEAR(m.kFolded.x, 2 * W - f.kFolded.x, 1e-9);
    EXPECT_EQ(m.kFolded.y, f.kFolded.y);
    EXPECT_NEAR(std::tan(m.angle), (m.b.y - m.kFolded.y) / (m.b.x - m.kFolded.x), 1e-9);
}


// --- what a mid-turn frame shows -------------------------------------------------------------

constexpr int kW = 401;  // the page of an 800 × 588 window
constexpr int kH = 590;
constexpr int kSplitX = 100;  // every page picture has four quadrants around (kSplitX, kH / 2)

drawing::Argb quadrantColour(int page, bool right, bool lower)
{
    return drawing::makeArgb(255, 60 + 20 * page, right ? 200 : 90, lower ? 210 : 100);
}

drawing::Argb pictureColour(int page, PointF local)
{
    return quadrantColour(page, local.x >= kSplitX, local.y >= kH / 2.0);
}

// Sample points this close to a quadrant edge may show either side.
bool clearOfQuadrantEdges(PointF local)
{
    return std::abs(local.x - kSplitX) >= 3 && std::abs(local.y - kH / 2.0) >= 3;
}

common::Bytes quadrantPicture(int page)
{
    auto c = test::makeCanvas(kW, kH);
    for (bool right : {false, true}) {
        for (bool lower : {false, true}) {
            auto brush = test::qtBackend().createSolidBrush(quadrantColour(page, right, lower));
            c.graphics->fillRectangle(*brush, {right ? double(kSplitX) : 0.0, lower ? kH / 2.0 : 0.0,
                                               right ? double(kW - kSplitX) : double(kSplitX), kH / 2.0});
        }
    }
    c.graphics.reset();
    auto bytes = c.image->encode(drawing::ImageFormat::Png);
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? *bytes : common::Bytes();
}

// Eight quadrant pictures: four spreads.
std::vector<common::Bytes> quadrantBook()
{
    std::vector<common::Bytes> pages;
    for (int page = 1; page <= 8; ++page)
        pages.push_back(quadrantPicture(page));
    return pages;
}

// The book opened at `spread` and drawn once.
void openQuadrantBook(BookEngine& e, const std::vector<common::Bytes>& pages, int spread)
{
    e.jumpToSpread(spread);
    ASSERT_OK(e.init(kW, kH, pages, {}, {}, true));
    e.step();
}

double cross(PointF o, PointF a, PointF b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// How far `p` lies inside the convex polygon (negative outside); edges of length 0 are skipped.
double depthInside(std::span<const PointF> poly, PointF p)
{
    double area = 0;
    for (std::size_t i = 0; i < poly.size(); ++i)
        area += cross({0, 0}, poly[i], poly[(i + 1) % poly.size()]);
    double depth = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const PointF a = poly[i];
        const PointF b = poly[(i + 1) % poly.size()];
        const double len = dist(a, b);
        if (len > 1e-9)
            depth = std::min(depth, (area > 0 ? 1 : -1) * cross(a, b, p) / len);
    }
    return depth;
}

PointF reflectedAcross(PointF p, PointF a, PointF b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double u = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
    return {2 * (a.x + u * dx) - p.x, 2 * (a.y + u * dy) - p.y};
}

bool darker(drawing::Argb shaded, drawing::Argb page)
{
    for (int shift = 0; shift < 24; shift += 8) {
        if (((shaded >> shift) & 0xFF) > 0.9 * ((page >> shift) & 0xFF))
            return false;
    }
    return true;
}

// Every sample point of a mid-turn frame away from an edge (of a shape, a quadrant or a shadow)
// must show the page the fold puts there: the page staying flat, the part of the turning page
// still lying down, the page it uncovers, and the back of the turning page, turned so that its
// lifted corner sits on the folded corner. Both shadows darken the pages at the fold.
TEST(PageCurlFrameTest, MidTurnFrameShowsEachPageWhereTheFoldPutsIt)
{
    const std::vector<common::Bytes> pages = quadrantBook();
    struct Case {
        const char* name;
        int from;
        int to;
        int q;
    } cases[] = {
        {"forward, fold across the corner", 2, 3, 150},
        {"forward, fold reaching the top edge", 2, 3, 250},
        {"backward, fold across the corner", 3, 2, 150},
        {"backward, fold reaching the top edge", 3, 2, 330},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BookEngine e{test::qtBackend()};
        e.jumpToSpread(c.from);
        ASSERT_OK(e.init(kW, kH, pages, {}, {}, false));
        e.setFlipSpeed(c.q);
        e.goToSpread(c.to);
        ASSERT_EQ(e.step(), 0);
        const drawing::Surface& frame = *e.canvas();

        const bool forward = c.to > c.from;
        FoldGeometry f = forwardFold(kW, kH, c.q);
        if (!forward)
            f = mirroredFold(f, kW);
        const int back = forward ? 5 : 4;
        const int revealed = forward ? 6 : 3;
        const int rightFlat = forward ? 4 : 6;
        const int leftFlat = forward ? 3 : 5;
        const double revealedLeft = forward ? kW : 0;
        // A point of the flap shows the turning page's back at the mirror of its reflection.
        auto backLocal = [&](PointF p) {
            const PointF r = reflectedAcross(p, f.b, f.t);
            return PointF{forward ? 2.0 * kW - r.x : kW - r.x, r.y};
        };
        const PointF area[] = {f.b, f.t, f.r, f.k};
        const PointF flap[] = {f.b, f.kFolded, f.rFolded, f.t};

        int counts[4] = {};
        int wrong = 0;
        std::ostringstream firstWrong;
        for (int y = 1; y < kH; y += 5) {
            for (int x = 1; x < 2 * kW; x += 5) {
                const PointF p{x + 0.5, y + 0.5};
                const double inFlap = depthInside(flap, p);
                const double inArea = depthInside(area, p);
                const double fromFold = std::abs(cross(f.b, f.t, p)) / dist(f.b, f.t);
                int page = 0;
                PointF local;
                int kind = 0;
                if (inFlap >= 3 && fromFold >= 33) {
                    local = backLocal(p);
                    if (local.x < 3 || local.x > kW - 3 || local.y < 3 || local.y > kH - 3)
                        continue;
                    page = back;
                    kind = 0;
                } else if (inArea >= 3 && fromFold >= 33 && inFlap <= -3) {
                    page = revealed;
                    local = {p.x - revealedLeft, p.y};
                    kind = 1;
                } else if (inArea <= -3 && inFlap <= -3 && std::abs(p.x - kW) >= 3) {
                    page = p.x > kW ? rightFlat : leftFlat;
                    local = {p.x > kW ? p.x - kW : p.x, p.y};
                    kind = p.x > kW ? 2 : 3;
                } else {
                    continue;
                }
                if (!clearOfQuadrantEdges(local))
                    continue;
                ++counts[kind];
                const drawing::Argb want = pictureColour(page, local);
                const drawing::Argb got = frame.pixel(x, y);
                if (!test::near(got, want, 6) && wrong++ == 0)
                    firstWrong << "(" << x << "," << y << ") page " << page << " 0x" << std::hex << got
                               << " vs 0x" << want;
            }
        }
        EXPECT_EQ(wrong, 0) << firstWrong.str();
        for (int kind = 0; kind < 4; ++kind)
            EXPECT_GT(counts[kind], 15) << "too few sample points of kind " << kind;

        const double g = dist(f.k, f.d1);
        const PointF n{(f.k.x - f.d1.x) / g, (f.k.y - f.d1.y) / g};
        const PointF onRevealed{f.d1.x + 5 * n.x, f.d1.y + 5 * n.y};
        const PointF onFlap{f.d1.x - 5 * n.x, f.d1.y - 5 * n.y};
        EXPECT_TRUE(darker(frame.pixel(int(onRevealed.x), int(onRevealed.y)),
                           pictureColour(revealed, {onRevealed.x - revealedLeft, onRevealed.y})));
        EXPECT_TRUE(darker(frame.pixel(int(onFlap.x), int(onFlap.y)), pictureColour(back, backLocal(onFlap))));
    }
}

// Both shadows fade from the fold to nothing 30 pixels away, on every fold: on a page wider
// than tall the flap's band along the fold reached further and the ramp started again there,
// and near the top of a steep fold it stopped short, cutting the ramp off with a hard edge.
TEST(PageCurlFrameTest, ShadowsFadeOutThirtyPixelsFromTheFold)
{
    const std::vector<common::Bytes> pages = quadrantBook();
    struct Case {
        int w;
        int h;
        int q;
        bool forward;
    } cases[] = {
        {600, 300, 220, true},   // the flap's band reaches 52 pixels from the fold
        {600, 300, 300, false},
        {kW, kH, 232, true},     // the band was 11 pixels wide at the top of the fold
        {kW, kH, 120, false},
        {kW, kH, 330, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << (c.forward ? " forward" : " backward")
                                        << " q " << c.q);
        BookEngine e{test::qtBackend()};
        e.jumpToSpread(c.forward ? 2 : 3);
        ASSERT_OK(e.init(c.w, c.h, pages, {}, {}, false));
        e.setFlipSpeed(c.q);
        e.goToSpread(c.forward ? 3 : 2);
        ASSERT_EQ(e.step(), 0);
        FoldGeometry f = forwardFold(c.w, c.h, c.q);
        if (!c.forward)
            f = mirroredFold(f, c.w);
        const PointF flap[] = {f.b, f.kFolded, f.rFolded, f.t};
        const PointF area[] = {f.b, f.t, f.r, f.k};
        // Page pixels to picture pixels (the pictures are kW × kH, scaled onto the page).
        auto picture = [&](PointF local) { return PointF{local.x * kW / c.w, local.y * kH / c.h}; };
        int beyond = 0;
        int fading = 0;
        int wrong = 0;
        std::ostringstream firstWrong;
        for (int y = 1; y < c.h; ++y) {
            for (int x = 1; x < 2 * c.w; ++x) {
                const PointF p{x + 0.5, y + 0.5};
                const double fromFold = std::abs(cross(f.b, f.t, p)) / dist(f.b, f.t);
                const bool far = fromFold >= 33 && fromFold <= 70;
                const bool near = fromFold >= 8 && fromFold <= 14;
                if (!far && !near)
                    continue;
                PointF local;
                int page = 0;
                if (depthInside(flap, p) >= 3) {
                    const PointF r = reflectedAcross(p, f.b, f.t);
                    local = {c.forward ? 2.0 * c.w - r.x : c.w - r.x, r.y};
                    page = c.forward ? 5 : 4;
                } else if (far && depthInside(area, p) >= 3 && depthInside(flap, p) <= -3) {
                    local = {c.forward ? p.x - c.w : p.x, p.y};
                    page = c.forward ? 6 : 3;
                } else {
                    continue;
                }
                const PointF at = picture(local);
                if (at.x < 4 || at.x > kW - 4 || at.y < 4 || at.y > kH - 4 || std::abs(at.x - kSplitX) < 5 ||
                    std::abs(at.y - kH / 2.0) < 5)
                    continue;
                const drawing::Argb want = pictureColour(page, at);
                const drawing::Argb got = e.canvas()->pixel(x, y);
                const bool ok = far ? test::near(got, want, 6) : darker(got, want);
                ++(far ? beyond : fading);
                if (!ok && wrong++ == 0)
                    firstWrong << "(" << x << "," << y << ") page " << page << ", " << fromFold
                               << " px from the fold: 0x" << std::hex << got << " vs 0x" << want;
            }
        }
        EXPECT_EQ(wrong, 0) << firstWrong.str();
        EXPECT_GT(beyond, 100);
        EXPECT_GT(fading, 100);
    }
}

// One colour per page, the page lying flat beside the turning one far from the others, so that
// it would show if it leaked into the fold.
common::Bytes flatPicture(int page)
{
    static const drawing::Argb colours[] = {0xFFE0E0E0, 0xFFF0DCB4, 0xFFB4DCF0, 0xFF20F020,
                                            0xFFF0B4DC, 0xFFC8C8C8, 0xFF20F020, 0xFFFAFAF0};
    auto c = test::makeCanvas(kW, kH);
    c.graphics->clear(colours[(page - 1) % 8]);
    c.graphics.reset();
    auto bytes = c.image->encode(drawing::ImageFormat::Png);
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? *bytes : common::Bytes();
}

// Across the fold every pixel lies between the shaded back of the turning page and the shaded
// page it uncovers: a smoothed fold pixel once showed the flap unshaded, or the page that lay
// there before the turn, as a thin light seam along the fold. The flap's outer edges are
// smoothed.
TEST(PageCurlFrameTest, TheFoldHasNoSeamAndTheFlapSmoothEdges)
{
    std::vector<common::Bytes> pages;
    for (int page = 1; page <= 8; ++page)
        pages.push_back(flatPicture(page));
    struct Case {
        int from;
        int to;
        int q;
    } cases[] = {{2, 3, 150}, {2, 3, 250}, {2, 3, 390}, {3, 2, 150}, {3, 2, 330}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " q " << c.q);
        BookEngine e{test::qtBackend()};
        e.jumpToSpread(c.from);
        ASSERT_OK(e.init(kW, kH, pages, {}, {}, false));
        e.setFlipSpeed(c.q);
        e.goToSpread(c.to);
        ASSERT_EQ(e.step(), 0);
        const drawing::Surface& frame = *e.canvas();
        FoldGeometry f = forwardFold(kW, kH, c.q);
        if (c.to < c.from)
            f = mirroredFold(f, kW);
        auto channel = [&](int x, int y, int shift) { return static_cast<int>((frame.pixel(x, y) >> shift) & 0xFF); };
        int rows = 0;
        int wrong = 0;
        std::ostringstream firstWrong;
        const int top = static_cast<int>(std::min(f.b.y, f.t.y)) + 10;
        const int bottom = static_cast<int>(std::max(f.b.y, f.t.y)) - 10;
        for (int y = top; y < bottom; ++y) {
            const double fold = f.b.x + (y + 0.5 - f.b.y) * (f.t.x - f.b.x) / (f.t.y - f.b.y);
            const int x0 = static_cast<int>(std::floor(fold));
            if (fold < 5 || fold > 2 * kW - 5)
                continue;
            ++rows;
            for (int shift = 0; shift < 24; shift += 8) {
                const int a = channel(static_cast<int>(std::lround(fold - 3.5)), y, shift);
                const int b = channel(static_cast<int>(std::lround(fold + 3.5)), y, shift);
                // The shadows darken towards the fold: up to about 9 levels below either side.
                for (int x = x0 - 1; x <= x0 + 1; ++x) {
                    const int v = channel(x, y, shift);
                    if ((v > std::max(a, b) + 3 || v < std::min(a, b) - 12) && wrong++ == 0)
                        firstWrong << "(" << x << "," << y << ") channel at " << shift << ": " << v
                                   << " beside " << a << " and " << b;
                }
            }
        }
        EXPECT_GT(rows, 100);
        EXPECT_EQ(wrong, 0) << firstWrong.str();

        // Along the flap's bottom edge K'B, over the flat page, pixels mix the two colours.
        int mixed = 0;
        int samples = 0;
        for (double u = 0.2; u <= 0.8; u += 0.02) {
            const PointF p{f.kFolded.x + u * (f.b.x - f.kFolded.x), f.kFolded.y + u * (f.b.y - f.kFolded.y)};
            if (p.y > kH - 2 || p.x < 1 || p.x > 2 * kW - 2)
                continue;
            ++samples;
            const drawing::Argb got = frame.pixel(static_cast<int>(p.x), static_cast<int>(p.y));
            const drawing::Argb flapSide = frame.pixel(static_cast<int>(p.x), static_cast<int>(p.y) - 3);
            const drawing::Argb pageSide = frame.pixel(static_cast<int>(p.x), static_cast<int>(p.y) + 3);
            mixed += !test::near(got, flapSide, 8) && !test::near(got, pageSide, 8) ? 1 : 0;
        }
        if (samples > 5) {
            EXPECT_GT(mixed, samples / 3) << "of " << samples;
        }
    }
}

// --- frames drawn from the kept resting spread -----------------------------------------------

// However the engine got to a frame, the frame is the one a fresh engine draws for the same
// turn: a resting spread or canvas kept from before a composition, a reload, a jump, a preview
// or a transition would show the old pages or gutter somewhere.
TEST(PageCurlFrameTest, FramesAreTheSameWhateverCameBefore)
{
    const std::vector<common::Bytes> pages = quadrantBook();
    auto open = [&](BookEngine& e, int spread) { openQuadrantBook(e, pages, spread); };
    auto curlTo = [](BookEngine& e, int spread, std::initializer_list<int> speeds) {
        e.goToSpread(spread);
        for (int speed : speeds) {
            e.setFlipSpeed(speed);
            ASSERT_EQ(e.step(), 0);
        }
    };
    auto font = test::qtBackend().createDefaultFont();
    auto brush = test::qtBackend().createSolidBrush(0xFF000000);
    struct Case {
        const char* name;
        std::function<void(BookEngine&)> history;  // ends 120 pixels into a turn from 3 to 2
    } cases[] = {
        {"one step", [&](BookEngine& e) { open(e, 3); curlTo(e, 2, {120}); }},
        {"several steps, one of them back",
         [&](BookEngine& e) { open(e, 3); curlTo(e, 2, {40, 70, 30, -20, 0}); }},
        {"after a finished turn the other way",
         [&](BookEngine& e) { open(e, 2); curlTo(e, 3, {100}); e.setFlipSpeed(400); test::runToIdle(e);
                              curlTo(e, 2, {60, 60}); }},
        {"after a cancelled turn",
         [&](BookEngine& e) { open(e, 3); curlTo(e, 4, {100, 50}); e.stop(); e.step(); curlTo(e, 2, {120}); }},
        {"after a reload at another spread",
         [&](BookEngine& e) { open(e, 1); curlTo(e, 2, {100}); open(e, 3); curlTo(e, 2, {120}); }},
        {"after previews",
         [&](BookEngine& e) {
             open(e, 3);
             e.previewPageText("text", 5);
             e.showPlacementBox(30, 40, 100, 100);
             e.previewTitle("title", 500, 40, *brush, *font);
             curlTo(e, 2, {120});
         }},
        {"after transitions",
         [&](BookEngine& e) {
             open(e, 2);
             e.fadeIn(3);
             test::runToIdle(e);
             e.swingForward(4);
             test::runToIdle(e);
             e.slideBackward(3);
             test::runToIdle(e);
             curlTo(e, 2, {120});
         }},
    };
    BookEngine fresh{test::qtBackend()};
    open(fresh, 3);
    curlTo(fresh, 2, {120});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BookEngine e{test::qtBackend()};
        c.history(e);
        for (int turn = 0; turn < 2; ++turn) {  // mid-turn, then at rest on spread 2
            int wrong = 0;
            std::ostringstream firstWrong;
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < 2 * kW; ++x) {
                    const drawing::Argb want = fresh.canvas()->pixel(x, y);
                    const drawing::Argb got = e.canvas()->pixel(x, y);
                    if ((!test::near(got, want, 2) || !test::near(e.spreadImage()->pixel(x, y), want, 2)) &&
                        wrong++ == 0)
                        firstWrong << "(" << x << "," << y << ") 0x" << std::hex << got << " vs 0x" << want;
                }
            }
            EXPECT_EQ(wrong, 0) << (turn == 0 ? "mid-turn " : "at rest ") << firstWrong.str();
            e.setFlipSpeed(400);
            test::runToIdle(e);
            e.step();
            if (turn == 0) {
                fresh.setFlipSpeed(400);
                test::runToIdle(fresh);
                fresh.step();
            }
        }
        fresh.jumpToSpread(3);
        open(fresh, 3);
        curlTo(fresh, 2, {120});
    }
}

// Each step draws only what changed since the last frame; every frame must still be the one
// drawn from nothing at the same point of the turn (a fresh engine's first step), and the
// spread image must hold it too. Whole turns both ways, with the page falling back, holding
// still, stopped mid-turn, and the steps that end a turn.
TEST(PageCurlFrameTest, EveryFrameOfATurnIsTheFrameDrawnFromNothing)
{
    const std::vector<common::Bytes> pages = quadrantBook();
    auto open = [&](BookEngine& e, int spread) { openQuadrantBook(e, pages, spread); };
    // The frame `q` pixels into a turn from `from` to `to`, or the book at rest on `from`.
    auto drawnFromNothing = [&](BookEngine& e, int from, int to, int q) {
        open(e, from);
        if (q > 0) {
            e.goToSpread(to);
            e.setFlipSpeed(q);
            e.step();
        }
    };
    auto expectSameFrame = [&](BookEngine& e, BookEngine& want) {
        int wrong = 0;
        std::ostringstream firstWrong;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < 2 * kW; ++x) {
                const drawing::Argb w = want.canvas()->pixel(x, y);
                const drawing::Argb c = e.canvas()->pixel(x, y);
                const drawing::Argb s = e.spreadImage()->pixel(x, y);
                if ((c != w || s != w) && wrong++ == 0)
                    firstWrong << "(" << x << "," << y << ") canvas 0x" << std::hex << c << ", spread 0x" << s
                               << ", want 0x" << w;
            }
        }
        EXPECT_EQ(wrong, 0) << firstWrong.str();
    };
    struct Step {
        int speed;  // 0 with stop: stop() before the step
        bool stop = false;
    };
    struct Turn {
        int from;
        int to;
        std::vector<Step> steps;
    } turns[] = {
        {3, 4, {{37}, {58}, {90}, {-40}, {0}, {0}, {120}, {58}, {58}, {58}}},  // ends past the spine
        {4, 3, {{58}, {58}, {-30}, {150}, {165}}},                               // ends on the spine
        {3, 2, {{20}, {200}, {0, true}}},                                        // stopped
        {3, 2, {{90}, {-50}, {-45}}},                                            // falls back below 0
        {3, 2, {{5}, {380}, {10}, {-395}, {-1}}},  // held at 0 (the page lies flat), then cancelled
    };
    BookEngine e{test::qtBackend()};
    open(e, 3);
    for (const Turn& turn : turns) {
        ASSERT_EQ(e.currentSpreadNumber(), turn.from);
        e.goToSpread(turn.to);
        int q = 0;
        for (const Step& step : turn.steps) {
            SCOPED_TRACE(testing::Message() << turn.from << " to " << turn.to << ", " << q << " + " << step.speed
                                            << (step.stop ? " stopped" : ""));
            e.setFlipSpeed(step.speed);
            if (step.stop)
                e.stop();
            e.step();
            q = step.stop ? 0 : q + step.speed;
            const bool done = step.stop || q < 0 || q >= kW;
            const int restsOn = q >= kW ? turn.to : turn.from;
            EXPECT_EQ(e.idle(), done);
            BookEngine want{test::qtBackend()};
            drawnFromNothing(want, done ? restsOn : turn.from, turn.to, done ? 0 : q);
            expectSameFrame(e, want);
            if (done)
                break;
        }
        e.step();  // at rest: nothing changes
        BookEngine want{test::qtBackend()};
        drawnFromNothing(want, e.currentSpreadNumber(), 0, 0);
        expectSameFrame(e, want);
    }
}

// A backend whose texture brushes cannot carry a transform still gets both pages of the turn:
// each drawn through a clip of its shape, placed by the world transform.
TEST(PageCurlFrameTest, WithoutTextureTransformsThePagesAreDrawnThroughAClip)
{
    test::RecordingBackend backend;
    backend.setDecodedSize(kW, kH);
    BookEngine e{backend};
    const std::vector<common::Bytes> pages(8, common::Bytes{std::byte{1}, std::byte{2}, std::byte{3}});
    e.jumpToSpread(2);
    ASSERT_OK(e.init(kW, kH, pages, {}, {}, false));
    e.setFlipSpeed(150);
    e.goToSpread(3);
    backend.clearLog();
    ASSERT_EQ(e.step(), 0);
    std::vector<std::string> clipped;  // what is drawn between setClip and resetClip
    bool inClip = false;
    for (const std::string& line : backend.log()) {
        if (line.find(" setClip") != std::string::npos)
            inClip = true;
        else if (line.find(" resetClip") != std::string::npos)
            inClip = false;
        else if (inClip && line.find(" drawImage ") != std::string::npos)
            clipped.push_back(line.substr(line.find(" drawImage ")));
    }
    // The revealed page, again under the flap's fold edge, then the back of the turning one.
    ASSERT_EQ(clipped.size(), 3u);
    EXPECT_EQ(clipped[0], clipped[1]);
    EXPECT_NE(clipped[1], clipped[2]);
}

}  // namespace
}  // namespace qw::engine
