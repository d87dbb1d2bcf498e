// The GDI+ objects behind the drawing interfaces. Internal to drawing/gdiplus: callers see only
// the interfaces and gdiplus_backend.h.
//
// Every bitmap made here is 32-bit premultiplied ARGB at 96 dpi. Premultiplied pixels are what
// GDI+ blends fastest and what AlphaBlend takes, so surfaces, images and the block copies
// between them share one pixel layout and a copy is a copy of rows.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "drawing/backend.h"
#include "drawing/gdiplus/gdiplus_raster.h"
#include "drawing/row_filler.h"

namespace qw::drawing::gdiplus {

namespace gp = Gdiplus;

constexpr gp::PixelFormat kPixelFormat = PixelFormat32bppPARGB;
constexpr float kDpi = 96.0f;

// Records the status as the process-wide last status; true for Ok.
bool ok(gp::GpStatus status);

std::wstring toWide(std::string_view utf8);

// Premultiplied to straight ARGB.
Argb straight(std::uint32_t premultiplied);

// A GDI+ bitmap and whether a Graphics is drawing on it; co-owned by the Image and the Graphics
// so that either may be released first.
// The pixels are ours and GDI+ draws on them in place, so the fills of gdiplus_raster.h and
// the block copies reach them without locking.
struct BitmapHolder {
    BitmapHolder() = default;
    ~BitmapHolder();
    BitmapHolder(const BitmapHolder&) = delete;
    BitmapHolder& operator=(const BitmapHolder&) = delete;

    gp::GpBitmap* bitmap = nullptr;
    std::unique_ptr<std::uint32_t[]> storage;
    Pixels pixels;
    std::atomic<bool> drawing{false};
};

// A transparent bitmap of our format and resolution; null when memory or GDI+ refuse.
std::shared_ptr<BitmapHolder> newBitmap(int width, int height);

class GdiImage final : public Image {
public:
    explicit GdiImage(std::shared_ptr<BitmapHolder> holder);

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    Result<std::unique_ptr<Image>> clone() const override;
    Result<std::unique_ptr<Image>> rotatedCopy(double degrees, int width, int height) const override;
    Result<common::Bytes> encode(ImageFormat format, int quality) const override;
    Argb pixel(int x, int y) const override;

    gp::GpBitmap* bitmap() const { return m_holder->bitmap; }
    const std::shared_ptr<BitmapHolder>& holder() const { return m_holder; }

private:
    std::shared_ptr<BitmapHolder> m_holder;
    int m_width = 0;
    int m_height = 0;
};

// A pixel buffer's rectangle of the same size, as pixels of their own for a brush.
std::shared_ptr<BitmapHolder> copyOf(const Pixels& from, int x, int y, int width, int height);

// The pixels of a Surface: a DIB section selected into a memory DC, and a GDI+ bitmap over the
// same bits.
struct SurfacePixels {
    SurfacePixels() = default;
    ~SurfacePixels();
    SurfacePixels(const SurfacePixels&) = delete;
    SurfacePixels& operator=(const SurfacePixels&) = delete;

    HDC dc = nullptr;
    HBITMAP dib = nullptr;
    HGDIOBJ previous = nullptr;
    std::uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;
    gp::GpBitmap* bitmap = nullptr;
};

class GdiTextureBrush;

class GdiGraphics final : public Graphics {
public:
    // Drawing on an image, co-owning its bitmap.
    GdiGraphics(gp::GpGraphics* graphics, std::shared_ptr<BitmapHolder> image);
    // Drawing on a surface, which owns this object.
    GdiGraphics(gp::GpGraphics* graphics, SurfacePixels* surface);
    ~GdiGraphics() override;

