#include <algorithm>
#include <cmath>
#include <cstring>

#include "drawing/gdiplus/gdiplus_objects.h"
#include "drawing/text_layout.h"

namespace qw::drawing::gdiplus {

using namespace Gdiplus::DllExports;

namespace {

gp::REAL f(double v) { return static_cast<gp::REAL>(v); }

const GdiImage* imageOf(const Image& image)
{
    const auto* g = dynamic_cast<const GdiImage*>(&image);
    return g != nullptr && g->bitmap() != nullptr ? g : nullptr;
}

gp::GpBrush* brushOf(const Brush& brush)
{
    const auto* h = dynamic_cast<const GdiBrushHandle*>(&brush);
    return h != nullptr ? h->brush() : nullptr;
}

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
    std::uint32_t rb = (p & 0x00FF00FF) * alpha + 0x00800080;
    rb = ((rb + ((rb >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
    std::uint32_t ag = ((p >> 8) & 0x00FF00FF) * alpha + 0x00800080;
    ag = (ag + ((ag >> 8) & 0x00FF00FF)) & 0xFF00FF00;
    return ag | rb;
}

// Source over destination, the source's alpha scaled by constantAlpha: AlphaBlend's
// AC_SRC_OVER with AC_SRC_ALPHA, on premultiplied pixels.
std::uint32_t over(std::uint32_t source, std::uint32_t destination, std::uint32_t constantAlpha)
{
    const std::uint32_t s = constantAlpha == 255 ? source : scaled(source, constantAlpha);
    const std::uint32_t a = s >> 24;
    if (a == 255)
        return s;
    return s + scaled(destination, 255 - a);
}

// Rows of premultiplied pixels: a surface's bits, or an image's bits locked for the call.
struct Rows {
    std::uint32_t* bits = nullptr;
    std::ptrdiff_t stride = 0;  // in pixels
    int left = 0;               // the pixel at bits is (left, top)
    int top = 0;
    gp::GpBitmap* locked = nullptr;
    gp::BitmapData data{};

    Rows() = default;
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;
    ~Rows()
    {
        if (locked != nullptr)
            GdipBitmapUnlockBits(locked, &data);
    }
    std::uint32_t* row(int y) const { return bits + (y - top) * stride - left; }
};

bool lockRows(Rows& rows, gp::GpBitmap* bitmap, const RECT& area, bool write)
{
    const gp::GpRect r(area.left, area.top, area.right - area.left, area.bottom - area.top);
    const UINT mode = write ? (gp::ImageLockModeRead | gp::ImageLockModeWrite) : gp::ImageLockModeRead;
    if (!ok(GdipBitmapLockBits(bitmap, &r, mode, kPixelFormat, &rows.data)))
        return false;
    rows.locked = bitmap;
    rows.bits = static_cast<std::uint32_t*>(rows.data.Scan0);
    rows.stride = rows.data.Stride / 4;
    rows.left = area.left;
    rows.top = area.top;
    return true;
}

void surfaceRows(Rows& rows, const SurfacePixels& surface)
{
    rows.bits = surface.bits;
    rows.stride = surface.width;
}

}  // namespace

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

struct GdiGraphics::TargetRows : Rows {};

GdiGraphics::GdiGraphics(gp::GpGraphics* graphics, std::shared_ptr<BitmapHolder> image)
    : m_graphics(graphics), m_image(std::move(image))
{
    setSmoothing(true);
    GdipSetPixelOffsetMode(m_graphics, gp::PixelOffsetModeHalf);
    GdipSetInterpolationMode(m_graphics, gp::InterpolationModeHighQualityBilinear);
    GdipSetPageUnit(m_graphics, gp::UnitPixel);
}

GdiGraphics::GdiGraphics(gp::GpGraphics* graphics, SurfacePixels* surface)
    : GdiGraphics(graphics, std::shared_ptr<BitmapHolder>())
{
    m_surface = surface;
}

GdiGraphics::~GdiGraphics()
{
    GdipDeleteGraphics(m_graphics);
    if (m_image)
        m_image->drawing = false;
}

void GdiGraphics::flush() { GdipFlush(m_graphics, gp::FlushIntentionSync); }

void GdiGraphics::setSmoothing(bool on)
{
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
    if (src == nullptr || dest.width <= 0 || dest.height <= 0 || source.width <= 0 || source.height <= 0)
        return;
    if (m_image && src->bitmap() == m_image->bitmap)
        return;  // GDI+ cannot read the bitmap it draws on
    ok(GdipDrawImageRectRect(m_graphics, src->bitmap(), f(dest.x), f(dest.y), f(dest.width), f(dest.height),
                             f(source.x), f(source.y), f(source.width), f(source.height), gp::UnitPixel, nullptr,
                             nullptr, nullptr));
}

void GdiGraphics::fillRectangle(const Brush& brush, RectF r)
{
    if (gp::GpBrush* b = brushOf(brush); b != nullptr && r.width > 0 && r.height > 0)
        ok(GdipFillRectangle(m_graphics, b, f(r.x), f(r.y), f(r.width), f(r.height)));
}

// Half a device pixel, so that a line on an integer coordinate covers that pixel row instead
// of half of two.
void GdiGraphics::stroke(const Pen& pen, const std::function<void(gp::GpGraphics*, gp::GpPen*)>& draw)
{
    const auto* p = dynamic_cast<const GdiPen*>(&pen);
    if (p == nullptr)
        return;
    gp::GraphicsState state = 0;
    GdipSaveGraphics(m_graphics, &state);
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
    if (const auto* r = dynamic_cast<const GdiRegion*>(&region))
        ok(GdipSetClipRegion(m_graphics, r->region(), gp::CombineModeReplace));
}

void GdiGraphics::resetClip() { ok(GdipResetClip(m_graphics)); }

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
    if (gdiFont == nullptr || b == nullptr || utf8.empty() || lineFormat() == nullptr)
        return;
    const TextLayout laid = layoutText(utf8, font, layout, format);
    gp::GraphicsState state = 0;
    GdipSaveGraphics(m_graphics, &state);
    const bool wide = layout.width > 0;
    const bool tall = layout.height > 0;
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
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        if (text.empty())
            continue;
        const std::wstring wide16 = toWide(text);
        const gp::RectF at(f(line.origin.x), f(line.origin.y + laid.ascent - gdiFont->cellAscent()), 0, 0);
        ok(GdipDrawString(m_graphics, wide16.c_str(), static_cast<INT>(wide16.size()), gdiFont->font(), &at,
                          lineFormat(), b));
    }
    GdipRestoreGraphics(m_graphics, state);
}

std::unique_ptr<GdiGraphics::TargetRows> GdiGraphics::lockTarget(const RECT& area)
{
    auto rows = std::make_unique<TargetRows>();
    flush();
    if (m_surface != nullptr) {
        surfaceRows(*rows, *m_surface);
        return rows;
    }
    if (m_image && lockRows(*rows, m_image->bitmap, area, true))
        return rows;
    return nullptr;
}

void GdiGraphics::copyFrom(const Surface& surface, Rect rect)
{
    const auto* source = dynamic_cast<const GdiSurface*>(&surface);
    if (source == nullptr)
        return;
    const SurfacePixels& from = source->pixels();
    const RECT r = clampedRect(rect, from.width, from.height);
    if (isEmpty(r) || &from == m_surface)
        return;
    source->gdiGraphics().flush();
    if (m_surface != nullptr) {
        flush();
        const RECT t = clampedRect(rect, m_surface->width, m_surface->height);
        const RECT both{r.left, r.top, std::min(r.right, t.right), std::min(r.bottom, t.bottom)};
        if (!isEmpty(both))
            BitBlt(m_surface->dc, both.left, both.top, both.right - both.left, both.bottom - both.top, from.dc,
                   both.left, both.top, SRCCOPY);
        GdiFlush();
        return;
    }
    UINT w = 0;
    UINT h = 0;
    GdipGetImageWidth(m_image->bitmap, &w);
    GdipGetImageHeight(m_image->bitmap, &h);
    const RECT t = clampedRect(rect, static_cast<int>(w), static_cast<int>(h));
    const RECT both{r.left, r.top, std::min(r.right, t.right), std::min(r.bottom, t.bottom)};
    if (isEmpty(both))
        return;
    auto target = lockTarget(both);
    if (!target)
        return;
    const std::size_t bytes = static_cast<std::size_t>(both.right - both.left) * 4;
    for (int y = both.top; y < both.bottom; ++y)
        std::memcpy(target->row(y) + both.left, from.bits + std::ptrdiff_t{y} * from.width + both.left, bytes);
}

void GdiGraphics::copyFrom(const Image& image, Rect rect)
{
    const GdiImage* src = imageOf(image);
    if (src == nullptr || (m_image && src->bitmap() == m_image->bitmap))
        return;
    int tw = 0;
    int th = 0;
    if (m_surface != nullptr) {
        tw = m_surface->width;
        th = m_surface->height;
    } else {
        UINT w = 0;
        UINT h = 0;
        GdipGetImageWidth(m_image->bitmap, &w);
        GdipGetImageHeight(m_image->bitmap, &h);
        tw = static_cast<int>(w);
        th = static_cast<int>(h);
    }
    const RECT a = clampedRect(rect, src->width(), src->height());
    const RECT t = clampedRect(rect, tw, th);
    const RECT both{a.left, a.top, std::min(a.right, t.right), std::min(a.bottom, t.bottom)};
    if (isEmpty(both))
        return;
    Rows from;
    if (!lockRows(from, src->bitmap(), both, false))
        return;
    auto target = lockTarget(both);
    if (!target)
        return;
    const std::size_t bytes = static_cast<std::size_t>(both.right - both.left) * 4;
    for (int y = both.top; y < both.bottom; ++y)
        std::memcpy(target->row(y) + both.left, from.row(y) + both.left, bytes);
}

void GdiGraphics::blendFrom(const Surface& surface, Rect rect, std::uint8_t constantAlpha)
{
    const auto* source = dynamic_cast<const GdiSurface*>(&surface);
    if (source == nullptr)
        return;
    const SurfacePixels& from = source->pixels();
    RECT r = clampedRect(rect, from.width, from.height);
    source->gdiGraphics().flush();
    if (m_surface != nullptr && &from != m_surface) {
        flush();
        const RECT t = clampedRect(rect, m_surface->width, m_surface->height);
        r = {r.left, r.top, std::min(r.right, t.right), std::min(r.bottom, t.bottom)};
        if (isEmpty(r))
            return;
        const BLENDFUNCTION blend{AC_SRC_OVER, 0, constantAlpha, AC_SRC_ALPHA};
        const int w = r.right - r.left;
        const int h = r.bottom - r.top;
        GdiAlphaBlend(m_surface->dc, r.left, r.top, w, h, from.dc, r.left, r.top, w, h, blend);
        GdiFlush();
        return;
    }
    // Onto an image, or a surface onto itself: the same arithmetic on the rows.
    int tw = from.width;
    int th = from.height;
    if (m_image) {
        UINT w = 0;
        UINT h = 0;
        GdipGetImageWidth(m_image->bitmap, &w);
        GdipGetImageHeight(m_image->bitmap, &h);
        tw = static_cast<int>(w);
        th = static_cast<int>(h);
    }
    const RECT t = clampedRect(rect, tw, th);
    r = {r.left, r.top, std::min(r.right, t.right), std::min(r.bottom, t.bottom)};
    if (isEmpty(r))
        return;
    auto target = lockTarget(r);
    if (!target)
        return;
    for (int y = r.top; y < r.bottom; ++y) {
        const std::uint32_t* in = from.bits + std::ptrdiff_t{y} * from.width;
        std::uint32_t* out = target->row(y);
        for (int x = r.left; x < r.right; ++x)
            out[x] = over(in[x], out[x], constantAlpha);
    }
}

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
    pixels->previous = SelectObject(pixels->dc, pixels->dib);
    std::memset(bits, 0, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    if (!ok(GdipCreateBitmapFromScan0(width, height, width * 4, kPixelFormat, static_cast<BYTE*>(bits),
                                      &pixels->bitmap)))
        return Status::invalidArgument("cannot make a surface bitmap");
    GdipBitmapSetResolution(pixels->bitmap, kDpi, kDpi);
    gp::GpGraphics* g = nullptr;
    if (!ok(GdipGetImageGraphicsContext(pixels->bitmap, &g)))
        return Status::invalidArgument("cannot draw on a surface");
    auto graphics = std::make_unique<GdiGraphics>(g, pixels.get());
    return std::unique_ptr<Surface>(new GdiSurface(std::move(pixels), std::move(graphics)));
}

Argb GdiSurface::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_pixels->width || y >= m_pixels->height)
        return 0;
    m_graphics->flush();
    return straight(m_pixels->bits[std::ptrdiff_t{y} * m_pixels->width + x]);
}

}  // namespace qw::drawing::gdiplus
