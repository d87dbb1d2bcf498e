#include "drawing/gdiplus/gdiplus_backend.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "drawing/font_substitution.h"
#include "drawing/gdiplus/gdiplus_objects.h"
#include "drawing/picture_header.h"

namespace qw::drawing::gdiplus {

using namespace Gdiplus::DllExports;

namespace {

constexpr int kMaxSide = 32767;
constexpr const char* kFallbackFamily = "宋体";

bool validSize(int width, int height)
{
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

Status tooLarge(std::int64_t width, std::int64_t height)
{
    return Status::invalidArgument("picture too large: " + std::to_string(width) + "x" + std::to_string(height));
}

// GDI+ stays started for the rest of the process once a backend started it: the objects the
// drawing layer keeps for the process (the line format, the measuring graphics) belong to it.
bool startGdiplus()
{
    static const bool started = [] {
        ULONG_PTR token = 0;
        gp::GdiplusStartupInput input;
        input.GdiplusVersion = 1;
        return GdiplusStartup(&token, &input, nullptr) == gp::Ok;
    }();
    return started;
}

// A stream over a copy of the bytes in movable global memory, as GDI+ decodes from.
IStream* streamOver(common::ByteSpan bytes)
{
    HGLOBAL global = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (global == nullptr)
        return nullptr;
    void* data = GlobalLock(global);
    if (data == nullptr) {
        GlobalFree(global);
        return nullptr;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    GlobalUnlock(global);
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(global, TRUE, &stream))) {
        GlobalFree(global);
        return nullptr;
    }
    return stream;
}

// The picture decoded into pixels of our own; the stream and GDI+'s decoded bitmap are
// released before this returns.
Result<std::shared_ptr<BitmapHolder>> decodeRaw(common::ByteSpan bytes)
{
    if (bytes.empty())
        return Status::invalidArgument("no picture bytes");
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        return Status::invalidArgument("picture too large");
    if (const std::optional<ImageSize> declared = declaredPictureSize(bytes)) {
        if (std::int64_t{declared->width} * declared->height > kMaxImagePixels)
            return tooLarge(declared->width, declared->height);
    }
    IStream* stream = streamOver(bytes);
    if (stream == nullptr)
        return Status::invalidArgument("out of memory for picture bytes");
    gp::GpBitmap* bitmap = nullptr;
    const gp::GpStatus status = GdipCreateBitmapFromStream(stream, &bitmap);
    ok(status);
    if (status != gp::Ok || bitmap == nullptr) {
        stream->Release();
        return Status::corruption("picture bytes could not be decoded (GDI+ status " +
                                  std::to_string(static_cast<int>(status)) + ")");
    }
    UINT w = 0;
    UINT h = 0;
    GdipGetImageWidth(bitmap, &w);
    GdipGetImageHeight(bitmap, &h);
    Status problem;
    if (w == 0 || h == 0)
        problem = Status::corruption("picture bytes could not be decoded (no pixels)");
    else if (std::int64_t{w} * h > kMaxImagePixels)
        problem = tooLarge(w, h);
    if (!problem.ok()) {
        GdipDisposeImage(bitmap);
        stream->Release();
        return problem;
    }
    // Converted into our pixels by GDI+ itself: it writes into the buffer it is given.
    std::shared_ptr<BitmapHolder> own = newBitmap(static_cast<int>(w), static_cast<int>(h));
    gp::GpStatus copied = gp::OutOfMemory;
    if (own) {
        const gp::GpRect all(0, 0, static_cast<INT>(w), static_cast<INT>(h));
        gp::BitmapData data{};
        data.Width = w;
        data.Height = h;
        data.Stride = static_cast<INT>(w * 4);
        data.PixelFormat = kPixelFormat;
        data.Scan0 = own->storage.get();
        copied = GdipBitmapLockBits(bitmap, &all, gp::ImageLockModeRead | gp::ImageLockModeUserInputBuf,
                                    kPixelFormat, &data);
        if (copied == gp::Ok)
            GdipBitmapUnlockBits(bitmap, &data);
    }
    ok(copied);
    GdipDisposeImage(bitmap);
    stream->Release();
    if (copied != gp::Ok)
        return Status::corruption("picture bytes could not be decoded (GDI+ status " +
                                  std::to_string(static_cast<int>(copied)) + ")");
    return own;
}

Result<std::unique_ptr<LinearGradientBrush>> makeGradient(PointF from, PointF to, Argb c1, Argb c2, WrapMode wrap)
{
    if (wrap == WrapMode::Clamp)
        return Status::invalidArgument("a gradient brush cannot clamp");
    const gp::GpPointF p1(static_cast<gp::REAL>(from.x), static_cast<gp::REAL>(from.y));
    const gp::GpPointF p2(static_cast<gp::REAL>(to.x), static_cast<gp::REAL>(to.y));
    if ((p1.X == p2.X && p1.Y == p2.Y) || !std::isfinite(p1.X + p1.Y + p2.X + p2.Y))
        return Status::invalidArgument("a gradient needs two distinct points");
    gp::GpLineGradient* brush = nullptr;
    if (!ok(GdipCreateLineBrush(&p1, &p2, c1, c2, static_cast<gp::GpWrapMode>(wrap), &brush)))
        return Status::invalidArgument("GDI+ refused the gradient");
    return std::unique_ptr<LinearGradientBrush>(
        std::make_unique<GdiLinearGradientBrush>(brush, wrap, from, to, c1, c2));
}

gp::GpFontFamily* findFamily(const std::wstring& name)
{
    gp::GpFontFamily* family = nullptr;
    if (name.empty() || GdipCreateFontFamilyFromName(name.c_str(), nullptr, &family) != gp::Ok)
        return nullptr;
    return family;
}

// The family itself, else the first installed stand-in of the substitution table.
gp::GpFontFamily* resolveFamily(std::string_view name)
{
    if (gp::GpFontFamily* family = findFamily(toWide(name)))
        return family;
    for (const FontSubstitution& s : fontSubstitutions()) {
        if (s.face != name)
            continue;
        for (std::string_view installed : s.installed) {
            if (gp::GpFontFamily* family = findFamily(toWide(installed)))
                return family;
        }
    }
    return nullptr;
}

Result<std::unique_ptr<Font>> makeFont(std::string_view name, double px, int style)
{
    gp::GpFontFamily* family = resolveFamily(name);
    if (family == nullptr)
        return Status::notFound("no font family " + std::string(name));
    gp::GpFont* font = nullptr;
    if (!ok(GdipCreateFont(family, static_cast<gp::REAL>(px), style, gp::UnitPixel, &font))) {
        // A face without that style: its regular face, underline and strikeout kept.
        const int decorations = style & (kFontUnderline | kFontStrikeout);
        if (!ok(GdipCreateFont(family, static_cast<gp::REAL>(px), decorations, gp::UnitPixel, &font))) {
            GdipDeleteFontFamily(family);
            return Status::notFound("no usable font in family " + std::string(name));
        }
    }
    return std::unique_ptr<Font>(std::make_unique<GdiFont>(std::string(name), family, font, px, style));
}

std::string fromWide(const wchar_t* text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

// The face of the system's caption font; else the registry's GUI font face.
std::vector<std::string> systemFontFaces()
{
    std::vector<std::string> faces;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
        faces.push_back(fromWide(metrics.lfCaptionFont.lfFaceName));
    wchar_t face[LF_FACESIZE] = {};
    DWORD size = sizeof(face);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\GRE_Initialize",
                     L"GUIFont.Facename", RRF_RT_REG_SZ, nullptr, face, &size) == ERROR_SUCCESS)
        faces.push_back(fromWide(face));
    return faces;
}

class GdiplusBackend final : public Backend {
public:
    Result<std::unique_ptr<Image>> decodeImage(common::ByteSpan bytes) override
    {
        auto holder = decodeRaw(bytes);
        if (!holder.ok())
            return holder.status();
        return std::unique_ptr<Image>(std::make_unique<GdiImage>(std::move(holder).value()));
    }

