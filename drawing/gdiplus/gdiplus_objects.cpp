/*
 * Wraps GDI+ objects behind the drawing interfaces and provides the helpers they share. Each
 * wrapper owns one GDI+ handle and deletes it in its destructor. BitmapHolder owns pixel memory
 * that its GDI+ bitmap draws into in place, and images and texture brushes share holders. Each
 * GDI+ call passed through ok() records its status for lastStatus(). Encoding saves through a GDI+
 * encoder into a memory stream, and icons wrap one PNG; text relies on a static typographic string
 * format and a static scratch graphics used under a mutex.
 */
#include "drawing/gdiplus/gdiplus_objects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace qw::drawing::gdiplus {

using namespace Gdiplus::DllExports;

namespace {

// Holds the last status seen by ok() on any thread. Relaxed ordering makes it only the most recent
// store, which is not necessarily the current caller's.
std::atomic<int> g_lastStatus{0};

// Encoders are found by MIME type, which names the same codec as its format GUID.
const wchar_t* mimeOf(ImageFormat format)
{
    // Ico has no MIME type here, because encode builds icons itself and never looks up an encoder
    // for them.
    switch (format) {
    case ImageFormat::Bmp: return L"image/bmp";
    case ImageFormat::Jpeg: return L"image/jpeg";
    case ImageFormat::Png: return L"image/png";
    case ImageFormat::Gif: return L"image/gif";
    case ImageFormat::Tiff: return L"image/tiff";
    case ImageFormat::Ico: break;
    }
    return nullptr;
}

// Used only in error messages.
const char* nameOf(ImageFormat format)
{
    switch (format) {
    case ImageFormat::Bmp: return "BMP";
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Gif: return "GIF";
    case ImageFormat::Tiff: return "TIFF";
    case ImageFormat::Ico: return "ICO";
    }
    return "?";
}

// Uses a two-call pattern: ask for the count and byte size, then fill a buffer of that size.
std::optional<CLSID> encoderFor(const wchar_t* mime)
{
    UINT count = 0;
    UINT size = 0;
    if (!ok(GdipGetImageEncodersSize(&count, &size)) || size == 0)
        return std::nullopt;
    // The buffer must be size bytes rather than count structures, because the codec array is
    // followed by the strings its entries point into.
    std::vector<std::byte> buffer(size);
    auto* codecs = reinterpret_cast<gp::ImageCodecInfo*>(buffer.data());
    if (!ok(GdipGetImageEncoders(count, size, codecs)))
        return std::nullopt;
    for (UINT k = 0; k < count; ++k) {
        // Clsid is returned by value, so nothing points into the buffer once it is freed.
        if (codecs[k].MimeType != nullptr && std::wcscmp(codecs[k].MimeType, mime) == 0)
            return codecs[k].Clsid;
    }
    return std::nullopt;
}

// {1D5BE4B5-FA4A-452D-9CDD-5DB35105E7EB}
constexpr GUID kEncoderQuality = {0x1d5be4b5, 0xfa4a, 0x452d, {0x9c, 0xdd, 0x5d, 0xb3, 0x51, 0x05, 0xe7, 0xeb}};

// Copies the stream's entire contents from the start of its backing HGLOBAL, taking the length
// from Stat, whatever the seek position. The memory is locked only while copying.
Result<common::Bytes> streamBytes(IStream* stream)
{
    STATSTG stat{};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)))
        return Status::ioError("cannot read the encoded picture back");
    HGLOBAL global = nullptr;
    if (FAILED(GetHGlobalFromStream(stream, &global)))
        return Status::ioError("cannot read the encoded picture back");
    const auto size = static_cast<std::size_t>(stat.cbSize.QuadPart);
    const void* data = GlobalLock(global);
    if (data == nullptr)
        return Status::ioError("cannot read the encoded picture back");
    const auto* b = static_cast<const std::byte*>(data);
    common::Bytes out(b, b + size);
    GlobalUnlock(global);
    return out;
}

