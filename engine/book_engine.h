// BookEngine: the open book as an open book on the screen. It reads the page pictures from the
// book's PageSource when a spread needs them (a bounded cache keeps them decoded, and a worker
// thread reads the neighbouring spreads' pictures ahead: page_pictures.h), composes the four page pictures of the
// target and current spreads, and turns pages: the page curl one step per step(), or one of
// the twelve transitions as a sequence of frames, each also one step().
//
// Spreads: spread s shows page 2s-1 on the left and 2s on the right; spread 1 is the book
// closed on its front cover, spread n/2 closed on its back cover.
//
// States:
//   Idle        currentSpread == targetSpread, no transition; step() redraws and returns 1.
//   Curling     currentSpread != targetSpread; each step() advances the curl by flipSpeed
//               pixels and returns 0. It ends when the frame counter reaches pageWidth (the
//               turn completes) or falls below 0 (cancelled); either way onSpreadReached gets
//               the spread the book rests on. After stop() the next step cancels the turn
//               without reporting it.
//   Transition  a transition's frames are left to play (spreads already equal the new one);
//               each step() draws one frame, and the step drawing the last one returns 1 and
//               calls onSpreadReached. pauseAfterStep() says how long the window waits.
// While not Idle, goToSpread and the transitions are refused; jumpToSpread (used before a
// reload) ends any turn.
//
// Invariants: idle means currentSpread == targetSpread. After goToSpread, page images 1 and 2
// hold composedSpread's pages; after init all four hold currentSpread's pages.
//
// The engine never sleeps, starts no timer and never reads the clock: the window's timer calls
// step(), and the window seeds the random generator (seedRandom). It draws into its own canvas
// surface, which the window copies to the screen when it paints (painting does not step: a
// step during a transition would draw its next frame). init makes a new canvas. The resting
// spread (pages and gutter) is drawn once per composition, from the first curl frame on, and
// kept; a step then restores from it only what the last curl frame drew on the canvas and draws
// the new frame there, and the spread image is brought up to the canvas when it is read. A book
// at rest that no turn has needed it for draws its pages into the spread image and copies them.
//
// Borrowed: the backend, for the engine's whole life.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/status.h"
#include "drawing/backend.h"
#include "engine/book_content.h"
#include "engine/page_pictures.h"
#include "engine/page_source.h"

namespace qw::engine {

class Transition;
struct TransitionContext;

enum class FlipMode : std::int32_t {
    Curl = 0,
    DissolveFine = 1,
    WipeFromEdges = 2,
    WipeFromSpine = 3,
    FadeIn = 4,
    Blinds = 5,
    WipeLeftToRight = 6,
    WipeTopToBottom = 7,
    Swing = 8,
    SpinZoom = 9,
    ZoomIn = 10,
    DissolveTiles = 11,
    Slide = 12,
    Random = 88,
};

constexpr int kDefaultFlipSpeed = 58;
constexpr drawing::Argb kColourKey = drawing::makeArgb(255, 230, 230, 255);

class BookEngine {
public:
    using SpreadReachedHandler = std::function<void(int spread)>;
    using CornerHandler = std::function<void(double x, double y)>;

    explicit BookEngine(drawing::Backend& backend);
    ~BookEngine();
    BookEngine(const BookEngine&) = delete;
    BookEngine& operator=(const BookEngine&) = delete;

    // (Re)initialises for a loaded book and composes the current spread. Keeps the spreads and
    // handlers of the previous load, so a reload shows the same spread; a spread beyond the new
    // book is brought back to its last spread. InvalidArgument for an odd or empty page list
    // or sizes the backend cannot make; the engine then keeps the book it had.
    Status init(int pageWidth, int pageHeight, std::vector<common::Bytes> pages, BookContent content,
                BookLook look, bool pageShadow, const std::string& pageNumberStyle = {});
    // The same with the pictures read from `pages` when a spread needs them. (A template, so
    // that a braced empty list still means the page list above.)
    template <typename Source>
        requires std::derived_from<Source, PageSource>
    Status init(int pageWidth, int pageHeight, std::shared_ptr<Source> pages, BookContent content, BookLook look,
                bool pageShadow, const std::string& pageNumberStyle = {})
    {
        return initFrom(pageWidth, pageHeight, std::move(pages), std::move(content), std::move(look), pageShadow,
                        pageNumberStyle);
    }

