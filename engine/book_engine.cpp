// BookEngine: loading, the spread state machine and the transitions' set-up. Composition and
// the previews are in book_engine_compose.cpp, the curl in page_curl.cpp.
#include "engine/book_engine.h"

#include <algorithm>
#include <cmath>

#include "engine/book_loader.h"
#include "engine/page_text.h"
#include "engine/transition.h"

namespace qw::engine {

namespace {

bool isEmpty(drawing::Rect r) { return r.width <= 0 || r.height <= 0; }

drawing::Rect united(drawing::Rect a, drawing::Rect b)
{
    if (isEmpty(a))
        return b;
    if (isEmpty(b))
        return a;
    const int left = std::min(a.x, b.x);
    const int top = std::min(a.y, b.y);
    return {left, top, std::max(a.x + a.width, b.x + b.width) - left,
            std::max(a.y + a.height, b.y + b.height) - top};
}

}  // namespace

BookEngine::BookEngine(drawing::Backend& backend) : m_backend(backend), m_pictures(backend) {}

BookEngine::~BookEngine() = default;

Status BookEngine::init(int pageWidth, int pageHeight, std::vector<common::Bytes> pages,
                        BookContent content, BookLook look, bool pageShadow,
                        const std::string& pageNumberStyle)
{
    return initFrom(pageWidth, pageHeight, std::make_shared<MemoryPageSource>(std::move(pages)), std::move(content),
                    std::move(look), pageShadow, pageNumberStyle);
}

Status BookEngine::initFrom(int pageWidth, int pageHeight, std::shared_ptr<PageSource> pages, BookContent content,
                            BookLook look, bool pageShadow, const std::string& pageNumberStyle)
{
    if (pageWidth < 1 || pageHeight < 1)
        return Status::invalidArgument("page size must be positive");
    if (!pages || pages->pageCount() < 1 || pages->pageCount() % 2 != 0)
        return Status::invalidArgument("the page list must hold an even number of pages");
    // The spread to show is read and decoded on the worker while the pictures below are made
    // (when they cannot be, the book read before stays).
    const int shown = std::clamp(m_currentSpread, 1, pages->pageCount() / 2);
    std::shared_ptr<PageSource> previous = m_pictures.source();
    m_pictures.reset(pages);
    m_pictures.readAhead({2 * shown - 1, 2 * shown});
    const auto keepPrevious = [&](Status why) {
        m_pictures.reset(std::move(previous));
        return why;
    };
    auto spreadImage = m_backend.createImage(2 * pageWidth, pageHeight);
    if (!spreadImage.ok())
        return keepPrevious(spreadImage.status());
    auto spreadGraphics = m_backend.createGraphics(**spreadImage);
    if (!spreadGraphics.ok())
        return keepPrevious(spreadGraphics.status());
    auto canvas = m_backend.createSurface(2 * pageWidth, pageHeight);
    if (!canvas.ok())
        return keepPrevious(canvas.status());

    m_transition.reset();
    m_pauseAfterStep = 0;
    m_pageWidth = pageWidth;
    m_pageHeight = pageHeight;
    m_flipSpeed = kDefaultFlipSpeed;
    m_pageCount = pages->pageCount();
    m_content = std::move(content);
    m_look = std::move(look);
    m_pageShadow = pageShadow;
    m_pageNumberFormat = pageNumberFormatFor(pageNumberStyle, pageCount());
    m_textBrush = m_backend.createSolidBrush(drawing::argbFromColorRef(m_look.fontColour, 255));
    m_textFont = createPageTextFont(m_backend, m_look);
    m_spreadGraphics.reset();  // before the image it draws on
    m_spreadImage = std::move(spreadImage).value();
    m_spreadGraphics = std::move(spreadGraphics).value();
    m_canvas = std::move(canvas).value();
    m_editBackground.reset();
    m_restingSpread.reset();  // the size may have changed
    m_restingKey = 0;
    m_spreadBehind = false;  // both pictures are new
    forgetFrame();

    // A reload after pages were removed would otherwise show spreads past the book.
    const int last = spreadCount();
    m_currentSpread = std::clamp(m_currentSpread, 1, last);
    m_targetSpread = std::clamp(m_targetSpread, 1, last);
    m_composedSpread = std::clamp(m_composedSpread, 1, last);
    composeSpreads(m_currentSpread);
    return Status();
}

void BookEngine::composeSpreads(int a)
{
    if (!hasBook())
        return;
    m_restingKey = 0;
    for (auto& image : m_pageImages)
        image.reset();
    m_pageImages[0] = composePage(2 * a - 1);
    m_pageImages[1] = composePage(2 * a);
    for (int k = 0; k < 2; ++k) {
        // The same spread twice (every init, every transition): shared instead of composed again.
        if (a == m_currentSpread)
            m_pageImages[k + 2] = m_pageImages[k];
        else
            m_pageImages[k + 2] = composePage(2 * m_currentSpread - 1 + k);
    }
    m_readAheadSpread = a;
}

drawing::Image* BookEngine::ownedPageImage(int k)
{
    std::shared_ptr<drawing::Image>& image = m_pageImages[static_cast<std::size_t>(k)];
    if (image && image.use_count() > 1) {
        auto copy = image->clone();
        if (!copy.ok())
            return nullptr;
        image = std::move(copy).value();
    }
    return image.get();
}

void BookEngine::startPendingReadAhead()
{
    if (m_readAheadSpread == 0)
        return;
    const int spread = m_readAheadSpread;
    m_readAheadSpread = 0;
    readAheadAround(spread);
}

// The spreads a turn from `spread` may show next, nearest first.
void BookEngine::readAheadAround(int spread)
{
    std::vector<int> pages;
    for (int s : {spread + 1, spread - 1})
        if (s >= 1 && s <= spreadCount()) {
            pages.push_back(2 * s - 1);
            pages.push_back(2 * s);
        }
    m_pictures.readAhead(std::move(pages));
}

int BookEngine::goToSpread(double a)
{
    if (!idle())
        return m_currentSpread;
    if (!hasBook() || !std::isfinite(a) || a - spreadCount() > 1e-7 || a < 1)
        return m_targetSpread;
    m_targetSpread = static_cast<int>(std::lround(a));
    m_composedSpread = m_targetSpread;
    composeSpreads(m_targetSpread);
    return m_targetSpread;
}

int BookEngine::step()
{
    const int result = stepFrame();
    startPendingReadAhead();
    return result;
}

int BookEngine::stepFrame()
{
    if (!hasBook())
        return 1;
    if (m_transition) {
        forgetFrame();
        return stepTransition();
    }
    m_pauseAfterStep = 0;
    const std::uint64_t pass = ++m_stepPass;
    restoreRestingSpread();
    if (m_stopRequested) {
        m_stopRequested = false;
        m_flipFrame = 0;
        m_targetSpread = m_currentSpread;
    }
    int result = 1;
    if (m_targetSpread > m_currentSpread) {
        curlForward(m_flipFrame);
        result = 0;
    } else if (m_targetSpread < m_currentSpread) {
        curlBackward(m_flipFrame);
        result = 0;
    }
    // Done when the turn ended (the step that ended it drew the resting book) or the frame was
    // drawn on the canvas itself.
    if (pass != m_stepPass || m_frameOnCanvas)
        return result;
    const drawing::Rect changed =
        m_canvasDirty && m_spreadDirty ? united(*m_canvasDirty, *m_spreadDirty) : wholeSpread();
    if (!isEmpty(changed))
        m_canvas->graphics().copyFrom(*m_spreadImage, changed);
    m_canvasDirty = m_spreadDirty;
    m_canvasBandsValid = false;
    return result;
}

drawing::Rect BookEngine::wholeSpread() const { return {0, 0, 2 * m_pageWidth, m_pageHeight}; }

// Where this step's frame is drawn: on the canvas when the resting spread is there to restore
// it from (nothing is copied to the canvas afterwards), else in the spread image, which is then
// copied to the canvas. A book at rest that no turn has needed the resting spread for draws its
// pages straight into the spread image: the first frame of a book then makes one spread-sized
// picture fewer.
void BookEngine::restoreRestingSpread()
{
    m_frameOnCanvas = false;
    const bool curlComing = m_targetSpread != m_currentSpread && !m_stopRequested;
    if (!m_restingSpread && !curlComing) {
        // Drawn again only when the pages or the state changed, or something was drawn over it
        // (which forgets the frame): a book at rest costs no drawing per step.
        const int key = restingKey();
        if (m_restingKey != key || !m_spreadDirty) {
            m_spreadGraphics->clear(0);
            drawRestingPages(*m_spreadGraphics);
            m_canvasDirty.reset();  // the canvas takes it whole once
            m_restingKey = key;
        }
        m_spreadDirty = drawing::Rect{};
        return;
    }
    if (!ensureRestingSpread()) {
        m_spreadBehind = false;
        m_spreadGraphics->clear(0);
        drawRestingPages(*m_spreadGraphics);
        forgetFrame();
        return;
    }
    // The canvas := the resting spread, copying only what the last frame drew there. The
    // spread image is left behind until someone looks at it (syncSpreadImage).
    drawing::Graphics& canvas = m_canvas->graphics();
    if (m_canvasDirty && m_canvasBandsValid) {
        for (const drawing::Rect& band : m_canvasDirtyBands)
            if (!isEmpty(band))
                canvas.copyFrom(*m_restingSpread, band);
    } else {
        const drawing::Rect r = m_canvasDirty ? *m_canvasDirty : wholeSpread();
        if (!isEmpty(r))
            canvas.copyFrom(*m_restingSpread, r);
    }
    m_canvasDirty = drawing::Rect{};
    m_canvasDirtyBands.assign(static_cast<std::size_t>((m_pageHeight + kDirtyBandRows - 1) / kDirtyBandRows),
                              drawing::Rect{});
    m_canvasBandsValid = true;
    m_spreadBehind = true;
    m_frameOnCanvas = true;
}

drawing::Graphics& BookEngine::frameGraphics() { return m_frameOnCanvas ? m_canvas->graphics() : *m_spreadGraphics; }

void BookEngine::markCurlDrawn(drawing::Rect bounds)
{
    const drawing::Rect whole = wholeSpread();
    const int left = std::max(bounds.x, 0);
    const int top = std::max(bounds.y, 0);
    const int right = std::min(bounds.x + bounds.width, whole.width);
    const int bottom = std::min(bounds.y + bounds.height, whole.height);
    std::optional<drawing::Rect>& dirty = m_frameOnCanvas ? m_canvasDirty : m_spreadDirty;
    if (dirty && right > left && bottom > top)
        dirty = united(*dirty, {left, top, right - left, bottom - top});
}

void BookEngine::forgetFrame()
{
    m_spreadDirty.reset();
    m_canvasDirty.reset();
}

// The canvas holds the frame exactly while the spread image is behind (whatever draws over the
// canvas brings the spread image up first), and both differ from the resting spread only where
// their dirty rectangles say.
void BookEngine::syncSpreadImage() const
{
    if (!m_spreadBehind)
        return;
    m_spreadBehind = false;
    const drawing::Rect r = m_spreadDirty && m_canvasDirty ? united(*m_spreadDirty, *m_canvasDirty) : wholeSpread();
    if (!isEmpty(r))
        m_spreadGraphics->copyFrom(*m_canvas, r);
    m_spreadDirty = m_canvasDirty;
}

const drawing::Image* BookEngine::spreadImage() const
{
    syncSpreadImage();
    return m_spreadImage.get();
}

void BookEngine::jumpToSpread(int v)
{
    if (v < 1)
        return;
    m_transition.reset();
    m_pauseAfterStep = 0;
    m_flipFrame = 0;
    m_stopRequested = false;
    m_currentSpread = m_targetSpread = v;
    forgetFrame();
}

FlipMode BookEngine::drawRandomMode()
{
    return static_cast<FlipMode>(std::uniform_int_distribution<int>(0, 12)(m_random));
}

void BookEngine::turn(FlipMode mode, int a, bool forward)
{
    if (mode == FlipMode::Random)
        mode = drawRandomMode();
    if (mode == FlipMode::Curl)
        goToSpread(a);
    else
        startTransition(mode, a, forward);
}

// --- transitions -----------------------------------------------------------------------------

TransitionContext BookEngine::transitionContext()
{
    return TransitionContext{m_backend, m_pageWidth, m_pageHeight, m_canvas->graphics(),
                             *m_spreadImage, *m_spreadGraphics,
                             {m_pageImages[0].get(), m_pageImages[1].get(), m_pageImages[2].get(),
                              m_pageImages[3].get()}};
}

std::unique_ptr<drawing::Surface> BookEngine::newSpreadSurface()
{
    auto surface = m_backend.createSurface(2 * m_pageWidth, m_pageHeight);
    if (!surface.ok())
        return nullptr;
    drawing::Graphics& g = (*surface)->graphics();
    const double w = m_pageWidth;
    const double h = m_pageHeight;
    g.drawImage(*m_pageImages[0], drawing::RectF{0, 0, w, h});
    g.drawImage(*m_pageImages[1], drawing::RectF{w, 0, w, h});
    if (gutterShown())
        drawGutterBands(g, 31);
    return std::move(surface).value();
}

void BookEngine::startTransition(FlipMode mode, int a, bool forward)
{
    if (!hasBook() || !idle() || mode == FlipMode::Curl || mode == FlipMode::Random)
        return;
    syncSpreadImage();  // the transitions draw from it and into it
    forgetFrame();
    const bool flat = mode == FlipMode::Swing || mode == FlipMode::SpinZoom || mode == FlipMode::ZoomIn;
    m_transition = flat ? startFlatTransition(mode, a, forward) : startCopyTransition(mode, a, forward);
    m_transitionFrame = 0;
    m_pauseAfterStep = 0;
    forgetFrame();
    // Nothing to animate with (out of range, or pictures that could not be made): the next
    // step draws the new spread at rest.
    if (!m_transition && m_currentSpread == a && m_onSpreadReached)
        m_onSpreadReached(m_targetSpread);
}

bool BookEngine::pagesComposed() const
{
    return std::all_of(m_pageImages.begin(), m_pageImages.end(), [](const auto& p) { return p != nullptr; });
}

// Modes 1 … 7, 11, 12: the spreads move on at once, then the new spread is uncovered.
std::unique_ptr<Transition> BookEngine::startCopyTransition(FlipMode mode, int a, bool forward)
{
    if (a < 1 || a > spreadCount())
        return nullptr;
    std::unique_ptr<drawing::Image> oldSpread;
    if (mode == FlipMode::Slide) {
        auto copy = m_spreadImage->clone();
        if (copy.ok())
            oldSpread = std::move(copy).value();
    }
    m_currentSpread = m_targetSpread = a;
    composeSpreads(a);
    if (!pagesComposed())
        return nullptr;
    SurfacePtr surface = newSpreadSurface();
    if (!surface)
        return nullptr;
    const int w = m_pageWidth;
    const int h = m_pageHeight;
    switch (mode) {
    case FlipMode::DissolveFine:
        if (m_tileOrder.empty())
            m_tileOrder = shuffledTileOrder(h / 4, 2 * w / 4, 4, m_random);
        return makeDissolveFine(std::move(surface), m_tileOrder);
    case FlipMode::WipeFromEdges: return makeWipeFromEdges(std::move(surface), w, h);
    case FlipMode::WipeFromSpine: return makeWipeFromSpine(std::move(surface), w, h);
    case FlipMode::FadeIn: return makeFadeIn(std::move(surface), w, h);
    case FlipMode::Blinds: return makeBlinds(std::move(surface), w, h);
    case FlipMode::WipeLeftToRight: return makeWipeLeftToRight(std::move(surface), w, h);
    case FlipMode::WipeTopToBottom: return makeWipeTopToBottom(std::move(surface), w, h);
    case FlipMode::DissolveTiles:
        return makeDissolveTiles(std::move(surface), shuffledTileOrder(h / 100 + 1, 2 * w / 100 + 1, 100, m_random));
    case FlipMode::Slide: return makeSlide(std::move(surface), std::move(oldSpread), forward, w, h);
    default: return nullptr;
    }
}

// Modes 8, 9, 10: a curl-less goToSpread (refused out of range, which replays the spread
// shown), then the page pictures themselves move.
std::unique_ptr<Transition> BookEngine::startFlatTransition(FlipMode mode, int a, bool forward)
{
    goToSpread(a);
    m_currentSpread = m_targetSpread;
    drawStaticSpread();
    if (!pagesComposed())
        return nullptr;
    const bool bands = a != 1 && m_pageShadow;
    if (mode != FlipMode::Swing) {
        m_spreadGraphics->clear(0);
        if (bands) {
            drawPageBand(0, true);
            drawPageBand(1, false);
        }
        return mode == FlipMode::SpinZoom ? makeSpinZoom() : makeZoomIn();
    }
    const double w = m_pageWidth;
    const double h = m_pageHeight;
    auto kept = m_spreadImage->clone();
    auto background = m_backend.createSurface(2 * m_pageWidth, m_pageHeight);
    if (!kept.ok() || !background.ok())
        return nullptr;
    // The old page on the far side, the new one under the swinging page.
    drawing::Graphics& g = (*background)->graphics();
    g.drawImage(*m_pageImages[forward ? 2 : 0], drawing::RectF{0, 0, w, h});
    g.drawImage(*m_pageImages[forward ? 1 : 3], drawing::RectF{w, 0, w, h});
    if (bands) {
        drawGutterBands(g, 31);
        drawPageBand(forward ? 0 : 2, true);
        drawPageBand(forward ? 3 : 1, false);
    }
    TransitionContext ctx = transitionContext();
    return makeSwing(std::move(background).value(), std::move(kept).value(), forward, ctx);
}

int BookEngine::stepTransition()
{
    TransitionContext ctx = transitionContext();
    const int count = m_transition->frameCount();
    ++m_transitionFrame;
    if (m_transitionFrame <= count)
        m_transition->renderFrame(m_transitionFrame, ctx);
    if (m_transitionFrame < count) {
        m_pauseAfterStep = m_transition->pauseAfterFrame();
        return 0;
    }
    m_transition->finish(ctx);
    m_transition.reset();
    m_pauseAfterStep = 0;
    if (m_onSpreadReached)
        m_onSpreadReached(m_targetSpread);
    return 1;
}

}  // namespace qw::engine