Result<common::Bytes> saveBitmap(gp::GpBitmap* bitmap, ImageFormat format, int quality)
{
    const std::optional<CLSID> encoder = encoderFor(mimeOf(format));
    if (!encoder)
        return Status::notSupported(std::string("this platform has no ") + nameOf(format) + " encoder");
    IStream* stream = nullptr;
    // TRUE makes Release free the HGLOBAL, so the bytes must be copied out first, which
    // streamBytes does.
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)))
        return Status::invalidArgument("out of memory encoding a picture");
    gp::EncoderParameters parameters{};
    // value must outlive the save call, since the parameter points at it. Example: quality 150 is
    // sent as 100.
    ULONG value = static_cast<ULONG>(std::clamp(quality, 0, 100));
    // A negative quality means no parameter, leaving the encoder's default. Only JPEG takes one.
    const bool withQuality = format == ImageFormat::Jpeg && quality >= 0;
    if (withQuality) {
        parameters.Count = 1;
        parameters.Parameter[0].Guid = kEncoderQuality;
        parameters.Parameter[0].Type = gp::EncoderParameterValueTypeLong;
        parameters.Parameter[0].NumberOfValues = 1;
        parameters.Parameter[0].Value = &value;
    }
    const gp::GpStatus status = GdipSaveImageToStream(bitmap, stream, &*encoder, withQuality ? &parameters : nullptr);
    // On failure, the message carries the numeric GDI+ status.
    Result<common::Bytes> out = ok(status) ? streamBytes(stream)
                                           : Result<common::Bytes>(Status::ioError(
                                                 std::string("encoding ") + nameOf(format) + ": GDI+ status " +
                                                 std::to_string(static_cast<int>(status))));
    // The stream is released on both the success and failure paths.
    stream->Release();
    return out;
}

// Writes low byte first, as the icon header needs: put16(out, 22) appends 22 and then 0.
void put16(common::Bytes& out, std::uint32_t v)
{
    out.push_back(std::byte(v & 0xFF));
    out.push_back(std::byte((v >> 8) & 0xFF));
}