    // Page images 1, 2 := spread a; 3, 4 := the current spread.
    void composeSpreads(int a);
    // Starts a curl turn to spread a (rounded). Returns currentSpread when refused because a
    // turn is running, else targetSpread after the call (unchanged when a is out of range).
    int goToSpread(double a);
    // One frame; 1 when idle afterwards (or the transition's last frame was drawn), else 0.
    // The neighbours of a spread just composed are read ahead once its first frame is drawn, so
    // that the worker takes nothing from that frame.
    int step();
    void drawStaticSpread();
    void curlForward(int& frame);
    void curlBackward(int& frame);

    int pageCount() const { return m_pageCount; }
    int targetSpreadNumber() const { return m_targetSpread; }
    int currentSpreadNumber() const { return m_currentSpread; }
    int pageWidthOf() const { return m_pageWidth; }
    int pageHeightOf() const { return m_pageHeight; }
    void setSpreadReachedHandler(SpreadReachedHandler handler) { m_onSpreadReached = std::move(handler); }
    void setFlipSpeed(int speed) { m_flipSpeed = speed; }
    int flipSpeed() const { return m_flipSpeed; }
    // Both spreads := v, any turn dropped, nothing drawn. Refused for a spread below 1.
    void jumpToSpread(int v);
    void setCornerHandler(CornerHandler handler) { m_onCornerMoved = std::move(handler); }
    void stop() { m_stopRequested = true; }

    // Previews and pictures for the editors (they draw on the canvas, not the spread).
    void previewPageText(const std::string& text, int pageIndex);
    void previewTitle(const std::string& text, double x, double y, const drawing::Brush& brush,
                      const drawing::Font& font);
    void showPlacementBox(double x, double y, std::optional<double> width = std::nullopt,
                          std::optional<double> height = std::nullopt);
    void prepareEditBackground(int pageIndex);
    // The page's picture, or the default background of its side when it has none (< 89 bytes)
    // or it does not decode.
    common::Bytes pagePicture(int pageIndex) const;
    // As stored (unpacked), read from the source without filling the picture cache, so a pass
    // over every page (a reader build, an export) holds one picture at a time.
    common::Bytes storedPagePicture(int pageIndex) const;
    // A page of the target spread with its illustration and/or title burnt in, as BMP.
    Result<common::Bytes> bakeOverlays(bool leftSide, bool withIllustration, bool withTitle);

    // Transitions: each starts the turn to spread a and leaves its frames to step(). Forward
    // and backward matter only to Swing and Slide. Refused unless idle.
    void startTransition(FlipMode mode, int a, bool forward = true);
    void dissolveFine(int a) { startTransition(FlipMode::DissolveFine, a); }
    void wipeFromEdges(int a) { startTransition(FlipMode::WipeFromEdges, a); }
    void wipeFromSpine(int a) { startTransition(FlipMode::WipeFromSpine, a); }
    void fadeIn(int a) { startTransition(FlipMode::FadeIn, a); }
    void blinds(int a) { startTransition(FlipMode::Blinds, a); }
    void wipeLeftToRight(int a) { startTransition(FlipMode::WipeLeftToRight, a); }
    void wipeTopToBottom(int a) { startTransition(FlipMode::WipeTopToBottom, a); }
    void swingForward(int a) { startTransition(FlipMode::Swing, a, true); }
    void swingBackward(int a) { startTransition(FlipMode::Swing, a, false); }
    void spinZoom(int a) { startTransition(FlipMode::SpinZoom, a); }
    void zoomIn(int a) { startTransition(FlipMode::ZoomIn, a); }
    void dissolveTiles(int a) { startTransition(FlipMode::DissolveTiles, a); }
    void slideForward(int a) { startTransition(FlipMode::Slide, a, true); }
    void slideBackward(int a) { startTransition(FlipMode::Slide, a, false); }

