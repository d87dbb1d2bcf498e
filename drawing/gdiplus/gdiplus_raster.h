// Our own filling of the shapes a page turn draws, straight into the premultiplied pixels that
// GDI+ draws on too. Wine's GDI+ fills a page-sized polygon pixel by pixel through generic
// conversions (10 to 40 ms a fill), far beyond one timer tick; these loops do the same fills
// (pixel-centre sampling when rough, exact area coverage when smooth, source-over blending) in a
// fraction of that. Only single polygons without a clip come here; everything else is GDI+'s.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "drawing/brush.h"
#include "drawing/geometry.h"

namespace qw::drawing::gdiplus {

// Rows of premultiplied ARGB pixels.
struct Pixels {
    std::uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;  // in pixels
    std::uint32_t* row(int y) const { return bits + y * stride; }
};

// The colour of each pixel a fill covers, premultiplied, for pixel centres (x + 0.5, y + 0.5).
class Paint {
public:
    virtual ~Paint() = default;
    virtual void row(int y, int x0, int x1, std::uint32_t* out) const = 0;
};

class SolidPaint final : public Paint {
public:
    explicit SolidPaint(std::uint32_t argb);
    void row(int y, int x0, int x1, std::uint32_t* out) const override;

private:
    std::uint32_t m_colour;
};

// From c1 at p1 to c2 at p2 (device coordinates), repeated (Tile) or mirrored beyond them,
// straight channels interpolated as GDI+ does.
class GradientPaint final : public Paint {
public:
    // p1 and p2 in world coordinates, `world` mapping them to the device.
    GradientPaint(PointF p1, PointF p2, std::uint32_t c1, std::uint32_t c2, WrapMode wrap, const Transform& world);
    bool valid() const { return m_valid; }
    void row(int y, int x0, int x1, std::uint32_t* out) const override;

private:
    static constexpr int kSteps = 1024;
    double m_a = 0, m_b = 0, m_c = 0;  // t = a x + b y + c
    bool m_mirror = false;
    bool m_valid = false;
    std::vector<std::uint32_t> m_ramp;
};

// A picture placed by `toDevice`; with Clamp nothing beyond its edges, else tiled. Sampled
// bilinearly unless the placement is a whole-pixel move.
class TexturePaint final : public Paint {
public:
    // `texels` (rows of `stride` pixels) must outlive the paint.
    TexturePaint(const std::uint32_t* texels, int width, int height, std::ptrdiff_t stride,
                 const Transform& toDevice, WrapMode wrap);
    bool valid() const { return m_valid; }
    void row(int y, int x0, int x1, std::uint32_t* out) const override;

private:
    std::uint32_t texel(int u, int v) const;
    const std::uint32_t* m_texels;
    int m_width;
    int m_height;
    std::ptrdiff_t m_stride;
    bool m_clamp;
    bool m_valid = false;
    bool m_whole = false;  // a whole-pixel move by (m_dx, m_dy)
    int m_dx = 0, m_dy = 0;
    Transform m_toTexture;
};

// Straight ARGB to premultiplied, rounded.
std::uint32_t premultiplied(std::uint32_t argb);

// The inverse of an affine map; nullopt when it has none.
std::optional<Transform> inverted(const Transform& t);

// Fills the polygon (device coordinates) with `paint` over what is there.
void fillPolygon(const Pixels& target, std::span<const PointF> polygon, bool smooth, const Paint& paint);

}  // namespace qw::drawing::gdiplus