    Result<ImageSize> imageSize(common::ByteSpan bytes) override
    {
        if (bytes.empty())
            return Status::invalidArgument("no picture bytes");
        if (const std::optional<ImageSize> declared = declaredPictureSize(bytes)) {
            if (std::int64_t{declared->width} * declared->height > kMaxImagePixels)
                return tooLarge(declared->width, declared->height);
        }
        return Backend::imageSize(bytes);
    }

    Result<std::unique_ptr<Image>> createImage(int width, int height) override
    {
        if (!validSize(width, height))
            return Status::invalidArgument("bitmap size out of range");
        std::shared_ptr<BitmapHolder> holder = newBitmap(width, height);
        if (!holder)
            return Status::invalidArgument("out of memory for a bitmap");
        return std::unique_ptr<Image>(std::make_unique<GdiImage>(std::move(holder)));
    }

    Result<std::unique_ptr<Surface>> createSurface(int width, int height) override
    {
        if (!validSize(width, height))
            return Status::invalidArgument("surface size out of range");
        return GdiSurface::create(width, height);
    }

    Result<std::unique_ptr<Graphics>> createGraphics(Image& image) override
    {
        auto* g = dynamic_cast<GdiImage*>(&image);
        if (g == nullptr || g->bitmap() == nullptr)
            return Status::invalidArgument("not a picture of this backend");
        if (g->holder()->drawing.exchange(true))
            return Status::invalidArgument("the picture is already being drawn on");
        gp::GpGraphics* graphics = nullptr;
        if (!ok(GdipGetImageGraphicsContext(g->bitmap(), &graphics))) {
            g->holder()->drawing = false;
            return Status::invalidArgument("GDI+ cannot draw on the picture");
        }
        return std::unique_ptr<Graphics>(std::make_unique<GdiGraphics>(graphics, g->holder()));
    }

