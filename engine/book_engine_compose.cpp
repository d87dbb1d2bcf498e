// Composition: the page pictures of a spread (background, illustration, text, page number,
// title), the resting spread with the gutter shadow, and the editors' previews and exports.
#include <cmath>
#include <optional>
#include <vector>

#include "common/number_text.h"
#include "engine/book_engine.h"
#include "engine/page_text.h"

namespace qw::engine {

using drawing::PointF;
using drawing::RectF;

namespace {

// Each caller passes its own minimum picture size to drawPageBackground: composePage the smallest,
// bakeOverlays the next, and pagePicture and prepareEditBackground the largest. A position text
// shorter than kMinPositionText characters is skipped before any parsing.
constexpr std::size_t kMinPositionText = 4;
constexpr std::size_t kMinComposedPicture = 2;
constexpr std::size_t kMinPagePicture = 89;
constexpr std::size_t kMinBakedPicture = 9;
// Positions come from the book file; far beyond any page they can only be damage.
constexpr double kMaxCoordinate = 1e6;

// The first `count` numbers of a "a,b,c" text; nullopt when there are fewer, or one is no
// number or out of reach.
std::optional<std::vector<double>> numbersOf(const std::string& text, std::size_t count)
{
    // Splits on commas and parses each piece in turn, so numbers after the first `count` are
    // ignored. With count 4, "10,20,30,40" gives {10,20,30,40}, but "10,20" stops at the last
    // piece and fails on size. "1,2,x,4" fails on the piece the parser rejects.
    std::vector<double> out;
    std::size_t start = 0;
    while (out.size() < count) {
        const std::size_t at = text.find(',', start);
        const auto v = common::parseNumberText(
            std::string_view(text).substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (!v || !std::isfinite(*v) || std::abs(*v) > kMaxCoordinate)
            return std::nullopt;
        out.push_back(*v);
        if (at == std::string::npos)
            break;
        start = at + 1;
    }
    if (out.size() < count)
        return std::nullopt;
    return out;
}

}  // namespace

// Page indices are 1-based. A page past the end of the overlay list, or below 1, has no overlay.
const PageOverlay* BookEngine::overlayOf(int i) const
{
    const auto& overlays = m_content.pageOverlays;
    return i >= 1 && static_cast<std::size_t>(i) <= overlays.size() ? &overlays[static_cast<std::size_t>(i - 1)]
                                                                      : nullptr;
}

const std::string& BookEngine::textOf(int i) const
{
    // A function-local static, so the returned reference stays valid for pages that have no text.
    static const std::string empty;
    const auto& texts = m_content.pageTexts;
    return i >= 1 && static_cast<std::size_t>(i) <= texts.size() ? texts[static_cast<std::size_t>(i - 1)] : empty;
}

const common::Bytes& BookEngine::defaultBackground(int i) const
{
    // Odd pages are left pages, since spread s shows 2s-1 on the left.
    return i % 2 != 0 ? m_look.leftBackground : m_look.rightBackground;
}

bool BookEngine::drawBackground(drawing::Graphics& g, common::ByteSpan bytes)
{
    // Stretches the decoded picture over the whole page. When it does not decode nothing is drawn,
    // and the callers here ignore the false.
    auto picture = m_backend.decodeImage(bytes);
    if (picture.ok())
        g.drawImage(**picture, RectF{0, 0, double(m_pageWidth), double(m_pageHeight)});
    return picture.ok();
}

void BookEngine::drawPageBackground(drawing::Graphics& g, int i, std::size_t minSize)
{
    // A picture below minSize falls back to the default without being marked damaged. One that is
    // large enough but has neither a decoded image nor a plain colour is marked damaged.
    const auto own = m_pictures.picture(i);
    if (own && own->bytes.size() >= minSize) {
        const RectF page{0, 0, double(m_pageWidth), double(m_pageHeight)};
        if (own->image) {
            g.drawImage(*own->image, page);
            return;
        }
        if (own->plain) {
            g.fillRectangle(*m_backend.createSolidBrush(*own->plain), page);
            return;
        }
        m_pictures.markDamaged(i);
    }
    drawBackground(g, defaultBackground(i));
}

void BookEngine::checkPictures()
{
    m_pictures.checkAll();
}

std::vector<int> BookEngine::damagedPages() const
{
    // The set sorts and merges both sources: picture failures {7,3} and loader damage {3,12} give
    // [3,7,12].
    std::set<int> all = m_pictures.damaged();
    all.insert(m_content.damagedPages.begin(), m_content.damagedPages.end());
    return {all.begin(), all.end()};
}

void BookEngine::drawIllustration(drawing::Graphics& g, const PageOverlay& overlay)
{
    // The four numbers are x, y, width and height in page pixels. An unparsable position or an
    // illustration that does not decode draws nothing.
    if (overlay.illustrationPosition.size() < kMinPositionText)
        return;
    const auto at = numbersOf(overlay.illustrationPosition, 4);
    if (!at)
        return;
    auto picture = m_backend.decodeImage(overlay.illustration);
    if (picture.ok())
        g.drawImage(**picture, RectF{(*at)[0], (*at)[1], (*at)[2], (*at)[3]});
}

void BookEngine::drawTitle(drawing::Graphics& g, const PageOverlay& overlay, std::uint8_t alpha,
                           bool fallBackToDefaultFont)
{
    if (overlay.titlePosition.size() < kMinPositionText)
        return;
    // Only x and y are read. The layout rectangle runs from x to the page's right edge and has
    // height 0.
    const auto at = numbersOf(overlay.titlePosition, 2);
    if (!at)
        return;
    auto made = m_backend.createFont(overlay.titleFontName, overlay.titleFontSize, overlay.titleFontStyle,
                                     drawing::FontUnit::Point);
    std::unique_ptr<drawing::Font> font;
    // When the title font cannot be made, previews fall back to the default font. bakeOverlays
    // passes false, so a baked page then gets no title at all.
    if (made.ok())
        font = std::move(made).value();
    else if (fallBackToDefaultFont)
        font = m_backend.createDefaultFont();
    else
        return;
    const auto brush = m_backend.createSolidBrush(drawing::argbFromColorRef(overlay.titleColour, alpha));
    const double x = (*at)[0];
    g.drawString(overlay.title, *font, RectF{x, (*at)[1], m_pageWidth - x, 0}, m_textFormat, *brush);
}

void BookEngine::drawPageNumber(drawing::Graphics& g, int i)
{
    // With numberOffset 2, page 5 shows "3". Pages numbered 0 or below get no number, and neither
    // do the last two pages: in a 20-page book, pages 19 and 20.
    const int number = i - m_look.numberOffset;
    if (number <= 0 || i >= pageCount() - 1)
        return;
    std::string text = m_pageNumberFormat;
    // Only the first '*' is replaced.
    if (const auto star = text.find('*'); star != std::string::npos)
        text.replace(star, 1, std::to_string(number));
    // A left page is anchored numberX from its left edge. A right page is anchored numberX from
    // its right edge, with the right-to-left format so the text ends there.
    if (i % 2 != 0)
        g.drawString(text, *m_textFont, RectF{double(m_look.numberX), double(m_look.numberY), 0, 0},
                     m_textFormat, *m_textBrush);
    else
        g.drawString(text, *m_textFont,
                     RectF{double(m_pageWidth - m_look.numberX), double(m_look.numberY), 0, 0},
                     m_rightNumberFormat, *m_textBrush);
}

std::unique_ptr<drawing::Image> BookEngine::composePage(int i)
{
    // Returns null only when no image can be made. A page out of range, or one whose graphics
    // fail, comes back as a blank page image.
    auto image = m_backend.createImage(m_pageWidth, m_pageHeight);
    if (!image.ok())
        return nullptr;
    if (i < 1 || i > pageCount())
        return std::move(image).value();
    auto made = m_backend.createGraphics(**image);
    if (!made.ok())
        return std::move(image).value();
    drawing::Graphics& g = **made;
    // The drawing order layers the title last, at alpha 228, above the illustration, the text and
    // the number.
    drawPageBackground(g, i, kMinComposedPicture);
    const PageOverlay* overlay = overlayOf(i);
    if (overlay)
        drawIllustration(g, *overlay);
    g.drawString(textOf(i), *m_textFont, pageTextRect(m_look, i, m_pageWidth), m_textFormat, *m_textBrush);
    drawPageNumber(g, i);
    if (overlay)
        drawTitle(g, *overlay, 228, true);
    return std::move(image).value();
}

bool BookEngine::gutterShown() const
{
    // Spreads 1 and spreadCount() show a closed cover, so they get no gutter. The test follows the
    // current spread, not the target.
    return m_pageShadow && m_currentSpread != 1 && m_currentSpread != spreadCount();
}

void BookEngine::fillBand(drawing::Graphics& g, PointF from, std::uint8_t fromAlpha, PointF to,
                          std::uint8_t toAlpha, RectF rect)
{
    auto brush = m_backend.createLinearGradientBrush(from, to, drawing::argbFromColorRef(m_look.shadowColour, fromAlpha),
                                                     drawing::argbFromColorRef(m_look.shadowColour, toAlpha),
                                                     drawing::WrapMode::Tile);
    if (brush.ok())
        g.fillRectangle(**brush, rect);
}

void BookEngine::drawGutterBands(drawing::Graphics& g, int bandWidth)
{
    const double w = m_pageWidth;
    const double h = m_pageHeight;
    // Two gradients meet at the spine x = w. The left band fades from alpha 0 at w-31 to 88 at w.
    // The right band starts at w-1 and mirrors it. Tile wrap repeats the gradient wherever a band
    // is wider than 31.
    fillBand(g, {w - 31, 0}, 0, {w, 0}, 88, {w - bandWidth, 0, double(bandWidth), h});
    fillBand(g, {w + 31, 0}, 0, {w, 0}, 88, {w - 1, 0, double(bandWidth), h});
}

void BookEngine::drawPageBand(int k, bool leftPage)
{
    // Cleared first, so the resting spread is redrawn even when the band cannot be drawn below.
    m_restingKey = 0;
    drawing::Image* page = ownedPageImage(k);
    if (page == nullptr)
        return;
    auto made = m_backend.createGraphics(*page);
    if (!made.ok())
        return;
    const double w = m_pageWidth;
    const double h = m_pageHeight;
    if (leftPage)
        fillBand(**made, {w - 31, 0}, 0, {w, 0}, 88, {w - 30, 0, 31, h});
    else
        fillBand(**made, {31, 0}, 0, {-1, 0}, 88, {0, 0, 31, h});
}

// Which pages and gutter the resting spread shows: 0 is never a key.
int BookEngine::restingKey() const
{
    // Gives 1 at rest without a gutter, 2 mid-turn without one, 3 at rest with a gutter, and 4
    // mid-turn with one.
    const bool resting = m_currentSpread == m_targetSpread && m_targetSpread == m_composedSpread;
    return 1 + (resting ? 0 : 1) + (gutterShown() ? 2 : 0);
}

void BookEngine::drawRestingPages(drawing::Graphics& g)
{
    const bool resting = m_currentSpread == m_targetSpread && m_targetSpread == m_composedSpread;
    // Mid-turn, the resting spread shows the current spread's pages (images 3 and 4). At rest,
    // images 1 and 2 hold the same spread.
    const drawing::Image* left = m_pageImages[resting ? 0 : 2].get();
    const drawing::Image* right = m_pageImages[resting ? 1 : 3].get();
    const double w = m_pageWidth;
    const double h = m_pageHeight;
    if (left)
        g.drawImage(*left, RectF{0, 0, w, h});
    if (right)
        g.drawImage(*right, RectF{w, 0, w, h});
    if (gutterShown())
        drawGutterBands(g, 30);
}

// The resting spread for the present state, drawn again only when the pages or the state
// changed; false when it cannot be made (the caller then draws the pages itself).
bool BookEngine::ensureRestingSpread()
{
    const int key = restingKey();
    if (m_restingSpread && m_restingKey == key)
        return true;
    // Marked stale until the redraw succeeds, so a failed redraw is never taken for a valid cache.
    m_restingKey = 0;
    if (!m_restingSpread) {
        auto image = m_backend.createImage(2 * m_pageWidth, m_pageHeight);
        if (!image.ok())
            return false;
        m_restingSpread = std::move(image).value();
    }
    auto made = m_backend.createGraphics(*m_restingSpread);
    if (!made.ok())
        return false;
    (*made)->clear(0);
    drawRestingPages(**made);
    m_restingKey = key;
    // The dirty rectangles described differences from the old resting spread, so they no longer
    // hold.
    forgetFrame();
    return true;
}

void BookEngine::drawStaticSpread()
{
    if (!hasBook())
        return;
    if (ensureRestingSpread()) {
        // The spread image now equals the resting spread, hence an empty dirty rectangle and
        // nothing behind.
        m_spreadGraphics->copyFrom(*m_restingSpread, wholeSpread());
        m_spreadDirty = drawing::Rect{};
        m_spreadBehind = false;
    } else {
        // Without a resting spread, dirty regions cannot be known, so they are reset to unknown.
        syncSpreadImage();  // drawn over the last frame
        drawRestingPages(*m_spreadGraphics);
        m_spreadDirty.reset();
    }
}

// --- previews and exports --------------------------------------------------------------------

void BookEngine::previewPageText(const std::string& text, int i)
{
    if (!hasBook())
        return;
    const BookLook& l = m_look;
    const double w = m_pageWidth;
    const double h = m_pageHeight;
    const bool left = i % 2 != 0;
    syncSpreadImage();  // the other page shows as it is
    if (m_editBackground)
        m_spreadGraphics->drawImage(*m_editBackground, RectF{left ? 0 : w, 0, w, h});
    // The right page mirrors the left: with w = 400, textWidth 300 and textLeft 40, the text
    // starts at x = 460.
    const double x = left ? l.textLeft + 3 : 2 * w - l.textWidth - l.textLeft;
    m_spreadGraphics->drawString(text, *m_textFont, RectF{x, double(l.textTop), l.textWidth + 52.0, double(l.textHeight)},
                                 m_textFormat, *m_textBrush);
    m_canvas->graphics().drawImage(*m_spreadImage, PointF{0, 0});
    // The preview lives only on the canvas. The spread image is cleared and forgotten so that the
    // next step draws it whole.
    m_spreadGraphics->clear(0);
    forgetFrame();
}

void BookEngine::previewTitle(const std::string& text, double x, double y, const drawing::Brush& brush,
                              const drawing::Font& font)
{
    if (!hasBook())
        return;
    syncSpreadImage();
    forgetFrame();
    m_canvas->graphics().drawImage(*m_spreadImage, PointF{0, 0});
    // The canvas first shows the last frame. Page images 1 and 2 are then recomposed for the
    // current spread and drawn, with the title, on a separate surface.
    composeSpreads(m_currentSpread);
    auto surface = m_backend.createSurface(2 * m_pageWidth, m_pageHeight);
    if (!surface.ok())
        return;
    drawing::Graphics& g = (*surface)->graphics();
    const double w = m_pageWidth;
    const double h = m_pageHeight;
    if (m_pageImages[0])
        g.drawImage(*m_pageImages[0], RectF{0, 0, w, h});
    if (m_pageImages[1])
        g.drawImage(*m_pageImages[1], RectF{w, 0, w, h});
    if (gutterShown())
        drawGutterBands(g, 31);
    // A title on the right page (x ≥ w, with a small tolerance) may run to 2w, else to w. With w =
    // 400, x = 450 gives 350 and x = 100 gives 300.
    const double width = x - w >= -1e-7 ? 2 * w - x : w - x;
    g.drawString(text, font, RectF{x, y, width, 0}, m_textFormat, brush);
    m_canvas->graphics().copyFrom(**surface, {0, 0, 2 * m_pageWidth, m_pageHeight});
}

void BookEngine::showPlacementBox(double x, double y, std::optional<double> width, std::optional<double> height)
{
    if (!hasBook())
        return;
    syncSpreadImage();
    // The boxes are drawn straight onto the canvas, so what it differs from is no longer known.
    m_canvasDirty.reset();
    drawing::Graphics& canvas = m_canvas->graphics();
    canvas.drawImage(*m_spreadImage, PointF{0, 0});
    const auto pen = m_backend.createPen(drawing::argbFromColorRef(128, 228), 1);
    const double w = m_pageWidth;
    if (width && *width != 0) {
        // The box is clamped to the left page: with w = 400, x = 350 and width 100, cut is 50. Its
        // mirror on the right page is placed at 2w-x-cut.
        const double cut = *width > w - x ? w - x : *width;
        const double ht = height.value_or(0);
        canvas.drawRectangle(*pen, RectF{x, y, cut, ht});
        canvas.drawRectangle(*pen, RectF{2 * w - x - cut, y, cut, ht});
    } else {
        canvas.drawRectangle(*pen, RectF{x, y, 52, 15});
        canvas.drawRectangle(*pen, RectF{2 * w - x - 52, y, 52, 15});
    }
}

void BookEngine::prepareEditBackground(int i)
{
    if (!hasBook())
        return;
    // The image is kept even when its graphics cannot be made, leaving a blank background. The
    // inner block ends the graphics before the image is moved.
    auto image = m_backend.createImage(m_pageWidth, m_pageHeight);
    if (!image.ok())
        return;
    {
        auto made = m_backend.createGraphics(**image);
        if (made.ok()) {
            drawing::Graphics& g = **made;
            const double w = m_pageWidth;
            const double h = m_pageHeight;
            drawPageBackground(g, i, kMinPagePicture);
            if (m_pageShadow) {
                // Even (right) pages get the shadow at their left edge, starting at alpha 100. Odd
                // pages get it at their right edge. No page text is drawn, since the text editor
                // previews over this.
                if (i % 2 == 0)
                    fillBand(g, {0, 0}, 100, {31, 0}, 0, {0, 0, 30, h});
                else
                    fillBand(g, {w - 31, 0}, 0, {w, 0}, 88, {w - 30, 0, 30, h});
            }
            if (const PageOverlay* overlay = overlayOf(i)) {
                drawIllustration(g, *overlay);
                drawTitle(g, *overlay, 228, true);
            }
        }
    }
    m_editBackground = std::move(image).value();
}

common::Bytes BookEngine::pagePicture(int i) const
{
    // An out-of-range page gives empty bytes. A small or missing picture gives the side's default.
    // One that cannot be drawn is marked damaged and also replaced by the default.
    if (i < 1 || i > pageCount())
        return {};
    const auto own = m_pictures.picture(i);
    if (!own || own->bytes.size() < kMinPagePicture)
        return defaultBackground(i);
    if (own->drawable())
        return own->bytes;
    m_pictures.markDamaged(i);
    return defaultBackground(i);
}

common::Bytes BookEngine::storedPagePicture(int i) const
{
    if (i < 1 || i > pageCount())
        return {};
    return m_pictures.bytes(i);
}

Result<common::Bytes> BookEngine::bakeOverlays(bool leftSide, bool withIllustration, bool withTitle)
{
    if (!hasBook())
        return Status::invalidArgument("no book is open");
    // The page comes from the target spread: spread 3 gives page 5 on the left and 6 on the right.
    const int i = leftSide ? 2 * m_targetSpread - 1 : 2 * m_targetSpread;
    auto image = m_backend.createImage(m_pageWidth, m_pageHeight);
    if (!image.ok())
        return image.status();
    {
        auto made = m_backend.createGraphics(**image);
        if (!made.ok())
            return made.status();
        drawing::Graphics& g = **made;
        drawPageBackground(g, i, kMinBakedPicture);
        if (const PageOverlay* overlay = overlayOf(i)) {
            if (withIllustration)
                drawIllustration(g, *overlay);
            if (withTitle)
                drawTitle(g, *overlay, 255, false);
        }
    }
    // The graphics went out of scope with the block above, so encoding sees the finished drawing.
    return (*image)->encode(drawing::ImageFormat::Bmp);
}

}  // namespace qw::engine