    // One turn in `mode` to spread a: the curl (goToSpread, at the current speed), a
    // transition, or for Random a mode drawn by drawRandomMode(). The window still sets the
    // speed and chooses the curl for opening and closing the book.
    void turn(FlipMode mode, int a, bool forward);

    bool transitionPlaying() const { return m_transition != nullptr; }
    bool idle() const { return m_currentSpread == m_targetSpread && !transitionPlaying(); }
    // Milliseconds the window waits before the next step (0 for the curl and when idle).
    int pauseAfterStep() const { return m_pauseAfterStep; }

    void seedRandom(std::uint32_t seed) { m_random.seed(seed); }
    // A draw for the random mode: 0 (the curl, at the speed of the last turn) … 12.
    FlipMode drawRandomMode();
    std::mt19937& random() { return m_random; }

    // What the window shows; 2·pageWidth × pageHeight.
    const drawing::Surface* canvas() const { return m_canvas.get(); }
    // The last frame a step drew (or what a transition or preview left there).
    const drawing::Image* spreadImage() const;
    const drawing::Image* pageImage(int k) const { return m_pageImages[k - 1].get(); }
    const BookContent& content() const { return m_content; }
    // Ascending: the pages the loader found damaged and those whose picture has since failed to
    // unpack or decode when shown.
    std::vector<int> damagedPages() const;
    // Unpacks and decodes every page picture, so damagedPages names all of them; costs a
    // decode per page.
    void checkPictures();
    // The picture cache and its read-ahead (limit, what it holds; waitForReadAhead for tests).
    PagePictures& pictures() const { return m_pictures; }

private:
    Status initFrom(int pageWidth, int pageHeight, std::shared_ptr<PageSource> pages, BookContent content,
                    BookLook look, bool pageShadow, const std::string& pageNumberStyle);
    bool hasBook() const { return m_canvas != nullptr; }
    int spreadCount() const { return pageCount() / 2; }
    const PageOverlay* overlayOf(int pageIndex) const;
    const std::string& textOf(int pageIndex) const;
    const common::Bytes& defaultBackground(int pageIndex) const;
    void readAheadAround(int spread);
    std::unique_ptr<drawing::Image> composePage(int pageIndex);
    // The page's own picture when it has one of at least minSize bytes that decodes, else the
    // default background of its side.
    void drawPageBackground(drawing::Graphics& g, int pageIndex, std::size_t minSize);
    bool drawBackground(drawing::Graphics& g, common::ByteSpan bytes);
    void drawIllustration(drawing::Graphics& g, const PageOverlay& overlay);
    void drawTitle(drawing::Graphics& g, const PageOverlay& overlay, std::uint8_t alpha,
                   bool fallBackToDefaultFont);
    void drawPageNumber(drawing::Graphics& g, int pageIndex);
    void drawGutterBands(drawing::Graphics& g, int bandWidth);
    bool gutterShown() const;
    void fillBand(drawing::Graphics& g, drawing::PointF from, std::uint8_t fromAlpha, drawing::PointF to,
                  std::uint8_t toAlpha, drawing::RectF rect);
    // Page image k (0 … 3) to draw on, copied first when it is shared; null when there is none.
    drawing::Image* ownedPageImage(int k);
    void drawPageBand(int k, bool leftPage);
    void startPendingReadAhead();
    void drawRestingPages(drawing::Graphics& g);
    int restingKey() const;
    bool ensureRestingSpread();
    void restoreRestingSpread();
    drawing::Graphics& frameGraphics();
    void markCurlDrawn(drawing::Rect bounds);
    // The rows of the canvas each polygon may have touched (page_curl.cpp).
    void markCurlRows(std::span<const drawing::PointF> a, std::span<const drawing::PointF> b);
    // Nothing known about what the spread image and the canvas hold: the next step draws both
    // whole.
    void forgetFrame();
    // The spread image := the frame on the canvas, when a step drew it there since.
    void syncSpreadImage() const;
    drawing::Rect wholeSpread() const;
    int stepFrame();
    void curl(int& frame, bool forward);
    void finishCurl(int& frame, bool completed);
    bool pagesComposed() const;
    std::unique_ptr<Transition> startCopyTransition(FlipMode mode, int a, bool forward);
    std::unique_ptr<Transition> startFlatTransition(FlipMode mode, int a, bool forward);
    int stepTransition();
    TransitionContext transitionContext();
    std::unique_ptr<drawing::Surface> newSpreadSurface();

