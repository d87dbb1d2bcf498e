// Which rectangles each transition copies per frame, and how many frames with which pause:
// the call sequence is the contract here, so these run on the recording backend.
#include "engine/book_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "support/recording_backend.h"
#include "support/test_util.h"

namespace qw::engine {
namespace {

// Page size of the recording engine; a spread is two pages side by side, 2 × 316 = 632 wide, which
// is why the full-spread rectangles below read "0,0,632,588".
constexpr int W = 316;
constexpr int H = 588;

// Engine drawing through a recording backend, so each test reads back the exact calls a frame
// made; reached collects the spreads the engine reports arriving at.
struct Recorded {
    test::RecordingBackend backend;
    BookEngine engine{backend};
    std::vector<int> reached;

    // 8 pages, 4 spreads, resting on spread 2; every picture decodes.
    Recorded()
    {
        backend.setDecodedSize(40, 40);
        std::vector<common::Bytes> pages(8, common::toBytes("picture"));
        BookContent content;
        content.pageTexts.assign(8, std::string());
        content.pageOverlays.assign(8, PageOverlay{});
        BookLook look;
        look.leftBackground = common::toBytes("left");
        look.rightBackground = common::toBytes("right");
        // Set before init, which then opens on spread 2, so the tests can turn forward to 3 and
        // back to 1.
        engine.jumpToSpread(2);
        EXPECT_OK(engine.init(W, H, pages, content, look, true, "*"));
        // Installed after init, so only arrivals from later turns are recorded; one turn to 3 must
        // leave exactly {3}.
        engine.setSpreadReachedHandler([this](int s) { reached.push_back(s); });
        // Draws the opening frame, so each test's first step belongs to the turn it starts.
        engine.step();
    }

    // The log lines of each step until the turn is over, and the pause after each.
    std::vector<std::vector<std::string>> play(std::vector<int>* pauses = nullptr)
    {
        std::vector<std::vector<std::string>> frames;
        // The cap ends a transition that never reports done instead of hanging; the frame-count
        // assertions then fail.
        for (int guard = 0; guard < 100000; ++guard) {
            // Cleared before each step so every entry of frames holds only that one frame's calls.
            backend.clearLog();
            // step returns 1 on the last frame; that frame is still pushed before the break, so
            // frames.size() counts it.
            const int done = engine.step();
            frames.push_back(backend.log());
            if (pauses)
                pauses->push_back(engine.pauseAfterStep());
            if (done == 1)
                break;
        }
        return frames;
    }
};

// Keeps the log lines that start with prefix (rfind at 0 is a starts-with test) and strips it,
// e.g. "surface1 copyFrom surface2 1,0,12,588" gives "1,0,12,588".
std::vector<std::string> copies(const std::vector<std::string>& log, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const auto& line : log)
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line.substr(prefix.size()));
    return out;
}