void put32(common::Bytes& out, std::uint32_t v)
{
    // The low half goes first, so put32(out, 22) appends 22, 0, 0, 0.
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace

// Records the status of every call it wraps, success included, so lastStatus reports the latest
// one.
bool ok(gp::GpStatus status)
{
    g_lastStatus.store(static_cast<int>(status), std::memory_order_relaxed);
    return status == gp::Ok;
}

int lastStatus() { return g_lastStatus.load(std::memory_order_relaxed); }

// The first call measures and the second converts. A count of zero or less gives an empty string.
std::wstring toWide(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// Undoes premultiplication, rounding each channel to nearest and capping it at 255. Alpha 0 gives
// 0 whatever the channels, and alpha 255 is returned unchanged. Example: alpha 128 with channel 64
// gives (64 * 255 + 64) / 128 = 128.
Argb straight(std::uint32_t p)
{
    const std::uint32_t a = p >> 24;
    if (a == 0)
        return 0;
    if (a == 255)
        return p;
    auto channel = [&](int shift) {
        const std::uint32_t c = (p >> shift) & 0xFF;
        return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a);
    };
    return (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
}

// The destructor body runs before members are destroyed, so the bitmap is disposed before the
// storage it wraps.
BitmapHolder::~BitmapHolder()
{
    if (bitmap != nullptr)
        GdipDisposeImage(bitmap);
}

// Returns null for non-positive sizes, a failed allocation or a failed bitmap. The
// value-initialising new() starts every pixel at zero. The bitmap uses the storage in place with a
// stride of width * 4 bytes, so drawing on it changes holder->pixels.
std::shared_ptr<BitmapHolder> newBitmap(int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    auto holder = std::make_shared<BitmapHolder>();
    // The count is computed in size_t so that width * height cannot overflow int.
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    holder->storage.reset(new (std::nothrow) std::uint32_t[count]());
    if (!holder->storage)
        return nullptr;
    holder->pixels = {holder->storage.get(), width, height, width};
    if (!ok(GdipCreateBitmapFromScan0(width, height, width * 4, kPixelFormat,
                                      reinterpret_cast<BYTE*>(holder->storage.get()), &holder->bitmap)))
        return nullptr;
    GdipBitmapSetResolution(holder->bitmap, kDpi, kDpi);
    return holder;
}

// The rectangle must lie inside from; rows are read starting at column x with no bounds check.
std::shared_ptr<BitmapHolder> copyOf(const Pixels& from, int x, int y, int width, int height)
{
    auto holder = newBitmap(width, height);
    if (!holder)
        return nullptr;
    for (int row = 0; row < height; ++row)
        std::memcpy(holder->pixels.row(row), from.row(y + row) + x, static_cast<std::size_t>(width) * 4);
    return holder;
}

// holder must not be null; width and height are cached from its pixels.
GdiImage::GdiImage(std::shared_ptr<BitmapHolder> holder)
    : m_holder(std::move(holder)), m_width(m_holder->pixels.width), m_height(m_holder->pixels.height)
{
}

// Makes a deep copy into a new holder, so the clone and the original draw independently.
Result<std::unique_ptr<Image>> GdiImage::clone() const
{
    auto copy = copyOf(m_holder->pixels, 0, 0, m_width, m_height);
    if (!copy)
        return Status::invalidArgument("out of memory copying a picture");
    return std::unique_ptr<Image>(std::make_unique<GdiImage>(std::move(copy)));
}

Result<std::unique_ptr<Image>> GdiImage::rotatedCopy(double degrees, int width, int height) const
{
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return Status::invalidArgument("rotated copy size out of range");
    std::shared_ptr<BitmapHolder> out = newBitmap(width, height);
    if (!out)
        return Status::invalidArgument("out of memory for a rotated copy");
    gp::GpGraphics* g = nullptr;
    if (!ok(GdipGetImageGraphicsContext(out->bitmap, &g)))
        return Status::invalidArgument("cannot draw a rotated copy");
    GdipSetSmoothingMode(g, gp::SmoothingModeHighQuality);
    GdipSetPixelOffsetMode(g, gp::PixelOffsetModeHalf);
    GdipSetInterpolationMode(g, gp::InterpolationModeHighQualityBilinear);
    // Prepending the three steps rotates about the output's centre: points move by minus the
    // centre, rotate, then move back. The picture is drawn centred. Example: a 100 by 50 picture
    // into 50 by 100 at 90 degrees is drawn at (-25, 25), so its centre (25, 50) is the output's
    // centre.
    const auto cx = static_cast<gp::REAL>(width / 2.0);
    const auto cy = static_cast<gp::REAL>(height / 2.0);
    GdipTranslateWorldTransform(g, cx, cy, gp::MatrixOrderPrepend);
    GdipRotateWorldTransform(g, static_cast<gp::REAL>(degrees), gp::MatrixOrderPrepend);
    GdipTranslateWorldTransform(g, -cx, -cy, gp::MatrixOrderPrepend);
    ok(GdipDrawImageRectRect(g, bitmap(), static_cast<gp::REAL>((width - m_width) / 2.0),
                             static_cast<gp::REAL>((height - m_height) / 2.0), static_cast<gp::REAL>(m_width),
                             static_cast<gp::REAL>(m_height), 0, 0, static_cast<gp::REAL>(m_width),
                             static_cast<gp::REAL>(m_height), gp::UnitPixel, nullptr, nullptr, nullptr));
    // The graphics is deleted before returning, so all drawing has reached the new holder.
    GdipDeleteGraphics(g);
    return std::unique_ptr<Image>(std::make_unique<GdiImage>(out));
}

Result<common::Bytes> GdiImage::encode(ImageFormat format, int quality) const
{
    if (m_width <= 0 || m_height <= 0)
        return Status::invalidArgument("empty picture");
    if (format == ImageFormat::Jpeg) {
        // JPEG has no alpha: the straight colour, alpha dropped.
        gp::GpBitmap* opaque = nullptr;
        // A 24-bit copy is made so that the JPEG encoder receives a bitmap without alpha.
        if (!ok(GdipCloneBitmapAreaI(0, 0, m_width, m_height, PixelFormat24bppRGB, bitmap(), &opaque)))
            return Status::invalidArgument("out of memory encoding a picture");
        Result<common::Bytes> out = saveBitmap(opaque, format, quality);
        GdipDisposeImage(opaque);
        return out;
    }
    // Other formats encode the bitmap as it stands.
    if (format != ImageFormat::Ico)
        return saveBitmap(bitmap(), format, quality);

    // An icon of one PNG image, at most 256 on a side, keeping the picture's shape.
    const double scale = std::min(1.0, 256.0 / std::max(m_width, m_height));
    // Example: 512 by 256 gives scale 0.5, hence 256 by 128, while 100 by 40 keeps scale 1.
    const int w = std::max(1, static_cast<int>(std::lround(m_width * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(m_height * scale)));
    // png starts as an error so that a failed allocation or graphics below returns it.
    Result<common::Bytes> png = Status::invalidArgument("out of memory encoding an icon");
    // An unscaled picture is encoded directly; -1 means no quality parameter.
    if (w == m_width && h == m_height) {
        png = saveBitmap(bitmap(), ImageFormat::Png, -1);
    } else if (std::shared_ptr<BitmapHolder> small = newBitmap(w, h)) {
        gp::GpGraphics* g = nullptr;
        if (ok(GdipGetImageGraphicsContext(small->bitmap, &g))) {
            // The picture is downscaled with bicubic interpolation before encoding.
            GdipSetInterpolationMode(g, gp::InterpolationModeHighQualityBicubic);
            GdipSetPixelOffsetMode(g, gp::PixelOffsetModeHalf);
            GdipDrawImageRectRect(g, bitmap(), 0, 0, static_cast<gp::REAL>(w), static_cast<gp::REAL>(h), 0, 0,
                                  static_cast<gp::REAL>(m_width), static_cast<gp::REAL>(m_height), gp::UnitPixel,
                                  nullptr, nullptr, nullptr);
            GdipDeleteGraphics(g);
            png = saveBitmap(small->bitmap, ImageFormat::Png, -1);
        }
    }
    if (!png.ok())
        return png.status();
    // Writes a 6-byte header (reserved, type, count) and one 16-byte directory entry, so the PNG
    // begins at byte 6 + 16 = 22.
    common::Bytes out;
    put16(out, 0);
    put16(out, 1);  // icon
    put16(out, 1);  // one image
    // A side of 256 is stored as 0 because a byte cannot hold it; w and h never exceed 256.
    out.push_back(std::byte(w >= 256 ? 0 : w));
    out.push_back(std::byte(h >= 256 ? 0 : h));
    out.push_back(std::byte{0});  // no palette
    out.push_back(std::byte{0});
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, static_cast<std::uint32_t>(png->size()));
    put32(out, 22);  // the image follows this one-entry directory
    out.insert(out.end(), png->begin(), png->end());
    return out;
}

Argb GdiImage::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    // Reads the holder's memory directly, with no flush, and un-premultiplies it.
    return straight(m_holder->pixels.row(y)[x]);
}

GdiBrushHandle::~GdiBrushHandle()
{
    if (m_brush != nullptr)
        GdipDeleteBrush(m_brush);
}

void GdiSolidBrush::setColour(Argb colour)
{
    // m_colour changes only if GDI+ accepted the colour, so colour(), which the fast fill reads,
    // stays in step with the GDI+ brush.
    if (ok(GdipSetSolidFillColor(static_cast<gp::GpSolidFill*>(brush()), colour)))
        m_colour = colour;
}

namespace {

// Returns a GDI+ matrix that the caller must delete, or null on failure.
gp::GpMatrix* matrixOf(const Transform& t)
{
    gp::GpMatrix* m = nullptr;
    if (!ok(GdipCreateMatrix2(static_cast<gp::REAL>(t.m11), static_cast<gp::REAL>(t.m12),
                              static_cast<gp::REAL>(t.m21), static_cast<gp::REAL>(t.m22),
                              static_cast<gp::REAL>(t.dx), static_cast<gp::REAL>(t.dy), &m)))
        return nullptr;
    return m;
}

}  // namespace

GdiTextureBrush::~GdiTextureBrush()
{
    if (m_made != nullptr)
        GdipDeleteBrush(m_made);
}

// Refuses a non-invertible transform and leaves the brush as it was. Before the GDI+ brush exists
// the transform is only stored, and brush() applies it on creation. If updating an existing brush
// fails, m_transform keeps its old value.
bool GdiTextureBrush::setTransform(const Transform& t)
{
    if (!inverted(t))
        return false;
    if (m_made != nullptr) {
        gp::GpMatrix* m = matrixOf(t);
        const bool done = m != nullptr && ok(GdipSetTextureTransform(m_made, m));
        if (m != nullptr)
            GdipDeleteMatrix(m);
        if (!done)
            return false;
    }
    m_transform = t;
    return true;
}

// Creates the GDI+ texture lazily from the shared bitmap. If creation fails it returns null, and
// the next call tries again. An identity transform is not sent.
gp::GpBrush* GdiTextureBrush::brush() const
{
    if (m_made == nullptr &&
        ok(GdipCreateTexture(m_texture->bitmap, static_cast<gp::GpWrapMode>(m_wrap), &m_made)) &&
        !m_transform.isIdentity()) {
        if (gp::GpMatrix* m = matrixOf(m_transform)) {
            ok(GdipSetTextureTransform(m_made, m));
            GdipDeleteMatrix(m);
        }
    }
    return m_made;
}

GdiPen::~GdiPen()
{
    if (m_pen != nullptr)
        GdipDeletePen(m_pen);
}

GdiPath::~GdiPath()
{
    if (m_path != nullptr)
        GdipDeletePath(m_path);
}

// Ignores fewer than two points. A double-precision copy of each polygon is kept for the fast fill
// path.
void GdiPath::addPolygon(std::span<const PointF> points)
{
    if (points.size() < 2)
        return;
    std::vector<gp::GpPointF> p;
    p.reserve(points.size());
    for (const PointF& q : points)
        p.push_back({static_cast<gp::REAL>(q.x), static_cast<gp::REAL>(q.y)});
    // Two-point polygons are recorded too; onlyPolygon can return them, and fastFill rejects them
    // for having fewer than three points.
    m_polygons.emplace_back(points.begin(), points.end());
    if (p.size() == 2) {  // GDI+ wants three points for a polygon; two make a closed line
        GdipAddPathLine(m_path, p[0].X, p[0].Y, p[1].X, p[1].Y);
        GdipClosePathFigure(m_path);
        return;
    }
    ok(GdipAddPathPolygon(m_path, p.data(), static_cast<INT>(p.size())));
}

// Returns an empty span once any ellipse was added, or unless exactly one polygon or rectangle was
// added. Callers treat empty as "no fast path".
std::span<const PointF> GdiPath::onlyPolygon() const
{
    if (m_curves || m_polygons.size() != 1)
        return {};
    return m_polygons.front();
}

void GdiPath::addRectangle(RectF r)
{
    // The rectangle is recorded as its four corners in drawing order.
    m_polygons.push_back({{r.x, r.y}, {r.x + r.width, r.y}, {r.x + r.width, r.y + r.height}, {r.x, r.y + r.height}});
    ok(GdipAddPathRectangle(m_path, static_cast<gp::REAL>(r.x), static_cast<gp::REAL>(r.y),
                            static_cast<gp::REAL>(r.width), static_cast<gp::REAL>(r.height)));
}

void GdiPath::addEllipse(RectF r)
{
    m_curves = true;
    ok(GdipAddPathEllipse(m_path, static_cast<gp::REAL>(r.x), static_cast<gp::REAL>(r.y),
                          static_cast<gp::REAL>(r.width), static_cast<gp::REAL>(r.height)));
}

void GdiPath::setFillMode(FillMode mode)
{
    ok(GdipSetPathFillMode(m_path, mode == FillMode::Winding ? gp::FillModeWinding : gp::FillModeAlternate));
}

GdiRegion::~GdiRegion()
{
    if (m_region != nullptr)
        GdipDeleteRegion(m_region);
}

void GdiRegion::exclude(const Region& other)
{
    if (const auto* o = dynamic_cast<const GdiRegion*>(&other))
        ok(GdipCombineRegionRegion(m_region, o->m_region, gp::CombineModeExclude));
}

void GdiRegion::intersect(const Region& other)
{
    if (const auto* o = dynamic_cast<const GdiRegion*>(&other))
        ok(GdipCombineRegionRegion(m_region, o->m_region, gp::CombineModeIntersect));
}

bool GdiRegion::isEmpty() const
{
    // A graphics is needed to test emptiness. The scratch one is used while its lock, held by the
    // binding, lasts until return. Failures count as empty.
    auto [g, lock] = scratchGraphics();
    BOOL empty = TRUE;
    if (g == nullptr || !ok(GdipIsEmptyRegion(m_region, g, &empty)))
        return true;
    return empty != FALSE;
}

bool GdiRegion::contains(PointF p) const
{
    BOOL visible = FALSE;
    // The test uses no graphics, so p is taken in the region's own coordinates. A failure counts
    // as not contained.
    if (!ok(GdipIsVisibleRegionPoint(m_region, static_cast<gp::REAL>(p.x), static_cast<gp::REAL>(p.y), nullptr,
                                     &visible)))
        return false;
    return visible != FALSE;
}

GdiFont::GdiFont(std::string family, gp::GpFontFamily* fontFamily, gp::GpFont* font, double emPixels, int style)
    : m_family(std::move(family)), m_fontFamily(fontFamily), m_font(font), m_emPixels(emPixels), m_style(style)
{
    // Only the bold and italic bits select the metrics.
    const INT fontStyle = style & (kFontBold | kFontItalic);
    UINT16 em = 0;
    UINT16 up = 0;
    UINT16 down = 0;
    GdipGetEmHeight(m_fontFamily, fontStyle, &em);
    GdipGetCellAscent(m_fontFamily, fontStyle, &up);
    GdipGetCellDescent(m_fontFamily, fontStyle, &down);
    // Scales design-unit metrics to pixels. Example: em 2048, ascent 1854, descent 434 at 20
    // pixels gives cellAscent 18.1 and ascent 20 * 1854 / 2288 = 16.2. If em is zero, or ascent
    // and descent are both zero, both fall back to 0.8 em.
    if (em > 0 && up + down > 0) {
        m_cellAscent = emPixels * up / em;
        // The font's own share of ascent in the one-em line, as the other backend takes it.
        m_ascent = std::clamp(emPixels * up / (up + down), 0.0, emPixels);
    } else {
        m_cellAscent = emPixels * 0.8;
        m_ascent = emPixels * 0.8;
    }
}

GdiFont::~GdiFont()
{
    // The font is deleted before the family it was made from.
    if (m_font != nullptr)
        GdipDeleteFont(m_font);
    if (m_fontFamily != nullptr)
        GdipDeleteFontFamily(m_fontFamily);
}

// Measures the width of one unwrapped line, trailing spaces included. Strings of at most four
// bytes are cached per font. The cache lock is dropped while measuring, so two threads can measure
// the same key, and emplace keeps the first result. A failed measurement gives 0, which is cached
// as well.
double GdiFont::measureWidth(std::string_view utf8) const
{
    if (utf8.empty())
        return 0;
    const bool cached = utf8.size() <= 4;
    std::unique_lock<std::mutex> cacheLock(m_cacheMutex, std::defer_lock);
    if (cached) {
        cacheLock.lock();
        if (auto it = m_widths.find(std::string(utf8)); it != m_widths.end())
            return it->second;
        cacheLock.unlock();
    }
    const std::wstring text = toWide(utf8);
    double width = 0;
    {
        // Holding the scratch lock until the block ends serialises use of the shared graphics.
        auto [g, lock] = scratchGraphics();
        // Built once and never freed: the line format with trailing spaces measured, so "a " comes
        // out wider than "a". If cloning fails it stays null and every width is 0.
        static gp::GpStringFormat* const measuring = [] {
            gp::GpStringFormat* f = nullptr;
            if (GdipCloneStringFormat(lineFormat(), &f) == gp::Ok) {
                INT flags = 0;
                GdipGetStringFormatFlags(f, &flags);
                GdipSetStringFormatFlags(f, flags | gp::StringFormatFlagsMeasureTrailingSpaces);
            }
            return f;
        }();
        // A zero-size layout rectangle leaves the text unbounded.
        const gp::RectF layout(0, 0, 0, 0);
        gp::RectF bounds;
        if (g != nullptr && measuring != nullptr &&
            ok(GdipMeasureString(g, text.c_str(), static_cast<INT>(text.size()), m_font, &layout, measuring,
                                 &bounds, nullptr, nullptr)))
            width = bounds.Width;
    }
    if (cached) {
        cacheLock.lock();
        m_widths.emplace(std::string(utf8), width);
    }
    return width;
}

// Returns a typographic format with no wrapping and no clipping, built once under static
// initialisation and never freed. It is null if GDI+ could not supply it, and drawString then
// draws nothing.
gp::GpStringFormat* lineFormat()
{
    static gp::GpStringFormat* const format = [] {
        gp::GpStringFormat* typographic = nullptr;
        gp::GpStringFormat* f = nullptr;
        if (GdipStringFormatGetGenericTypographic(&typographic) != gp::Ok ||
            GdipCloneStringFormat(typographic, &f) != gp::Ok)
            return static_cast<gp::GpStringFormat*>(nullptr);
        INT flags = 0;
        GdipGetStringFormatFlags(f, &flags);
        GdipSetStringFormatFlags(f, flags | gp::StringFormatFlagsNoWrap | gp::StringFormatFlagsNoClip);
        return f;
    }();
    return format;
}

// Returns a 1 by 1 graphics in pixel units with antialiased text, for measuring and region tests,
// together with a lock. Callers must hold the lock for as long as they use the graphics. The
// graphics is null if setup failed, but the lock is still returned.
std::pair<gp::GpGraphics*, std::unique_lock<std::mutex>> scratchGraphics()
{
    static std::mutex mutex;
    static gp::GpGraphics* const graphics = [] {
        static const std::shared_ptr<BitmapHolder> bitmap = newBitmap(1, 1);  // as long as the graphics
        gp::GpGraphics* g = nullptr;
        if (!bitmap || GdipGetImageGraphicsContext(bitmap->bitmap, &g) != gp::Ok)
            return static_cast<gp::GpGraphics*>(nullptr);
        GdipSetTextRenderingHint(g, gp::TextRenderingHintAntiAlias);
        GdipSetPageUnit(g, gp::UnitPixel);
        return g;
    }();
    return {graphics, std::unique_lock<std::mutex>(mutex)};
}

}  // namespace qw::drawing::gdiplus