    drawing::Backend& m_backend;
    int m_pageWidth = 0;
    int m_pageHeight = 0;
    std::unique_ptr<drawing::Image> m_spreadImage;  // the spread drawn off-screen each frame
    std::unique_ptr<drawing::Graphics> m_spreadGraphics;
    std::unique_ptr<drawing::Surface> m_canvas;  // what the window shows
    int m_currentSpread = 1;  // the spread shown
    int m_targetSpread = 1;   // the spread being turned to; == current when idle
    SpreadReachedHandler m_onSpreadReached;
    CornerHandler m_onCornerMoved;
    int m_flipSpeed = kDefaultFlipSpeed;  // curl pixels per step; negative falls back
    bool m_stopRequested = false;         // consumed by the next step
    int m_composedSpread = 1;  // the spread last asked for by goToSpread
    // The page pictures, read when a spread needs them; mutable as the const readers of
    // pictures fill the cache.
    mutable PagePictures m_pictures;
    int m_pageCount = 0;
    // 1, 2: left and right page of the target spread; 3, 4: of the current spread. When both
    // spreads are one, 3 and 4 share 1's and 2's pictures (ownedPageImage copies before drawing).
    std::array<std::shared_ptr<drawing::Image>, 4> m_pageImages;
    // The spread whose neighbours are read ahead once the next step has drawn its frame; 0: none.
    int m_readAheadSpread = 0;
    std::unique_ptr<drawing::SolidBrush> m_textBrush;
    std::unique_ptr<drawing::Font> m_textFont;
    drawing::StringFormat m_textFormat = drawing::StringFormat::genericDefault();
    std::unique_ptr<drawing::Image> m_editBackground;  // a page without text, for the text editor
    drawing::StringFormat m_rightNumberFormat = drawing::StringFormat::rightToLeftFormat();
    bool m_pageShadow = false;      // draw the gutter shadow
    std::string m_pageNumberFormat;  // with "#" already replaced by n - 4
    BookContent m_content;
    BookLook m_look;
    int m_flipFrame = 0;  // pixels the curl has advanced along the bottom edge

    // The resting spread (both pages and the gutter shadow) drawn once per composition, and
    // which pages and gutter it shows (restingKey(); 0 when stale). Every step starts from it.
    std::unique_ptr<drawing::Image> m_restingSpread;
    int m_restingKey = 0;
    // Where the spread image and the canvas may differ from m_restingSpread (what the curl drew
    // last); nullopt when unknown. A step copies only these rectangles.
    mutable std::optional<drawing::Rect> m_spreadDirty;
    std::optional<drawing::Rect> m_canvasDirty;
    // With the resting spread at hand, a step draws its frame on the canvas (m_frameOnCanvas),
    // and the spread image catches up only when read (m_spreadBehind).
    bool m_frameOnCanvas = false;
    mutable bool m_spreadBehind = false;
    // Within m_canvasDirty, band by band of kDirtyBandRows rows, the columns the curl drew on
    // the canvas (a turned page's edges are slanted: its bounding rectangle holds nearly twice
    // its pixels). Valid only while the frame is drawn on the canvas.
    static constexpr int kDirtyBandRows = 8;
    std::vector<drawing::Rect> m_canvasDirtyBands;
    bool m_canvasBandsValid = false;
    std::uint64_t m_stepPass = 0;  // tells a step that the curl's last step drew the frame

    std::mt19937 m_random;
    std::vector<std::vector<drawing::Point>> m_tileOrder;  // mode 1, kept for the engine's life
    std::unique_ptr<Transition> m_transition;
    int m_transitionFrame = 0;  // frames drawn so far
    int m_pauseAfterStep = 0;
};

}  // namespace qw::engine