    std::unique_ptr<SolidBrush> createSolidBrush(Argb colour) override
    {
        gp::GpSolidFill* brush = nullptr;
        ok(GdipCreateSolidFill(colour, &brush));
        return std::make_unique<GdiSolidBrush>(brush, colour);
    }

    Result<std::unique_ptr<LinearGradientBrush>> createLinearGradientBrush(PointF p1, PointF p2, Argb c1, Argb c2,
                                                                           WrapMode wrap) override
    {
        return makeGradient(p1, p2, c1, c2, wrap);
    }

    Result<std::unique_ptr<LinearGradientBrush>> createLinearGradientBrush(RectF r, Argb c1, Argb c2,
                                                                           LinearGradientMode mode,
                                                                           WrapMode wrap) override
    {
        if (!(r.width > 0 && r.height > 0))
            return Status::invalidArgument("a gradient rectangle needs a size");
        if (wrap == WrapMode::Clamp)
            return Status::invalidArgument("a gradient brush cannot clamp");
        const gp::GpRectF rect(static_cast<gp::REAL>(r.x), static_cast<gp::REAL>(r.y),
                               static_cast<gp::REAL>(r.width), static_cast<gp::REAL>(r.height));
        gp::GpLineGradient* brush = nullptr;
        if (!ok(GdipCreateLineBrushFromRect(&rect, c1, c2, static_cast<gp::LinearGradientMode>(mode),
                                            static_cast<gp::GpWrapMode>(wrap), &brush)))
            return Status::invalidArgument("GDI+ refused the gradient");
        // The same ramp as two points for our own fills: diagonal ramps run perpendicular to the
        // other diagonal, so that the two named corners get exactly c1 and c2.
        const double w = r.width;
        const double h = r.height;
        const double k = 2 * w * h / (w * w + h * h);
        PointF from{r.x, r.y};
        PointF to{r.x + w, r.y};
        if (mode == LinearGradientMode::Vertical) {
            to = {r.x, r.y + h};
        } else if (mode == LinearGradientMode::ForwardDiagonal) {
            to = {r.x + k * h, r.y + k * w};
        } else if (mode == LinearGradientMode::BackwardDiagonal) {
            from = {r.x + w, r.y};
            to = {r.x + w - k * h, r.y + k * w};
        }
        return std::unique_ptr<LinearGradientBrush>(
            std::make_unique<GdiLinearGradientBrush>(brush, wrap, from, to, c1, c2));
    }

    Result<std::unique_ptr<TextureBrush>> createTextureBrush(const Image& image, WrapMode wrap,
                                                             std::optional<RectF> source) override
    {
        const auto* g = dynamic_cast<const GdiImage*>(&image);
        if (g == nullptr || g->bitmap() == nullptr)
            return Status::invalidArgument("not a picture of this backend");
        // The brush's own copy of the texels, whole pixels of the source rectangle.
        int sx = 0;
        int sy = 0;
        int sw = g->width();
        int sh = g->height();
        if (source) {
            if (!(source->width > 0 && source->height > 0) || source->x < 0 || source->y < 0 ||
                source->x + source->width > g->width() || source->y + source->height > g->height())
                return Status::invalidArgument("texture rectangle outside the picture");
            sx = static_cast<int>(std::lround(source->x));
            sy = static_cast<int>(std::lround(source->y));
            sw = std::min(static_cast<int>(std::lround(source->width)), g->width() - sx);
            sh = std::min(static_cast<int>(std::lround(source->height)), g->height() - sy);
        }
        std::shared_ptr<BitmapHolder> texels;
        if (sw > 0 && sh > 0)
            texels = copyOf(g->holder()->pixels, sx, sy, sw, sh);
        if (!texels)
            return Status::invalidArgument("out of memory for a texture");
        return std::unique_ptr<TextureBrush>(std::make_unique<GdiTextureBrush>(wrap, std::move(texels)));
    }

