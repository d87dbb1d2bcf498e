/*
 * Draws through GDI+ onto one of two targets: a surface, whose DIB section is shared by a GDI
 * memory DC and a GDI+ bitmap, or a bitmap holder's pixel memory. Unclipped fills with solid,
 * linear-gradient or texture brushes, and unclipped in-bounds image draws, skip GDI+ and go to the
 * row filler. The row filler gets its buffer from target(), which flushes GDI+ first so that both
 * writers see the same bits. m_clipped records whether a GDI+ clip is set, because the row filler
 * does not honour that clip. Copies and blends between surfaces use GDI BitBlt or AlphaBlend when
 * the target is another surface, and per-row arithmetic otherwise.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "drawing/gdiplus/gdiplus_objects.h"
#include "drawing/text_layout.h"

namespace qw::drawing::gdiplus {

using namespace Gdiplus::DllExports;

namespace {

// Narrows a double to GDI+'s REAL, so that every coordinate passed to the flat API goes through
// one cast.
gp::REAL f(double v) { return static_cast<gp::REAL>(v); }

// Returns this backend's image only when it has a bitmap, and null for anything else, in which
// case callers draw nothing.
const GdiImage* imageOf(const Image& image)
{
    const auto* g = dynamic_cast<const GdiImage*>(&image);
    return g != nullptr && g->bitmap() != nullptr ? g : nullptr;
}

// Returns null for brushes from another backend, so every GDI+ fill below then does nothing.
gp::GpBrush* brushOf(const Brush& brush)
{
    const auto* h = dynamic_cast<const GdiBrushHandle*>(&brush);
    return h != nullptr ? h->brush() : nullptr;
}

// Clips a rectangle to [0, width) by [0, height), treating a negative width or height as zero. The
// right and bottom edges are summed in long long so that a large x plus width cannot overflow int.
// Example: r = {-5, 2, 10, 4} with width 8 gives left 0 and right min(5, 8) = 5. A rectangle lying
// wholly left of or above the buffer ends with right below left, which isEmpty reports.
RECT clampedRect(Rect r, int width, int height)
{
    RECT out{std::max(r.x, 0), std::max(r.y, 0), 0, 0};
    out.right = static_cast<LONG>(std::min<long long>(static_cast<long long>(r.x) + std::max(r.width, 0), width));
    out.bottom = static_cast<LONG>(std::min<long long>(static_cast<long long>(r.y) + std::max(r.height, 0), height));
    return out;
}

bool isEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Premultiplied p times alpha / 255, rounded.
std::uint32_t scaled(std::uint32_t p, std::uint32_t alpha)
{
    // Red and blue are multiplied at once in the two 16-bit lanes of one word, and 0x80 is added
    // to each lane for rounding.
    std::uint32_t rb = (p & 0x00FF00FF) * alpha + 0x00800080;
    // Adding the lane shifted down by 8 and then shifting again divides each lane by 255 with
    // rounding. Example: channel 128 and alpha 128 give 16512, then 16512 + 64 = 16576, and 16576
    // >> 8 = 64, which matches 128 * 128 / 255 = 64.25.
    rb = ((rb + ((rb >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
    std::uint32_t ag = ((p >> 8) & 0x00FF00FF) * alpha + 0x00800080;
    // Alpha and green were shifted down before multiplying, so the same division leaves each
    // result in the high byte of its lane. Masking with 0xFF00FF00 keeps them in place, with no
    // shift back needed.
    ag = (ag + ((ag >> 8) & 0x00FF00FF)) & 0xFF00FF00;
    return ag | rb;
}

// Source over destination, the source's alpha scaled by constantAlpha: AlphaBlend's
// AC_SRC_OVER with AC_SRC_ALPHA, on premultiplied pixels.
std::uint32_t over(std::uint32_t source, std::uint32_t destination, std::uint32_t constantAlpha)
{
    // constantAlpha scales every channel, alpha included, because the pixels are premultiplied.
    const std::uint32_t s = constantAlpha == 255 ? source : scaled(source, constantAlpha);
    const std::uint32_t a = s >> 24;
    // A fully opaque source hides the destination entirely.
    if (a == 255)
        return s;
    // Otherwise the destination keeps (255 - a) / 255 of itself. Example: a source with alpha 0
    // adds nothing and leaves the destination as it was.
    return s + scaled(destination, 255 - a);
}

// Maps every point through the world transform, giving the device-space polygon that the row
// filler expects.
std::vector<PointF> mapped(std::span<const PointF> points, const Transform& world)
{
    std::vector<PointF> device;
    device.reserve(points.size());
    for (const PointF& p : points)
        device.push_back(world.map(p));
    return device;
}

}  // namespace

// Releases in the reverse order of creation. The GDI+ bitmap that wraps the bits goes first, then
// the DIB is deselected from the DC so that it can be deleted, then the DC itself. Every step
// checks for null, so a surface left half built by a failed create is torn down correctly.
SurfacePixels::~SurfacePixels()
{
    if (bitmap != nullptr)
        GdipDisposeImage(bitmap);
    if (dc != nullptr && previous != nullptr)
        SelectObject(dc, previous);
    if (dib != nullptr)
        DeleteObject(dib);
    if (dc != nullptr)
        DeleteDC(dc);
}

// Every graphics starts with high-quality smoothing, half-pixel offset, bilinear scaling and pixel
// units, so drawing coordinates are device pixels before any transform is applied.
GdiGraphics::GdiGraphics(gp::GpGraphics* graphics, std::shared_ptr<BitmapHolder> image)
    : m_graphics(graphics), m_image(std::move(image))
{
    setSmoothing(true);
    GdipSetPixelOffsetMode(m_graphics, gp::PixelOffsetModeHalf);
    GdipSetInterpolationMode(m_graphics, gp::InterpolationModeHighQualityBilinear);
    GdipSetPageUnit(m_graphics, gp::UnitPixel);
}

// The surface form has no bitmap holder, and m_surface then decides where target() and the copies
// find their pixels.
GdiGraphics::GdiGraphics(gp::GpGraphics* graphics, SurfacePixels* surface)
    : GdiGraphics(graphics, std::shared_ptr<BitmapHolder>())
{
    m_surface = surface;
}

// Deletes the GDI+ graphics and clears the holder's drawing flag.
GdiGraphics::~GdiGraphics()
{
    GdipDeleteGraphics(m_graphics);
    if (m_image)
        m_image->drawing = false;
}

// The flush is synchronous: when it returns, GDI+ has written all queued drawing into pixel
// memory, which direct reads and writes depend on.
void GdiGraphics::flush() { GdipFlush(m_graphics, gp::FlushIntentionSync); }

// m_smooth is also passed to the row filler, so fast fills antialias only when GDI+ would. Text
// switches between antialiased and one-bit glyphs with the same setting.
void GdiGraphics::setSmoothing(bool on)
{
    m_smooth = on;
    ok(GdipSetSmoothingMode(m_graphics, on ? gp::SmoothingModeHighQuality : gp::SmoothingModeNone));
    ok(GdipSetTextRenderingHint(m_graphics,
                                on ? gp::TextRenderingHintAntiAlias : gp::TextRenderingHintSingleBitPerPixel));
}

void GdiGraphics::clear(Argb colour) { ok(GdipGraphicsClear(m_graphics, colour)); }

void GdiGraphics::drawImage(const Image& image, PointF at)
{
    // Unscaled whatever resolution the picture claims: the source and destination sizes agree.
    drawImage(image, RectF{at.x, at.y, double(image.width()), double(image.height())},
              RectF{0, 0, double(image.width()), double(image.height())});
}

void GdiGraphics::drawImage(const Image& image, RectF dest)
{
    drawImage(image, dest, RectF{0, 0, double(image.width()), double(image.height())});
}

void GdiGraphics::drawImage(const Image& image, RectF dest, RectF source)
{
    const GdiImage* src = imageOf(image);
    // Draws nothing for foreign images or for an empty rectangle on either side.
    if (src == nullptr || dest.width <= 0 || dest.height <= 0 || source.width <= 0 || source.height <= 0)
        return;
    if (m_image && src->bitmap() == m_image->bitmap)
        return;  // GDI+ cannot read the bitmap it draws on
    // Inside the picture, the source rectangle placed on the destination: a clamped texture.
    const Pixels& texels = src->holder()->pixels;
    // The row filler ignores the GDI+ clip, so it is used only when no clip is set. The source
    // rectangle must also lie inside the texels, so that clamping never shows.
    if (!m_clipped && source.x >= 0 && source.y >= 0 && source.x + source.width <= texels.width &&
        source.y + source.height <= texels.height) {
        // Chains texel space to device space, applied left to right: move the source corner to the
        // origin, scale to the destination size, move to the destination, then apply the world
        // transform. Example: source {10, 10, 20, 20} onto dest {0, 0, 40, 40} sends texel (30,
        // 30) to (20, 20) and then to (40, 40), the far corner of dest.
        const Transform place = Transform::translation(-source.x, -source.y) *
                                Transform::scaling(dest.width / source.width, dest.height / source.height) *
                                Transform::translation(dest.x, dest.y) * transform();
        const TexturePaint paint(texels.bits, texels.width, texels.height, texels.stride, place, WrapMode::Clamp);
        // If the paint cannot be built, the GDI+ draw below is used instead.
        if (paint.valid()) {
            const Transform world = transform();
            // These are the destination's corners in device space, so a rotated or sheared world
            // fills the matching quadrilateral.
            const PointF corners[4] = {world.map({dest.x, dest.y}), world.map({dest.x + dest.width, dest.y}),
                                       world.map({dest.x + dest.width, dest.y + dest.height}),
                                       world.map({dest.x, dest.y + dest.height})};
            fillPolygon(target(), corners, m_smooth, paint);
            return;
        }
    }
    // This fallback scales through GDI+, using the interpolation and pixel offset set in the
    // constructor.
    ok(GdipDrawImageRectRect(m_graphics, src->bitmap(), f(dest.x), f(dest.y), f(dest.width), f(dest.height),
                             f(source.x), f(source.y), f(source.width), f(source.height), gp::UnitPixel, nullptr,
                             nullptr, nullptr));
}

// Returns a pixel view of the buffer being drawn on, with a stride counted in pixels. It flushes
// first so that drawing still queued in GDI+ lands before the caller touches the bits.
Pixels GdiGraphics::target()
{
    flush();
    if (m_surface != nullptr)
        return {m_surface->bits, m_surface->width, m_surface->height, m_surface->width};
    // With neither target, an empty Pixels is returned and the callers decline.
    return m_image ? m_image->pixels : Pixels{};
}

// Tries to fill a polygon with the row filler. A false result means nothing was drawn and the
// caller must use GDI+.
bool GdiGraphics::fastFill(const Brush& brush, std::span<const PointF> polygon)
{
    // The fewer-than-three test also covers the empty span that onlyPolygon returns for curved or
    // multi-figure paths.
    if (m_clipped || polygon.size() < 3)
        return false;
    const Transform world = transform();
    const std::vector<PointF> device = mapped(polygon, world);
    if (const auto* solid = dynamic_cast<const GdiSolidBrush*>(&brush)) {
        fillPolygon(target(), device, m_smooth, SolidPaint(solid->colour()));
        return true;
    }
    if (const auto* ramp = dynamic_cast<const GdiLinearGradientBrush*>(&brush)) {
        // The gradient gets the world transform so that its end points, given in user space,
        // follow the same mapping as the polygon.
        const GradientPaint paint(ramp->p1, ramp->p2, ramp->c1, ramp->c2, ramp->wrapMode(), world);
        // An invalid paint must still return false so that GDI+ handles the fill.
        if (!paint.valid())
            return false;
        fillPolygon(target(), device, m_smooth, paint);
        return true;
    }
    if (const auto* texture = dynamic_cast<const GdiTextureBrush*>(&brush)) {
        const Pixels& t = texture->texels();
        // The texture's own transform is applied first, then the world transform.
        const TexturePaint paint(t.bits, t.width, t.height, t.stride, texture->transform() * world,
                                 texture->wrapMode());
        if (!paint.valid())
            return false;
        fillPolygon(target(), device, m_smooth, paint);
        return true;
    }
    return false;
}

// The row filler where nothing else shapes what it draws: no clip (the only other state GDI+
// keeps for a fill here is the world transform, applied by the caller, and the smoothing).
bool GdiGraphics::fillRows(const GdiTextureBrush& texture, std::span<const PointF> polygon, const RowShade* shade)
{
    // Handles only a clamped texture on an unclipped graphics. Tiled textures and any clip return
    // false.
    if (m_clipped || texture.wrapMode() != WrapMode::Clamp || polygon.size() < 3)
        return false;
    const Transform world = transform();
    const std::vector<PointF> device = mapped(polygon, world);
    const Pixels& t = texture.texels();
    const Pixels to = target();
    // Either buffer may be missing, for example on a graphics that has neither a surface nor an
    // image.
    if (to.bits == nullptr || t.bits == nullptr)
        return false;
    // Pixels strides count pixels, but the row descriptors take bytes, hence the factor of 4.
    const PixelRows rows{to.bits, to.width, to.height, to.stride * std::ptrdiff_t{4}};
    const PictureRows picture{t.bits, t.width, t.height, t.stride * std::ptrdiff_t{4}};
    return fillPolygonWithPicture(rows, device, m_smooth, picture, texture.transform() * world, shade);
}

// As the Qt backend does: a clamped picture with a solid or two-colour linear shade, under a
// world transform that only moves (a gradient's stripes stay square to its axis), in one pass
// of the row filler. Anything else takes the two fills of the default.
void GdiGraphics::fillPathShaded(const Brush& brush, const Path& path, const Brush& shade, const Path& shadeArea,
                                 ShadeEdges edges)
{
    const auto* texture = dynamic_cast<const GdiTextureBrush*>(&brush);
    const auto* shape = dynamic_cast<const GdiPath*>(&path);
    const auto* area = dynamic_cast<const GdiPath*>(&shadeArea);
    const Transform world = transform();
    // Requires the linear part of the world transform to be the identity; dx and dy may be
    // anything.
    if (texture != nullptr && shape != nullptr && area != nullptr && texture->wrapMode() == WrapMode::Clamp &&
        world.m11 == 1 && world.m12 == 0 && world.m21 == 0 && world.m22 == 1) {
        const std::span<const PointF> polygon = shape->onlyPolygon();
        const std::span<const PointF> within = area->onlyPolygon();
        std::optional<RowShade> ramp;
        if (const auto* solid = dynamic_cast<const GdiSolidBrush*>(&shade)) {
            const std::uint32_t c = premultiplied(solid->colour());
            // A solid shade becomes a ramp whose two colours are equal, so its direction (a unit
            // step along x) and its tiling flag cannot change the result.
            ramp = RowShade{{0, 0}, {1, 0}, c, c, true, {}};
        } else if (const auto* linear = dynamic_cast<const GdiLinearGradientBrush*>(&shade)) {
            // With only a translation, mapping the gradient end points to device space just shifts
            // them. Colours are premultiplied to match the pixels, and tiling is on only for a
            // Tile wrap.
            ramp = RowShade{world.map(linear->p1), world.map(linear->p2), premultiplied(linear->c1),
                            premultiplied(linear->c2), linear->wrapMode() == WrapMode::Tile, {}};
        }
        // Both paths must be a single polygon without curves, and the shade must be solid or
        // linear; otherwise the default runs.
        if (polygon.size() >= 3 && within.size() >= 3 && ramp) {
            const std::vector<PointF> device = mapped(within, world);
            ramp->area = device;
            ramp->sharp = edges == ShadeEdges::Sharp;
            // fillRows maps the picture polygon itself, so it receives user-space points here,
            // while the shade area was mapped above.
            if (fillRows(*texture, polygon, &*ramp))
                return;
        }
    }
    // Reached for any other brush, path or transform, or when fillRows declines.
    Graphics::fillPathShaded(brush, path, shade, shadeArea, edges);
}

void GdiGraphics::fillRectangle(const Brush& brush, RectF r)
{
    if (r.width <= 0 || r.height <= 0)
        return;
    const PointF corners[4] = {{r.x, r.y}, {r.x + r.width, r.y}, {r.x + r.width, r.y + r.height}, {r.x, r.y + r.height}};
    // The corners are in user space, and fastFill maps them.
    if (fastFill(brush, corners))
        return;
    if (gp::GpBrush* b = brushOf(brush); b != nullptr && r.width > 0 && r.height > 0)
        ok(GdipFillRectangle(m_graphics, b, f(r.x), f(r.y), f(r.width), f(r.height)));
}

// Half a device pixel, so that a line on an integer coordinate covers that pixel row instead
// of half of two.
void GdiGraphics::stroke(const Pen& pen, const std::function<void(gp::GpGraphics*, gp::GpPen*)>& draw)
{
    const auto* p = dynamic_cast<const GdiPen*>(&pen);
    // Pens from another backend draw nothing.
    if (p == nullptr)
        return;
    // Saving the state lets the half-pixel shift be undone exactly.
    gp::GraphicsState state = 0;
    GdipSaveGraphics(m_graphics, &state);
    // Appending applies the shift after the world transform, so it is half a device pixel whatever
    // the scale or rotation.
    GdipTranslateWorldTransform(m_graphics, 0.5f, 0.5f, gp::MatrixOrderAppend);
    draw(m_graphics, p->pen());
    GdipRestoreGraphics(m_graphics, state);
}

void GdiGraphics::drawRectangle(const Pen& pen, RectF r)
{
    stroke(pen, [&](gp::GpGraphics* g, gp::GpPen* p) {
        ok(GdipDrawRectangle(g, p, f(r.x), f(r.y), f(r.width), f(r.height)));
    });
}

// Ellipses always go through GDI+, since there is no fast path for curves.
void GdiGraphics::fillEllipse(const Brush& brush, RectF r)
{
    if (gp::GpBrush* b = brushOf(brush))
        ok(GdipFillEllipse(m_graphics, b, f(r.x), f(r.y), f(r.width), f(r.height)));
}

void GdiGraphics::drawEllipse(const Pen& pen, RectF r)
{
    stroke(pen, [&](gp::GpGraphics* g, gp::GpPen* p) {
        ok(GdipDrawEllipse(g, p, f(r.x), f(r.y), f(r.width), f(r.height)));
    });
}

void GdiGraphics::drawLine(const Pen& pen, PointF from, PointF to)
{
    stroke(pen, [&](gp::GpGraphics* g, gp::GpPen* p) {
        ok(GdipDrawLine(g, p, f(from.x), f(from.y), f(to.x), f(to.y)));
    });
}

void GdiGraphics::fillPath(const Brush& brush, const Path& path)
{
    const auto* p = dynamic_cast<const GdiPath*>(&path);
    // Single-polygon paths may take the fast path. Other paths, and fast fills that decline, use
    // GDI+'s path fill with the path's fill mode.
    if (p != nullptr && fastFill(brush, p->onlyPolygon()))
        return;
    if (gp::GpBrush* b = brushOf(brush); b != nullptr && p != nullptr)
        ok(GdipFillPath(m_graphics, b, p->path()));
}

void GdiGraphics::drawPath(const Pen& pen, const Path& path)
{
    if (const auto* p = dynamic_cast<const GdiPath*>(&path))
        stroke(pen, [&](gp::GpGraphics* g, gp::GpPen* gpen) { ok(GdipDrawPath(g, gpen, p->path())); });
}

void GdiGraphics::fillRegion(const Brush& brush, const Region& region)
{
    const auto* r = dynamic_cast<const GdiRegion*>(&region);
    if (gp::GpBrush* b = brushOf(brush); b != nullptr && r != nullptr)
        ok(GdipFillRegion(m_graphics, b, r->region()));
}

void GdiGraphics::setClip(const Region& region)
{
    // A foreign region leaves both the clip and m_clipped unchanged. Replace discards any earlier
    // clip.
    if (const auto* r = dynamic_cast<const GdiRegion*>(&region)) {
        ok(GdipSetClipRegion(m_graphics, r->region(), gp::CombineModeReplace));
        m_clipped = true;
    }
}

void GdiGraphics::resetClip()
{
    ok(GdipResetClip(m_graphics));
    m_clipped = false;
}

// Reads GDI+'s world matrix into a Transform, in the order m11, m12, m21, m22, dx, dy. If the
// matrix cannot be created or read, a default-constructed Transform is returned.
Transform GdiGraphics::transform() const
{
    gp::GpMatrix* m = nullptr;
    Transform out;
    if (!ok(GdipCreateMatrix(&m)))
        return out;
    gp::REAL e[6] = {1, 0, 0, 1, 0, 0};
    if (ok(GdipGetWorldTransform(m_graphics, m)) && ok(GdipGetMatrixElements(m, e)))
        out = {e[0], e[1], e[2], e[3], e[4], e[5]};
    GdipDeleteMatrix(m);
    return out;
}

void GdiGraphics::setTransform(const Transform& t)
{
    gp::GpMatrix* m = nullptr;
    if (!ok(GdipCreateMatrix2(f(t.m11), f(t.m12), f(t.m21), f(t.m22), f(t.dx), f(t.dy), &m)))
        return;
    ok(GdipSetWorldTransform(m_graphics, m));
    GdipDeleteMatrix(m);
}

void GdiGraphics::resetTransform() { ok(GdipResetWorldTransform(m_graphics)); }

// Prepending applies the new step to user coordinates before the existing transform. Example:
// translate(10, 0) then scale(2, 2) maps (1, 0) first to (2, 0) and then to (12, 0). Rotation and
// scaling below work the same way.
void GdiGraphics::translateTransform(double dx, double dy)
{
    ok(GdipTranslateWorldTransform(m_graphics, f(dx), f(dy), gp::MatrixOrderPrepend));
}

void GdiGraphics::rotateTransform(double degrees)
{
    ok(GdipRotateWorldTransform(m_graphics, f(degrees), gp::MatrixOrderPrepend));
}

void GdiGraphics::scaleTransform(double sx, double sy)
{
    ok(GdipScaleWorldTransform(m_graphics, f(sx), f(sy), gp::MatrixOrderPrepend));
}

void GdiGraphics::drawString(std::string_view utf8, const Font& font, RectF layout, const StringFormat& format,
                             const Brush& brush)
{
    const auto* gdiFont = dynamic_cast<const GdiFont*>(&font);
    gp::GpBrush* b = brushOf(brush);
    // Draws nothing for foreign fonts or brushes, empty text, or when the shared line format could
    // not be made.
    if (gdiFont == nullptr || b == nullptr || utf8.empty() || lineFormat() == nullptr)
        return;
    // layoutText supplies each line's text range and origin plus a common ascent. GDI+ only draws
    // each line, without wrapping.
    const TextLayout laid = layoutText(utf8, font, layout, format);
    gp::GraphicsState state = 0;
    GdipSaveGraphics(m_graphics, &state);
    // A non-positive width or height leaves that axis unbounded.
    const bool wide = layout.width > 0;
    const bool tall = layout.height > 0;
    // The clip is intersected inside the saved state, so the caller's clip returns after the
    // restore. An unlimited axis spans -1e7 to +1e7.
    if (!format.noClip && (wide || tall)) {
        constexpr double kUnlimited = 1e7;
        GdipSetClipRect(m_graphics, f(wide ? layout.x : -kUnlimited), f(tall ? layout.y : -kUnlimited),
                        f(wide ? layout.width : 2 * kUnlimited), f(tall ? layout.height : 2 * kUnlimited),
                        gp::CombineModeIntersect);
    }
    // Each line drawn on its own at its baseline: GDI+'s line box puts the baseline at the
    // font's cell ascent below the top.
    for (const LaidOutLine& line : laid.lines) {
        std::string_view text = utf8.substr(line.text.offset, line.text.length);
        // Trailing spaces and tabs are trimmed, and lines left empty are skipped.
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        if (text.empty())
            continue;
        const std::wstring wide16 = toWide(text);
        // GDI+ draws the baseline cellAscent below the given top, so subtracting it puts the
        // baseline at origin.y + ascent. Example: origin.y 100, ascent 12 and cellAscent 14 give a
        // top of 98 and a baseline at 112. The zero-size rectangle leaves the line unbounded.
        const gp::RectF at(f(line.origin.x), f(line.origin.y + laid.ascent - gdiFont->cellAscent()), 0, 0);
        ok(GdipDrawString(m_graphics, wide16.c_str(), static_cast<INT>(wide16.size()), gdiFont->font(), &at,
                          lineFormat(), b));
    }
    GdipRestoreGraphics(m_graphics, state);
}

namespace {

// Returns a pixel view of a surface's DIB, with stride equal to width.
Pixels surfacePixels(const SurfacePixels& s) { return {s.bits, s.width, s.height, s.width}; }

// The part of `rect` inside both pixel buffers.
RECT common(Rect rect, const Pixels& a, const Pixels& b)
{
    const RECT ra = clampedRect(rect, a.width, a.height);
    const RECT rb = clampedRect(rect, b.width, b.height);
    // Left and top depend only on rect, so they are the same for both buffers; right and bottom
    // take the smaller extent.
    return {ra.left, ra.top, std::min(ra.right, rb.right), std::min(ra.bottom, rb.bottom)};
}

void copyRows(const Pixels& to, const Pixels& from, const RECT& r)
{
    // Uses four bytes per pixel. memmove keeps the copy correct when the source and destination
    // rows overlap.
    const std::size_t bytes = static_cast<std::size_t>(r.right - r.left) * 4;
    for (int y = r.top; y < r.bottom; ++y)
        std::memmove(to.row(y) + r.left, from.row(y) + r.left, bytes);
}

}  // namespace

// Copies the rectangle to the same position from another surface. Copying a surface onto itself
// does nothing.
void GdiGraphics::copyFrom(const Surface& surface, Rect rect)
{
    const auto* source = dynamic_cast<const GdiSurface*>(&surface);
    if (source == nullptr || &source->pixels() == m_surface)
        return;
    const SurfacePixels& from = source->pixels();
    // Flushes the source's GDI+ drawing so that its DIB holds everything drawn so far; target()
    // flushes this side.
    source->gdiGraphics().flush();
    const Pixels to = target();
    const RECT r = common(rect, surfacePixels(from), to);
    if (isEmpty(r))
        return;
    if (m_surface != nullptr) {
        // Surface to surface is a GDI blit between the two memory DCs.
        BitBlt(m_surface->dc, r.left, r.top, r.right - r.left, r.bottom - r.top, from.dc, r.left, r.top, SRCCOPY);
        // GdiFlush makes GDI finish any batched work before the bits are read directly.
        GdiFlush();
        return;
    }
    // An image target has its rows copied directly.
    copyRows(to, surfacePixels(from), r);
}

void GdiGraphics::copyFrom(const Image& image, Rect rect)
{
    const GdiImage* src = imageOf(image);
    // Drawing an image onto its own bitmap is skipped.
    if (src == nullptr || (m_image && src->bitmap() == m_image->bitmap))
        return;
    const Pixels to = target();
    const RECT r = common(rect, src->holder()->pixels, to);
    if (!isEmpty(r))
        copyRows(to, src->holder()->pixels, r);
}

// Blends the rectangle at the same position using premultiplied source-over, with the source's
// alpha multiplied by constantAlpha / 255.
void GdiGraphics::blendFrom(const Surface& surface, Rect rect, std::uint8_t constantAlpha)
{
    const auto* source = dynamic_cast<const GdiSurface*>(&surface);
    if (source == nullptr)
        return;
    const SurfacePixels& from = source->pixels();
    source->gdiGraphics().flush();
    const Pixels to = target();
    const RECT r = common(rect, surfacePixels(from), to);
    if (isEmpty(r))
        return;
    // AlphaBlend is used only between two different surfaces. A surface onto itself takes the row
    // loop, which reads and writes each pixel in one step.
    if (m_surface != nullptr && &from != m_surface) {
        const BLENDFUNCTION blend{AC_SRC_OVER, 0, constantAlpha, AC_SRC_ALPHA};
        const int w = r.right - r.left;
        const int h = r.bottom - r.top;
        GdiAlphaBlend(m_surface->dc, r.left, r.top, w, h, from.dc, r.left, r.top, w, h, blend);
        GdiFlush();
        return;
    }
    // Onto an image, or a surface onto itself: the same arithmetic on the rows.
    const Pixels in = surfacePixels(from);
    for (int y = r.top; y < r.bottom; ++y) {
        const std::uint32_t* src = in.row(y);
        std::uint32_t* out = to.row(y);
        for (int x = r.left; x < r.right; ++x)
            out[x] = over(src[x], out[x], constantAlpha);
    }
}

// Builds a surface from a memory DC, a top-down 32-bit DIB selected into it, and a GDI+ bitmap
// over the same bits, so that GDI and GDI+ write one buffer. Each failure returns early, and the
// SurfacePixels destructor frees whatever was made so far.
Result<std::unique_ptr<Surface>> GdiSurface::create(int width, int height)
{
    auto pixels = std::make_unique<SurfacePixels>();
    pixels->width = width;
    pixels->height = height;
    pixels->dc = CreateCompatibleDC(nullptr);
    if (pixels->dc == nullptr)
        return Status::invalidArgument("cannot make a memory device context");
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down: row y at bits + y * width, as GDI+ reads it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    pixels->dib = CreateDIBSection(pixels->dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (pixels->dib == nullptr || bits == nullptr)
        return Status::invalidArgument("out of memory for a surface");
    pixels->bits = static_cast<std::uint32_t*>(bits);
    // previous is kept so that the destructor can reselect it before deleting the DIB.
    pixels->previous = SelectObject(pixels->dc, pixels->dib);
    // Every pixel starts at zero, which is transparent.
    std::memset(bits, 0, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // The stride of width * 4 bytes matches the packed top-down DIB.
    if (!ok(GdipCreateBitmapFromScan0(width, height, width * 4, kPixelFormat, static_cast<BYTE*>(bits),
                                      &pixels->bitmap)))
        return Status::invalidArgument("cannot make a surface bitmap");
    GdipBitmapSetResolution(pixels->bitmap, kDpi, kDpi);
    gp::GpGraphics* g = nullptr;
    if (!ok(GdipGetImageGraphicsContext(pixels->bitmap, &g)))
        return Status::invalidArgument("cannot draw on a surface");
    // The graphics gets a raw pointer to the pixels; ownership of both passes to the GdiSurface.
    auto graphics = std::make_unique<GdiGraphics>(g, pixels.get());
    return std::unique_ptr<Surface>(new GdiSurface(std::move(pixels), std::move(graphics)));
}

// Returns 0 out of range. Otherwise it flushes so that pending drawing is visible, then
// un-premultiplies the pixel.
Argb GdiSurface::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_pixels->width || y >= m_pixels->height)
        return 0;
    m_graphics->flush();
    return straight(m_pixels->bits[std::ptrdiff_t{y} * m_pixels->width + x]);
}

}  // namespace qw::drawing::gdiplus
