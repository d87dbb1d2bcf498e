/*
 * Software rasterising for the GDI+ backend, working on 32-bit premultiplied ARGB pixels. Each
 * paint turns a device row into premultiplied colours: a solid colour, a linear gradient read from
 * a precomputed ramp, or a texture read either by whole-pixel offset or bilinearly. fillPolygon
 * first clips the polygon to the target rectangle. It then fills pixels whose centres fall inside,
 * by even-odd scanline crossings, or builds exact signed-area coverage in a per-thread
 * accumulator. blendSpan asks the paint for one row of colours, scales them by coverage and blends
 * them source-over into the target.
 */
#include "drawing/gdiplus/gdiplus_raster.h"

#include <algorithm>
#include <cmath>

namespace qw::drawing::gdiplus {
namespace {

// Premultiplied p times alpha / 255, rounded.
std::uint32_t scaled(std::uint32_t p, std::uint32_t alpha)
{
    // Red and blue are handled together in 16-bit lanes. Adding 0x80 and then the lane's own high
    // byte before shifting divides by 255 with rounding: 255 × 255 gives 65025 + 128 = 65153, then
    // 65153 + 254 = 65407, and shifting by 8 gives 255.
    std::uint32_t rb = (p & 0x00FF00FF) * alpha + 0x00800080;
    rb = ((rb + ((rb >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
    std::uint32_t ag = ((p >> 8) & 0x00FF00FF) * alpha + 0x00800080;
    // Alpha and green are shifted down to share the same arithmetic. The result is masked in place
    // rather than shifted back, so each byte lands where it started.
    ag = (ag + ((ag >> 8) & 0x00FF00FF)) & 0xFF00FF00;
    return ag | rb;
}

void blend(std::uint32_t& d, std::uint32_t s)
{
    // Source-over for premultiplied colours: the destination keeps (255 − a)/255 of itself under
    // the source. An opaque source replaces it, and an all-zero source leaves it untouched.
    const std::uint32_t a = s >> 24;
    if (a == 255)
        d = s;
    else if (a != 0 || s != 0)
        d = s + scaled(d, 255 - a);
}

// One Sutherland–Hodgman step: the part of `in` on the kept side of an axis-parallel line.
std::vector<PointF> clipped(const std::vector<PointF>& in, bool vertical, double limit, bool keepAbove)
{
    // Each edge p→q keeps p when p is inside, and adds the crossing point when the edge changes
    // side. Since pIn != qIn means pv and qv differ, the division cannot be by zero. An empty
    // input gives an empty output.
    std::vector<PointF> out;
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n; ++i) {
        const PointF p = in[i];
        const PointF q = in[(i + 1) % n];
        const double pv = vertical ? p.x : p.y;
        const double qv = vertical ? q.x : q.y;
        const bool pIn = keepAbove ? pv >= limit : pv <= limit;
        const bool qIn = keepAbove ? qv >= limit : qv <= limit;
        if (pIn)
            out.push_back(p);
        if (pIn != qIn) {
            const double u = (limit - pv) / (qv - pv);
            out.push_back({p.x + u * (q.x - p.x), p.y + u * (q.y - p.y)});
        }
    }
    return out;
}

// Signed area coverage of one edge, accumulated per cell (the running sum along a row gives
// each pixel's covered share).
void accumulateEdge(std::vector<float>& acc, int stride, int rows, PointF p0, PointF p1)
{
    // Horizontal edges add no signed area.
    if (p0.y == p1.y)
        return;
    double dir = 1;
    // The edge is walked top to bottom, and dir keeps the sign of its original direction.
    if (p0.y > p1.y) {
        std::swap(p0, p1);
        dir = -1;
    }
    const double dxdy = (p1.x - p0.x) / (p1.y - p0.y);
    double x = p0.x;
    // Rows above the buffer are skipped, and x is advanced to where the edge enters row 0.
    const int yStart = std::max(0, static_cast<int>(std::floor(p0.y)));
    if (p0.y < yStart)
        x += (yStart - p0.y) * dxdy;
    const int yEnd = std::min(rows, static_cast<int>(std::ceil(p1.y)));
    for (int y = yStart; y < yEnd; ++y) {
        float* line = acc.data() + static_cast<std::ptrdiff_t>(y) * stride;
        // dy is the height of the edge inside row y, so partial first and last rows get partial
        // weight.
        const double dy = std::min<double>(y + 1, p1.y) - std::max<double>(y, p0.y);
        const double xNext = x + dxdy * dy;
        const double d = dy * dir;
        const double x0 = std::min(x, xNext);
        const double x1 = std::max(x, xNext);
        const double x0Floor = std::floor(x0);
        const int x0i = static_cast<int>(x0Floor);
        const double x1Ceil = std::ceil(x1);
        const int x1i = static_cast<int>(x1Ceil);
        // The edge stays within one cell. For a vertical edge at x = 2.25 with d = 1, xmf is 0.25,
        // so cell 2 gets 0.75 and cell 3 gets 0.25. The running sum is then 0.75 over pixel 2 and
        // 1 from pixel 3 on.
        if (x1i <= x0i + 1) {
            const double xmf = 0.5 * (x + xNext) - x0Floor;
            line[x0i] += static_cast<float>(d - d * xmf);
            line[x0i + 1] += static_cast<float>(d * xmf);
        } else {
            // The edge crosses several cells and the shares rise linearly along it. For x from 0.5
            // to 2.5 with d = 1, cells 0 to 3 get 0.0625, 0.4375, 0.4375 and 0.0625, giving
            // running sums of 0.0625, 0.5, 0.9375 and 1.
            const double s = 1.0 / (x1 - x0);
            const double x0f = x0 - x0Floor;
            const double a0 = 0.5 * s * (1 - x0f) * (1 - x0f);
            // x1f is x1's offset within its last cell, and it is 1 when x1 lies on a cell
            // boundary.
            const double x1f = x1 - x1Ceil + 1;
            const double am = 0.5 * s * x1f * x1f;
            line[x0i] += static_cast<float>(d * a0);
            if (x1i == x0i + 2) {
                line[x0i + 1] += static_cast<float>(d * (1 - a0 - am));
            } else {
                const double a1 = s * (1.5 - x0f);
                line[x0i + 1] += static_cast<float>(d * (a1 - a0));
                for (int xi = x0i + 2; xi < x1i - 1; ++xi)
                    line[xi] += static_cast<float>(d * s);
                const double a2 = a1 + (x1i - x0i - 3) * s;
                line[x1i - 1] += static_cast<float>(d * (1 - a2 - am));
            }
            line[x1i] += static_cast<float>(d * am);
        }
        x = xNext;
    }
}

void blendSpan(const Pixels& target, int y, int x0, int x1, const Paint& paint, const std::uint8_t* coverage,
               std::vector<std::uint32_t>& colours)
{
    if (x1 <= x0)
        return;
    // colours is reused across rows and fills. The coverage array is indexed from x0, not from 0.
    colours.resize(static_cast<std::size_t>(x1 - x0));
    paint.row(y, x0, x1, colours.data());
    std::uint32_t* out = target.row(y);
    for (int x = x0; x < x1; ++x) {
        std::uint32_t s = colours[static_cast<std::size_t>(x - x0)];
        // Zero coverage skips the pixel, and full coverage leaves the colour unscaled.
        if (coverage != nullptr) {
            const std::uint32_t c = coverage[x - x0];
            if (c == 0)
                continue;
            if (c != 255)
                s = scaled(s, c);
        }
        blend(out[x], s);
    }
}

}  // namespace

// Only the colour bytes are scaled by alpha; the alpha byte is kept. For example, 0x80FF0000
// becomes 0x80800000.
std::uint32_t premultiplied(std::uint32_t argb)
{
    const std::uint32_t a = argb >> 24;
    if (a == 255)
        return argb;
    return (a << 24) | (scaled(argb, a) & 0x00FFFFFF);
}

SolidPaint::SolidPaint(std::uint32_t argb) : m_colour(premultiplied(argb)) {}

// A solid paint ignores the row and fills the whole span with the one premultiplied colour.
void SolidPaint::row(int, int x0, int x1, std::uint32_t* out) const { std::fill(out, out + (x1 - x0), m_colour); }

std::optional<Transform> inverted(const Transform& t)
{
    // A near-singular or non-finite determinant yields no inverse, and callers then give up on
    // their fast path.
    const double det = t.m11 * t.m22 - t.m12 * t.m21;
    if (!std::isfinite(det) || std::abs(det) < 1e-12)
        return std::nullopt;
    Transform inv;
    inv.m11 = t.m22 / det;
    inv.m12 = -t.m12 / det;
    inv.m21 = -t.m21 / det;
    inv.m22 = t.m11 / det;
    // The inverse translation is minus (dx, dy) mapped through the inverse linear part. This
    // follows the convention x' = m11·x + m21·y + dx and y' = m12·x + m22·y + dy.
    inv.dx = -(t.dx * inv.m11 + t.dy * inv.m21);
    inv.dy = -(t.dx * inv.m12 + t.dy * inv.m22);
    return inv;
}

GradientPaint::GradientPaint(PointF p1, PointF p2, std::uint32_t c1, std::uint32_t c2, WrapMode wrap,
                             const Transform& world)
    : m_mirror(wrap != WrapMode::Tile), m_ramp(kSteps + 1)
{
    const double dx = p2.x - p1.x;
    const double dy = p2.y - p1.y;
    const double len2 = dx * dx + dy * dy;
    const std::optional<Transform> inv = inverted(world);
    // A zero-length or non-finite gradient axis, or a world transform with no inverse, returns
    // before m_valid is set.
    if (!(len2 > 0) || !inv)
        return;
    // t is linear in world coordinates, and the world is an affine image of the device.
    const double a = dx / len2;
    const double b = dy / len2;
    const double c = -(p1.x * dx + p1.y * dy) / len2;
    m_a = a * inv->m11 + b * inv->m12;
    m_b = a * inv->m21 + b * inv->m22;
    m_c = a * inv->dx + b * inv->dy + c;
    m_valid = std::isfinite(m_a) && std::isfinite(m_b) && std::isfinite(m_c);
    // Each channel is interpolated in straight colour and then premultiplied. The ramp has kSteps
    // + 1 entries, so both end colours appear exactly.
    for (int k = 0; k <= kSteps; ++k) {
        const double t = static_cast<double>(k) / kSteps;
        std::uint32_t c = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const double a = (c1 >> shift) & 0xFF;
            const double b = (c2 >> shift) & 0xFF;
            c |= static_cast<std::uint32_t>(std::lround(a + (b - a) * t)) << shift;
        }
        m_ramp[static_cast<std::size_t>(k)] = premultiplied(c);
    }
}

void GradientPaint::row(int y, int x0, int x1, std::uint32_t* out) const
{
    // The row's share of t is taken at the pixel-centre y once per row.
    const double base = m_b * (y + 0.5) + m_c;
    for (int x = x0; x < x1; ++x) {
        double t = m_a * (x + 0.5) + base;
        // Any wrap but Tile mirrors: t = −0.3 becomes 0.3 and t = 1.4 becomes 0.6. Tile keeps only
        // the fraction: 1.4 becomes 0.4 and −0.3 becomes 0.7.
        if (m_mirror) {
            t = std::fmod(std::abs(t), 2.0);
            if (t > 1)
                t = 2 - t;
        } else {
            t -= std::floor(t);
        }
        // t is rounded to the nearest ramp entry, and the clamp guards the index.
        const int k = std::clamp(static_cast<int>(t * kSteps + 0.5), 0, kSteps);
        *out++ = m_ramp[static_cast<std::size_t>(k)];
    }
}

TexturePaint::TexturePaint(const std::uint32_t* texels, int width, int height, std::ptrdiff_t stride,
                           const Transform& toDevice, WrapMode wrap)
    : m_texels(texels), m_width(width), m_height(height), m_stride(stride), m_clamp(wrap == WrapMode::Clamp)
{
    const std::optional<Transform> inv = inverted(toDevice);
    if (m_texels == nullptr || width <= 0 || height <= 0 || !inv)
        return;
    m_toTexture = *inv;
    // A pure integer translation, bounded so that the int conversion fits, lets row() read texels
    // directly with no filtering.
    m_whole = toDevice.m11 == 1 && toDevice.m22 == 1 && toDevice.m12 == 0 && toDevice.m21 == 0 &&
              toDevice.dx == std::round(toDevice.dx) && toDevice.dy == std::round(toDevice.dy) &&
              std::abs(toDevice.dx) < 1e7 && std::abs(toDevice.dy) < 1e7;
    m_dx = m_whole ? static_cast<int>(toDevice.dx) : 0;
    m_dy = m_whole ? static_cast<int>(toDevice.dy) : 0;
    m_valid = true;
}

std::uint32_t TexturePaint::texel(int u, int v) const
{
    if (m_clamp) {
        u = std::clamp(u, 0, m_width - 1);
        v = std::clamp(v, 0, m_height - 1);
    } else {
        // The C++ remainder keeps the sign of u, so negatives are wrapped up: with width 4, u = −1
        // becomes 3.
        u %= m_width;
        v %= m_height;
        u += u < 0 ? m_width : 0;
        v += v < 0 ? m_height : 0;
    }
    return m_texels[static_cast<std::ptrdiff_t>(v) * m_stride + u];
}

void TexturePaint::row(int y, int x0, int x1, std::uint32_t* out) const
{
    if (m_whole) {
        const int v = y - m_dy;
        for (int x = x0; x < x1; ++x) {
            const int u = x - m_dx;
            const bool outside = u < 0 || v < 0 || u >= m_width || v >= m_height;
            *out++ = outside && m_clamp ? 0 : texel(u, v);
        }
        return;
    }
    const double yc = y + 0.5;
    for (int x = x0; x < x1; ++x) {
        const double xc = x + 0.5;
        const double u = m_toTexture.m11 * xc + m_toTexture.m21 * yc + m_toTexture.dx;
        const double v = m_toTexture.m12 * xc + m_toTexture.m22 * yc + m_toTexture.dy;
        // Under Clamp, sample points outside the picture's rectangle are transparent. Points
        // inside but near an edge still read clamped neighbours for the bilinear mix.
        if (m_clamp && (u < 0 || v < 0 || u > m_width || v > m_height) ) {
            *out++ = 0;
            continue;
        }
        // Non-finite or huge coordinates give transparency, keeping the int conversions below in
        // range.
        if (!std::isfinite(u) || !std::isfinite(v) || std::abs(u) > 1e8 || std::abs(v) > 1e8) {
            *out++ = 0;
            continue;
        }
        // Bilinear between the four texels around the sample point.
        const double su = u - 0.5;
        const double sv = v - 0.5;
        const double fu = std::floor(su);
        const double fv = std::floor(sv);
        const int iu = static_cast<int>(fu);
        const int iv = static_cast<int>(fv);
        const auto wu = static_cast<std::uint32_t>((su - fu) * 256);
        const auto wv = static_cast<std::uint32_t>((sv - fv) * 256);
        const std::uint32_t p00 = texel(iu, iv);
        const std::uint32_t p10 = texel(iu + 1, iv);
        const std::uint32_t p01 = texel(iu, iv + 1);
        const std::uint32_t p11 = texel(iu + 1, iv + 1);
        auto mix = [](std::uint32_t a, std::uint32_t b, std::uint32_t w) {
            // The weights sum to 256, so each lane's product stays within 16 bits and the >>8
            // divides it back.
            const std::uint32_t rb = ((a & 0x00FF00FF) * (256 - w) + (b & 0x00FF00FF) * w) >> 8;
            const std::uint32_t ag = ((a >> 8) & 0x00FF00FF) * (256 - w) + ((b >> 8) & 0x00FF00FF) * w;
            return (rb & 0x00FF00FF) | (ag & 0xFF00FF00);
        };
        *out++ = mix(mix(p00, p10, wu), mix(p01, p11, wu), wv);
    }
}

void fillPolygon(const Pixels& target, std::span<const PointF> polygon, bool smooth, const Paint& paint)
{
    // Fewer than three points, an empty target or any non-finite point draws nothing.
    if (polygon.size() < 3 || target.width <= 0 || target.height <= 0)
        return;
    std::vector<PointF> points(polygon.begin(), polygon.end());
    for (const PointF& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return;
    }
    // Four half-plane passes confine the polygon to the target, so all later indices stay inside
    // it.
    points = clipped(points, true, 0, true);
    points = clipped(points, true, target.width, false);
    points = clipped(points, false, 0, true);
    points = clipped(points, false, target.height, false);
    if (points.size() < 3)
        return;
    double left = target.width, right = 0, top = target.height, bottom = 0;
    for (const PointF& p : points) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    std::vector<std::uint32_t> colours;
    if (!smooth) {
        // Pixels whose centres lie inside (even-odd), as a rough fill takes them.
        const int y0 = std::max(0, static_cast<int>(std::floor(top)));
        const int y1 = std::min(target.height, static_cast<int>(std::ceil(bottom)) + 1);
        std::vector<double> crossings;
        for (int y = y0; y < y1; ++y) {
            const double yc = y + 0.5;
            crossings.clear();
            for (std::size_t i = 0; i < points.size(); ++i) {
                const PointF p = points[i];
                const PointF q = points[(i + 1) % points.size()];
                // The half-open test counts a vertex on the scanline once and never picks a
                // horizontal edge, so q.y − p.y is never zero.
                if ((p.y <= yc) != (q.y <= yc))
                    crossings.push_back(p.x + (yc - p.y) * (q.x - p.x) / (q.y - p.y));
            }
            std::sort(crossings.begin(), crossings.end());
            // Crossings are paired in sorted order, which gives even-odd fill.
            for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
                // ceil(c − 0.5) is the first pixel whose centre is at or past c. Crossings 1.2 and
                // 4.7 give pixels 1 to 4.
                const int a = std::clamp(static_cast<int>(std::ceil(crossings[i] - 0.5)), 0, target.width);
                const int b = std::clamp(static_cast<int>(std::ceil(crossings[i + 1] - 0.5)), 0, target.width);
                blendSpan(target, y, a, b, paint, nullptr, colours);
            }
        }
        return;
    }
    // Exact area coverage over the polygon's bounding box.
    const int bx = std::max(0, static_cast<int>(std::floor(left)));
    const int by = std::max(0, static_cast<int>(std::floor(top)));
    const int bw = std::min(target.width, static_cast<int>(std::ceil(right)) + 1) - bx;
    const int bh = std::min(target.height, static_cast<int>(std::ceil(bottom)) + 1) - by;
    if (bw <= 0 || bh <= 0)
        return;
    // Edge x is clamped to bw + 1, and the one-cell branch also writes the next cell. So writes
    // reach index bw + 2, and the three spare cells hold them.
    const int stride = bw + 3;
    // Kept between fills and left all zero: each cell is cleared as it is read.
    thread_local std::vector<float> acc;
    const std::size_t cells = static_cast<std::size_t>(stride) * static_cast<std::size_t>(bh);
    if (acc.size() < cells)
        acc.assign(cells, 0.0f);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const PointF p = points[i];
        const PointF q = points[(i + 1) % points.size()];
        // Clipping may leave a point a rounding error outside the box.
        const double w = bw + 1;
        accumulateEdge(acc, stride, bh, {std::clamp(p.x - bx, 0.0, w), std::max(p.y - by, 0.0)},
                       {std::clamp(q.x - bx, 0.0, w), std::max(q.y - by, 0.0)});
    }
    std::vector<std::uint8_t> coverage(static_cast<std::size_t>(bw));
    for (int row = 0; row < bh; ++row) {
        float* line = acc.data() + static_cast<std::ptrdiff_t>(row) * stride;
        float sum = 0;
        int first = bw;
        int last = -1;
        for (int x = 0; x < bw; ++x) {
            sum += line[x];
            // Each cell is zeroed as it is read, and the spare cells are zeroed below, so the next
            // fill starts from zeros.
            line[x] = 0;
            // Winding +1 and −1 both count as full coverage, and overlaps are capped at 1.
            const float c = std::min(1.0f, std::abs(sum));
            const auto v = static_cast<std::uint8_t>(c * 255.0f + 0.5f);
            coverage[static_cast<std::size_t>(x)] = v;
            if (v != 0) {
                first = std::min(first, x);
                last = x;
            }
        }
        for (int x = bw; x < stride; ++x)
            line[x] = 0;
        // Only the span from the first to the last covered pixel is painted, and a row with no
        // coverage never calls the paint.
        if (last >= first)
            blendSpan(target, by + row, bx + first, bx + last + 1, paint, coverage.data() + first, colours);
    }
}

}  // namespace qw::drawing::gdiplus