    std::unique_ptr<Pen> createPen(Argb colour, double width) override
    {
        gp::GpPen* pen = nullptr;
        ok(GdipCreatePen1(colour, static_cast<gp::REAL>(width), gp::UnitWorld, &pen));
        return std::make_unique<GdiPen>(pen, colour, width);
    }

    std::unique_ptr<Path> createPath(FillMode mode) override
    {
        gp::GpPath* path = nullptr;
        ok(GdipCreatePath(mode == FillMode::Winding ? gp::FillModeWinding : gp::FillModeAlternate, &path));
        return std::make_unique<GdiPath>(path);
    }

    std::unique_ptr<Region> createRegion(const Path& path) override
    {
        gp::GpRegion* region = nullptr;
        const auto* p = dynamic_cast<const GdiPath*>(&path);
        if (p != nullptr && p->path() != nullptr)
            ok(GdipCreateRegionPath(p->path(), &region));
        if (region == nullptr) {  // an empty region, as for a foreign path
            ok(GdipCreateRegion(&region));
            GdipSetEmpty(region);
        }
        return std::make_unique<GdiRegion>(region);
    }

    std::unique_ptr<Region> createRegion(RectF r) override
    {
        const gp::GpRectF rect(static_cast<gp::REAL>(r.x), static_cast<gp::REAL>(r.y),
                               static_cast<gp::REAL>(r.width), static_cast<gp::REAL>(r.height));
        gp::GpRegion* region = nullptr;
        ok(GdipCreateRegionRect(&rect, &region));
        return std::make_unique<GdiRegion>(region);
    }

    Result<std::unique_ptr<Font>> createFont(std::string_view family, double emSize, int style,
                                             FontUnit unit) override
    {
        const double px = emPixels(emSize, unit);
        if (!(px > 0) || px > 10000)
            return Status::invalidArgument("font size out of range");
        if (family.empty())
            return Status::notFound("no font family named");
        return makeFont(family, px, style);
    }

    std::unique_ptr<Font> createDefaultFont() override
    {
        for (const std::string& face : systemFontFaces()) {
            if (face.empty())
                continue;
            auto font = makeFont(face, 12.0, kFontRegular);
            if (font.ok())
                return std::move(font).value();
        }
        auto fallback = makeFont(kFallbackFamily, 12.0, kFontRegular);
        if (fallback.ok())
            return std::move(fallback).value();
        // No CJK face at all: GDI+'s generic sans serif still draws Latin text.
        gp::GpFontFamily* family = nullptr;
        gp::GpFont* font = nullptr;
        if (GdipGetGenericFontFamilySansSerif(&family) == gp::Ok) {
            gp::GpFontFamily* own = nullptr;
            GdipCloneFontFamily(family, &own);
            GdipCreateFont(own, 12.0f, 0, gp::UnitPixel, &font);
            return std::make_unique<GdiFont>(kFallbackFamily, own, font, 12.0, kFontRegular);
        }
        return std::make_unique<GdiFont>(kFallbackFamily, nullptr, nullptr, 12.0, kFontRegular);
    }
};

}  // namespace

Result<std::unique_ptr<Backend>> createGdiplusBackend()
{
    if (!startGdiplus())
        return Status::notSupported("GDI+ did not start");
    return std::unique_ptr<Backend>(std::make_unique<GdiplusBackend>());
}

HDC surfaceDc(Surface& surface)
{
    auto* s = dynamic_cast<GdiSurface*>(&surface);
    if (s == nullptr)
        return nullptr;
    s->gdiGraphics().flush();
    GdiFlush();
    return s->pixels().dc;
}

}  // namespace qw::drawing::gdiplus