    void setSmoothing(bool on) override;
    void clear(Argb colour) override;
    void drawImage(const Image& image, PointF at) override;
    void drawImage(const Image& image, RectF dest) override;
    void drawImage(const Image& image, RectF dest, RectF source) override;
    void fillRectangle(const Brush& brush, RectF rect) override;
    void drawRectangle(const Pen& pen, RectF rect) override;
    void fillEllipse(const Brush& brush, RectF bounds) override;
    void drawEllipse(const Pen& pen, RectF bounds) override;
    void drawLine(const Pen& pen, PointF from, PointF to) override;
    void fillPath(const Brush& brush, const Path& path) override;
    void drawPath(const Pen& pen, const Path& path) override;
    void fillRegion(const Brush& brush, const Region& region) override;
    void fillPathShaded(const Brush& brush, const Path& path, const Brush& shade, const Path& shadeArea,
                        ShadeEdges edges) override;
    void setClip(const Region& region) override;
    void resetClip() override;
    Transform transform() const override;
    void setTransform(const Transform& t) override;
    void resetTransform() override;
    void translateTransform(double dx, double dy) override;
    void rotateTransform(double degrees) override;
    void scaleTransform(double sx, double sy) override;
    void drawString(std::string_view utf8, const Font& font, RectF layout,
                    const StringFormat& format, const Brush& brush) override;
    void copyFrom(const Surface& surface, Rect rect) override;
    void copyFrom(const Image& image, Rect rect) override;
    void blendFrom(const Surface& surface, Rect rect, std::uint8_t constantAlpha) override;

    void flush();

private:
    // The pixels drawn on, flushed of pending GDI+ drawing.
    Pixels target();
    // Our own fill of one polygon (world coordinates); false, nothing drawn, where GDI+ must do it.
    bool fastFill(const Brush& brush, std::span<const PointF> polygon);
    // The row filler (drawing/row_filler.h) for a clamped picture, with an optional shade in
    // device pixels; false, nothing drawn, where it cannot.
    bool fillRows(const GdiTextureBrush& texture, std::span<const PointF> polygon, const RowShade* shade);
    void stroke(const Pen& pen, const std::function<void(gp::GpGraphics*, gp::GpPen*)>& draw);

    gp::GpGraphics* m_graphics;
    std::shared_ptr<BitmapHolder> m_image;  // when drawing on an image
    SurfacePixels* m_surface = nullptr;     // when drawing on a surface
    bool m_smooth = true;
    bool m_clipped = false;
};

class GdiSurface final : public Surface {
public:
    // Null pixels' fields mean the surface could not be made; see create().
    static Result<std::unique_ptr<Surface>> create(int width, int height);

    int width() const override { return m_pixels->width; }
    int height() const override { return m_pixels->height; }
    Graphics& graphics() override { return *m_graphics; }
    Argb pixel(int x, int y) const override;