// For wipe from edges the first frame copies a 12-wide strip at each outer edge (x = 1 and x =
// 620, and 620 + 12 = 632), and the last frame copies both page halves and then the whole spread.
TEST(TransitionTest, FrameRectanglesCountsAndPauses)
{
    struct Case {
        const char* name;
        FlipMode mode;
        bool forward;
        int frames;
        int pause;
        // Converted to an index with frame - 1 when the copies are picked out.
        int frame;  // 1-based frame whose copies are checked
        std::vector<std::string> rects;
    } cases[] = {
        {"wipe from edges", FlipMode::WipeFromEdges, true, 26, 8, 1, {"1,0,12,588", "620,0,12,588"}},
        {"wipe from edges last", FlipMode::WipeFromEdges, true, 26, 8, 26,
         {"26,0,312,588", "320,0,312,588", "0,0,632,588"}},
        {"wipe from spine", FlipMode::WipeFromSpine, true, 31, 8, 2, {"296,0,20,588", "321,0,10,588"}},
        {"wipe left to right", FlipMode::WipeLeftToRight, true, 26, 8, 3, {"24,0,36,588"}},
        {"wipe top to bottom", FlipMode::WipeTopToBottom, true, 29, 8, 2, {"0,10,632,20"}},
        {"fade in", FlipMode::FadeIn, true, 38, 28, 5, {}},
        {"dissolve tiles", FlipMode::DissolveTiles, true, 42, 8, 1, {}},
        {"dissolve fine", FlipMode::DissolveFine, true, 147, 0, 1, {}},
        {"blinds", FlipMode::Blinds, true, 21, 15, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorded r;
        // Each case turns from the resting spread 2 to spread 3.
        r.engine.startTransition(c.mode, 3, c.forward);
        ASSERT_TRUE(r.engine.transitionPlaying());
        // The current spread is already the target before any frame has been stepped.
        EXPECT_EQ(r.engine.currentSpreadNumber(), 3);
        std::vector<int> pauses;
        const auto frames = r.play(&pauses);
        ASSERT_EQ(static_cast<int>(frames.size()), c.frames);
        EXPECT_EQ(pauses.front(), c.pause);
        EXPECT_EQ(pauses.back(), 0);
        EXPECT_EQ(r.reached, std::vector<int>{3});
        // Only copies from surface2 into surface1 are compared; other log lines are dropped by the
        // prefix.
        const auto got = copies(frames[static_cast<std::size_t>(c.frame - 1)], "surface1 copyFrom surface2 ");
        if (c.mode == FlipMode::FadeIn) {
            // frames[4] is the fifth frame, the one the table names for fade in; fade in blends
            // instead of copying, so its whole log is checked.
            EXPECT_EQ(frames[4], std::vector<std::string>{"surface1 blendFrom surface2 0,0,632,588 5"});
        } else if (c.mode == FlipMode::DissolveTiles) {
            EXPECT_EQ(got.size(), 1u);
            // One tile per frame, 100 × 100.
            EXPECT_NE(got.front().find(",100,100"), std::string::npos);
        } else if (c.mode == FlipMode::DissolveFine) {
            // 632 / 4 = 158 tiles of 4 pixels cover one row across the spread.
            EXPECT_EQ(got.size(), 158u);  // one row of 4 × 4 tiles across the spread
        } else if (c.mode == FlipMode::Blinds) {
            // Slats start at 0, 21, …, 30 × 21 = 630, each one pixel wide on the first frame.
            ASSERT_EQ(got.size(), 31u);  // 31 slats at a pitch of 21
            EXPECT_EQ(got[0], "0,0,1,588");
            EXPECT_EQ(got[1], "21,0,1,588");
            EXPECT_EQ(got[30], "630,0,1,588");
        } else {
            EXPECT_EQ(got, c.rects);
        }
    }
}

TEST(TransitionTest, FlatPagesAndSlideDrawTheRightPicturesWhere)
{
    struct Case {
        const char* name;
        FlipMode mode;
        bool forward;
        int frames;
        int pause;
    } cases[] = {
        {"swing forward", FlipMode::Swing, true, 16, 8},
        {"swing backward", FlipMode::Swing, false, 16, 8},
        {"spin zoom", FlipMode::SpinZoom, true, 20, 5},
        {"zoom in", FlipMode::ZoomIn, true, 30, 8},
        {"slide forward", FlipMode::Slide, true, 13, 8},
        {"slide backward", FlipMode::Slide, false, 13, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorded r;
        // Backward turns go from spread 2 to spread 1.
        r.engine.startTransition(c.mode, c.forward ? 3 : 1, c.forward);
        std::vector<int> pauses;
        const auto frames = r.play(&pauses);
        ASSERT_EQ(static_cast<int>(frames.size()), c.frames);
        EXPECT_EQ(pauses.front(), c.pause);
        EXPECT_EQ(r.reached, std::vector<int>{c.forward ? 3 : 1});
        EXPECT_TRUE(r.engine.idle());
        const auto& first = frames.front();
        // True when any line of the first frame's log contains text.
        const auto has = [&](const std::string& text) {
            return std::any_of(first.begin(), first.end(),
                               [&](const std::string& l) { return l.find(text) != std::string::npos; });
        };
        switch (c.mode) {
        case FlipMode::Swing:  // the old page narrows by 40 pixels towards the spine
            // 316 − 40 = 276: forward the page starts at the spine x = 316, backward it spans 40
            // to 316, ending at the spine.
            EXPECT_TRUE(has(c.forward ? "316,0,276,588" : "40,0,276,588"));
            break;
        case FlipMode::SpinZoom:  // a twentieth of the page, centred
            // 316 / 20 = 15.8 and 588 / 20 = 29.4; centred, x = (316 − 15.8) / 2 = 150.1 and y =
            // (588 − 29.4) / 2 = 279.3.
            EXPECT_TRUE(has("150.1,279.3,15.8,29.4"));
            break;
        case FlipMode::ZoomIn:
            // 316 / 30 ≈ 10.5333 and 588 / 30 = 19.6, centred at (316 − 10.5333) / 2 ≈ 152.733 and
            // (588 − 19.6) / 2 = 284.2.
            EXPECT_TRUE(has("152.733,284.2,10.5333,19.6"));
            break;
        default:
            // A 50-pixel strip: forward from the right edge, 632 − 50 = 582, backward from x = 0.
            EXPECT_TRUE(has(c.forward ? "copyFrom surface2 582,0,50,588" : "copyFrom surface2 0,0,50,588"));
            // The leading space keeps " 50,0" from matching inside "-50,0".
            EXPECT_TRUE(has(c.forward ? "-50,0" : " 50,0"));
            break;
        }
    }
}

TEST(TransitionTest, TurnsAreRefusedWhileATransitionPlays)
{
    Recorded r;
    r.engine.startTransition(FlipMode::WipeFromEdges, 3);
    r.engine.step();
    // The refused turn leaves the spread at 3, the transition's target.
    EXPECT_EQ(r.engine.goToSpread(4), 3);
    r.engine.startTransition(FlipMode::FadeIn, 4);
    // A second transition is refused too: the target stays 3.
    EXPECT_EQ(r.engine.targetSpreadNumber(), 3);
    // One of the 26 frames was stepped above, leaving 25.
    EXPECT_EQ(r.play().size(), 25u);  // the rest of the 26 frames
    // Out of range: nothing happens.
    r.engine.startTransition(FlipMode::Blinds, 5);
    EXPECT_FALSE(r.engine.transitionPlaying());
    // Neither the refused turns nor the out-of-range one report an arrival.
    EXPECT_EQ(r.reached, std::vector<int>{3});
}

TEST(TransitionTest, FineDissolveKeepsItsPatternTileDissolveShufflesAgain)
{
    Recorded r;
    // A fixed seed keeps the drawn patterns the same on every run.
    r.engine.seedRandom(7);
    auto pattern = [&](FlipMode mode, int to) {
        r.engine.startTransition(mode, to);
        std::vector<std::string> all;
        for (const auto& frame : r.play())
            for (const auto& line : frame)
                all.push_back(line);
        return all;
    };
    const auto fine1 = pattern(FlipMode::DissolveFine, 3);
    const auto fine2 = pattern(FlipMode::DissolveFine, 2);
    // Each turn copies from its own surface, so each log is filtered by that surface's name and
    // only the rectangles are compared; fine dissolve must repeat them exactly.
    EXPECT_EQ(copies(fine1, "surface1 copyFrom surface2 "), copies(fine2, "surface1 copyFrom surface3 "));
    const auto tiles1 = pattern(FlipMode::DissolveTiles, 3);
    const auto tiles2 = pattern(FlipMode::DissolveTiles, 2);
    // Tile dissolve must copy its tiles in a different order on the second turn.
    EXPECT_NE(copies(tiles1, "surface1 copyFrom surface4 "), copies(tiles2, "surface1 copyFrom surface5 "));
}

TEST(TransitionTest, CurlFramesDrawFromTheComposedPagesWithoutComposingAgain)
{
    Recorded r;
    r.engine.setFlipSpeed(58);
    r.engine.goToSpread(3);
    std::vector<std::set<std::string>> drawn;
    // Captures each drawn image's name; \b makes the match end where the digits end.
    const std::regex picture(R"(drawImage (image\d+)\b)");
    for (int k = 0; k < 5; ++k) {
        r.backend.clearLog();
        // 0 means the curl is still running, so all five frames are mid-turn.
        ASSERT_EQ(r.engine.step(), 0);
        std::set<std::string> names;
        for (const auto& line : r.backend.log())
            for (std::sregex_iterator m(line.begin(), line.end(), picture), end; m != end; ++m)
                names.insert((*m)[1]);
        drawn.push_back(names);
    }
    // The first frame draws the old pages once, into the resting spread; every frame draws the
    // resting spread and the two new pages, the same pictures each time (straight on the
    // canvas: the spread image is not copied there).
    EXPECT_EQ(drawn[0].size(), 5u);
    // Three names each: the resting spread and the two new pages.
    EXPECT_EQ(drawn[1].size(), 3u);
    // std::includes needs sorted ranges; std::set iterates in order.
    EXPECT_TRUE(std::includes(drawn[0].begin(), drawn[0].end(), drawn[1].begin(), drawn[1].end()));
    // Later frames draw exactly the same images as the second.
    for (std::size_t k = 1; k < drawn.size(); ++k)
        EXPECT_EQ(drawn[k], drawn[1]);
}

TEST(TransitionTest, RandomTurnsReachTheAskedSpreadWhateverTheDraw)
{
    Recorded r;
    r.engine.seedRandom(3);
    r.engine.setFlipSpeed(888);
    for (int to : {3, 4, 3, 2, 1, 2, 3, 4, 3, 2}) {
        SCOPED_TRACE(to);
        // The direction follows from where the engine rests, so backward steps are tested too.
        const bool forward = to > r.engine.currentSpreadNumber();
        r.engine.turn(FlipMode::Random, to, forward);
        r.play();
        EXPECT_EQ(r.engine.currentSpreadNumber(), to);
        EXPECT_TRUE(r.engine.idle());
    }
}

TEST(TransitionTest, RandomDrawsCoverEveryModeFromZeroToTwelve)
{
    Recorded r;
    r.engine.seedRandom(1);
    // Indexed by the mode's value, 0 to 12.
    std::vector<bool> seen(13, false);
    for (int k = 0; k < 1000; ++k) {
        const int m = static_cast<int>(r.engine.drawRandomMode());
        ASSERT_GE(m, 0);
        ASSERT_LE(m, 12);
        seen[static_cast<std::size_t>(m)] = true;
    }
    // All 13 values appeared in 1000 draws.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 13);
}

}  // namespace
}  // namespace qw::engine