    SurfacePixels& pixels() const { return *m_pixels; }
    GdiGraphics& gdiGraphics() const { return *m_graphics; }

private:
    GdiSurface(std::unique_ptr<SurfacePixels> pixels, std::unique_ptr<GdiGraphics> graphics)
        : m_pixels(std::move(pixels)), m_graphics(std::move(graphics))
    {
    }
    std::unique_ptr<SurfacePixels> m_pixels;
    std::unique_ptr<GdiGraphics> m_graphics;  // declared after the pixels, so it ends first
};

// What every brush of this backend gives GDI+.
class GdiBrushHandle {
public:
    explicit GdiBrushHandle(gp::GpBrush* brush) : m_brush(brush) {}
    virtual ~GdiBrushHandle();
    GdiBrushHandle(const GdiBrushHandle&) = delete;
    GdiBrushHandle& operator=(const GdiBrushHandle&) = delete;
    virtual gp::GpBrush* brush() const { return m_brush; }

private:
    gp::GpBrush* m_brush;
};

class GdiSolidBrush final : public SolidBrush, public GdiBrushHandle {
public:
    GdiSolidBrush(gp::GpSolidFill* brush, Argb colour) : GdiBrushHandle(brush), m_colour(colour) {}
    Argb colour() const override { return m_colour; }
    void setColour(Argb colour) override;

private:
    Argb m_colour;
};

class GdiLinearGradientBrush final : public LinearGradientBrush, public GdiBrushHandle {
public:
    GdiLinearGradientBrush(gp::GpLineGradient* brush, WrapMode wrap, PointF p1, PointF p2, Argb c1, Argb c2)
        : GdiBrushHandle(brush), m_wrap(wrap), p1(p1), p2(p2), c1(c1), c2(c2)
    {
    }
    WrapMode wrapMode() const override { return m_wrap; }

private:
    WrapMode m_wrap;

public:
    const PointF p1, p2;
    const Argb c1, c2;
};

// Our fills read the texels; the GDI+ texture is made only when GDI+ must fill (a clip, a
// curve), as Wine's texture creation converts the whole picture pixel by pixel.
class GdiTextureBrush final : public TextureBrush, public GdiBrushHandle {
public:
    // `texture`: the brush's own copy of its picture.
    GdiTextureBrush(WrapMode wrap, std::shared_ptr<BitmapHolder> texture)
        : GdiBrushHandle(nullptr), m_wrap(wrap), m_texture(std::move(texture))
    {
    }
    ~GdiTextureBrush() override;
    WrapMode wrapMode() const override { return m_wrap; }
    bool setTransform(const Transform& t) override;
    gp::GpBrush* brush() const override;
    const Transform& transform() const { return m_transform; }
    const Pixels& texels() const { return m_texture->pixels; }

private:
    WrapMode m_wrap;
    std::shared_ptr<BitmapHolder> m_texture;
    Transform m_transform;
    mutable gp::GpTexture* m_made = nullptr;
};

class GdiPen final : public Pen {
public:
    GdiPen(gp::GpPen* pen, Argb colour, double width) : m_pen(pen), m_colour(colour), m_width(width) {}
    ~GdiPen() override;
    Argb colour() const override { return m_colour; }
    double width() const override { return m_width; }
    gp::GpPen* pen() const { return m_pen; }

private:
    gp::GpPen* m_pen;
    Argb m_colour;
    double m_width;
};

class GdiPath final : public Path {
public:
    explicit GdiPath(gp::GpPath* path) : m_path(path) {}
    ~GdiPath() override;
    void addPolygon(std::span<const PointF> points) override;
    void addRectangle(RectF rect) override;
    void addEllipse(RectF bounds) override;
    void setFillMode(FillMode mode) override;
    gp::GpPath* path() const { return m_path; }
    // The one polygon the path holds, or an empty span (none, several, or curves).
    std::span<const PointF> onlyPolygon() const;

private:
    gp::GpPath* m_path;
    std::vector<std::vector<PointF>> m_polygons;
    bool m_curves = false;
};

class GdiRegion final : public Region {
public:
    explicit GdiRegion(gp::GpRegion* region) : m_region(region) {}
    ~GdiRegion() override;
    void exclude(const Region& other) override;
    void intersect(const Region& other) override;
    bool isEmpty() const override;
    bool contains(PointF point) const override;
    gp::GpRegion* region() const { return m_region; }

private:
    gp::GpRegion* m_region;
};

class GdiFont final : public Font {
public:
    // Takes the family and the font.
    GdiFont(std::string family, gp::GpFontFamily* fontFamily, gp::GpFont* font, double emPixels, int style);
    ~GdiFont() override;

    const std::string& family() const override { return m_family; }
    double emPixels() const override { return m_emPixels; }
    int style() const override { return m_style; }
    double measureWidth(std::string_view utf8) const override;
    double ascent() const override { return m_ascent; }

    gp::GpFont* font() const { return m_font; }
    // Distance from the top of GDI+'s own line box to its baseline, in pixels.
    double cellAscent() const { return m_cellAscent; }

private:
    std::string m_family;
    gp::GpFontFamily* m_fontFamily;
    gp::GpFont* m_font;
    double m_emPixels;
    int m_style;
    double m_ascent = 0;
    double m_cellAscent = 0;
    // Single characters are measured over and over by the line breaker.
    mutable std::mutex m_cacheMutex;
    mutable std::unordered_map<std::string, double> m_widths;
};

// The typographic string format (no padding around the text), not wrapping and not clipping:
// our layout places every line. Made once.
gp::GpStringFormat* lineFormat();
// A graphics on a 1 × 1 bitmap for what GDI+ measures or tests outside any drawing, used under
// its mutex.
std::pair<gp::GpGraphics*, std::unique_lock<std::mutex>> scratchGraphics();

}  // namespace qw::drawing::gdiplus
