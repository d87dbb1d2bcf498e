// The row filler as it was before it sampled four pixels at a time: one pixel after the other,
// every step written out. The tests hold the faster filler to its results.
#pragma once

#include <QImage>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "drawing/qt/qt_row_filler.h"

namespace qw::drawing::qt::reference {
namespace {

constexpr double kLimit = 1e6;

// The part of `polygon` where a·x + b·y + c >= 0 (one Sutherland–Hodgman step).
QPolygonF clipped(const QPolygonF& polygon, double a, double b, double c)
{
    QPolygonF out;
    const int n = static_cast<int>(polygon.size());
    for (int i = 0; i < n; ++i) {
        const QPointF p = polygon[i];
        const QPointF q = polygon[(i + 1) % n];
        const double dp = a * p.x() + b * p.y() + c;
        const double dq = a * q.x() + b * q.y() + c;
        if (dp >= 0)
            out.append(p);
        if ((dp >= 0) != (dq >= 0)) {
            const double u = dp / (dp - dq);
            out.append(QPointF(p.x() + u * (q.x() - p.x()), p.y() + u * (q.y() - p.y())));
        }
    }
    return out;
}

QPolygonF clippedToRect(QPolygonF polygon, double width, double height)
{
    polygon = clipped(polygon, 1, 0, 0);
    polygon = clipped(polygon, -1, 0, width);
    polygon = clipped(polygon, 0, 1, 0);
    return clipped(polygon, 0, -1, height);
}

// `polygon` within the convex `outline`.
QPolygonF clippedToConvex(QPolygonF polygon, const QPolygonF& outline)
{
    double area = 0;
    const int n = static_cast<int>(outline.size());
    for (int i = 0; i < n; ++i) {
        const QPointF p = outline[i];
        const QPointF q = outline[(i + 1) % n];
        area += p.x() * q.y() - q.x() * p.y();
    }
    const double side = area >= 0 ? 1 : -1;
    for (int i = 0; i < n && polygon.size() >= 3; ++i) {
        const QPointF p = outline[i];
        const QPointF q = outline[(i + 1) % n];
        // Inside: side · cross(q - p, x - p) >= 0.
        const double a = -side * (q.y() - p.y());
        const double b = side * (q.x() - p.x());
        polygon = clipped(polygon, a, b, -(a * p.x() + b * p.y()));
    }
    return polygon;
}

bool finiteAndNear(const QPolygonF& polygon)
{
    for (const QPointF& p : polygon) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || std::abs(p.x()) > kLimit || std::abs(p.y()) > kLimit)
            return false;
    }
    return true;
}

// One row's coverage of a polygon, kept as differences between neighbouring cells: the running
// sum over a row is the coverage of each pixel. Cells of untouched columns stay 0.
class RowCoverage {
public:
    RowCoverage(const QPolygonF& polygon, int width, bool smooth)
        : m_polygon(polygon), m_cells(static_cast<std::size_t>(width) + 2, 0.0F), m_width(width), m_smooth(smooth)
    {
        const int n = static_cast<int>(polygon.size());
        for (int i = 0; i < n; ++i) {
            const QPointF p = polygon[i];
            const QPointF q = polygon[(i + 1) % n];
            if (p.y() == q.y())
                continue;
            const bool down = p.y() < q.y();
            const QPointF a = down ? p : q;
            const QPointF b = down ? q : p;
            m_edges.push_back({a.x(), a.y(), b.y(), (b.x() - a.x()) / (b.y() - a.y()), down ? 1.0 : -1.0});
        }
    }

    bool empty() const { return m_edges.empty(); }

    // Fills the cells of row y; false when the row holds nothing.
    bool prepare(int y)
    {
        m_first = m_width + 1;
        m_last = -1;
        if (m_smooth) {
            for (const Edge& e : m_edges) {
                const double ya = std::max(e.top, double(y));
                const double yb = std::min(e.bottom, double(y + 1));
                if (yb <= ya)
                    continue;
                addSegment(e.x + (ya - e.top) * e.dxdy, e.x + (yb - e.top) * e.dxdy, (yb - ya) * e.dir);
            }
        } else {
            addCentreSpans(y);
        }
        return m_last >= m_first;
    }

    int first() const { return m_first; }
    int last() const { return m_last; }  // inclusive; may be m_width, one past the last pixel
    // The cell's difference, cleared for the next row.
    float take(int x)
    {
        const float d = m_cells[static_cast<std::size_t>(x)];
        m_cells[static_cast<std::size_t>(x)] = 0;
        return d;
    }

private:
    struct Edge {
        double x;  // at `top`
        double top;
        double bottom;
        double dxdy;
        double dir;  // +1 downwards, -1 upwards
    };

    void add(int x, double v)
    {
        m_cells[static_cast<std::size_t>(x)] += static_cast<float>(v);
        m_first = std::min(m_first, x);
        m_last = std::max(m_last, x);
    }

    // The signed area a line from (xa, y) to (xb, y + |d|) inside one row leaves to its right,
    // spread over the cells it crosses.
    void addSegment(double xa, double xb, double d)
    {
        xa = std::clamp(xa, 0.0, double(m_width));
        xb = std::clamp(xb, 0.0, double(m_width));
        const double x0 = std::min(xa, xb);
        const double x1 = std::max(xa, xb);
        const int x0i = static_cast<int>(std::floor(x0));
        const int x1i = static_cast<int>(std::ceil(x1));
        if (x1i <= x0i + 1) {
            // Within one column: the part right of the line's mean x.
            const double right = 0.5 * (xa + xb) - x0i;
            add(x0i, d * (1 - right));
            add(x0i + 1, d * right);
            return;
        }
        const double s = 1 / (x1 - x0);
        const double x0f = x0 - x0i;
        const double a0 = 0.5 * s * (1 - x0f) * (1 - x0f);
        const double x1f = x1 - x1i + 1;
        const double am = 0.5 * s * x1f * x1f;
        add(x0i, d * a0);
        if (x1i == x0i + 2) {
            add(x0i + 1, d * (1 - a0 - am));
        } else {
            const double a1 = s * (1.5 - x0f);
            add(x0i + 1, d * (a1 - a0));
            for (int xi = x0i + 2; xi < x1i - 1; ++xi)
                add(xi, d * s);
            const double a2 = a1 + (x1i - x0i - 3) * s;
            add(x1i - 1, d * (1 - a2 - am));
        }
        add(x1i, d * am);
    }

    // Unsmoothed: 1 from the first to the end of each run of pixel centres inside (even-odd).
    void addCentreSpans(int y)
    {
        const double yc = y + 0.5;
        double crossings[16];
        int n = 0;
        const int count = static_cast<int>(m_polygon.size());
        for (int i = 0; i < count && n < 16; ++i) {
            const QPointF p = m_polygon[i];
            const QPointF q = m_polygon[(i + 1) % count];
            if ((p.y() <= yc) != (q.y() <= yc))
                crossings[n++] = p.x() + (yc - p.y()) * (q.x() - p.x()) / (q.y() - p.y());
        }
        std::sort(crossings, crossings + n);
        for (int i = 0; i + 1 < n; i += 2) {
            const int a = static_cast<int>(std::clamp(std::ceil(crossings[i] - 0.5), 0.0, double(m_width)));
            const int b = static_cast<int>(std::clamp(std::ceil(crossings[i + 1] - 0.5), 0.0, double(m_width)));
            if (b > a) {
                add(a, 1);
                add(b, -1);
            }
        }
    }

    QPolygonF m_polygon;
    std::vector<Edge> m_edges;
    std::vector<float> m_cells;
    int m_width;
    bool m_smooth;
    int m_first = 0;
    int m_last = -1;
};

// A premultiplied pixel times alpha / 255, rounded as Qt's blending does.
inline QRgb scaledPixel(QRgb p, uint alpha)
{
    uint t = (p & 0xff00ff) * alpha;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    uint u = ((p >> 8) & 0xff00ff) * alpha;
    u = (u + ((u >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return u | t;
}

// The four channels 16 bits apart, so that one multiplication weighs all of them.
inline std::uint64_t spreadOut(QRgb p)
{
    const std::uint64_t v = p;
    return (v & 0x00ff00ffULL) | ((v & 0xff00ff00ULL) << 24);
}

inline QRgb packed(std::uint64_t v)
{
    return static_cast<QRgb>((v & 0x00ff00ffULL) | ((v >> 24) & 0xff00ff00ULL));
}

// a + (b - a) · f / 256 per channel, f 0 … 256.
inline std::uint64_t mixed(std::uint64_t a, std::uint64_t b, std::uint64_t f)
{
    return ((a * (256 - f) + b * f) >> 8) & 0x00ff00ff00ff00ffULL;
}

}  // namespace

inline bool fillPolygonWithPicture(QImage& target, const QPolygonF& polygon, bool smooth, const QImage& picture,
                            const QTransform& place, const RowShade* shade)
{
    if (target.format() != QImage::Format_ARGB32_Premultiplied ||
        picture.format() != QImage::Format_ARGB32_Premultiplied || picture.isNull() || target.isNull() ||
        !place.isInvertible() || !place.isAffine() || !finiteAndNear(polygon) ||
        !finiteAndNear(place.map(QPolygonF(QRectF(picture.rect())))) ||
        (shade != nullptr && (!finiteAndNear(shade->area) || !finiteAndNear(QPolygonF({shade->from, shade->to})) ||
                              shade->from == shade->to)))
        return false;
    const int width = target.width();
    const int height = target.height();
    const QTransform back = place.inverted();
    const QPolygonF outline = place.map(QPolygonF(QRectF(picture.rect())));
    const QPolygonF area = clippedToRect(clippedToConvex(polygon, outline), width, height);
    if (area.size() < 3)
        return true;
    RowCoverage cover(area, width, smooth);
    // A sharp shade on a smoothed fill: whole on each pixel whose centre lies no further than
    // kReach outside any side of its (convex) area. Each side as a x + b y + c, its distance
    // outwards.
    constexpr double kReach = 0.7072;
    const bool sharp = smooth && shade != nullptr && shade->sharp;
    std::vector<std::array<double, 3>> sides;
    if (sharp) {
        const QPolygonF& a = shade->area;
        double twice = 0;
        for (qsizetype i = 0; i < a.size(); ++i)
            twice += a[i].x() * a[(i + 1) % a.size()].y() - a[(i + 1) % a.size()].x() * a[i].y();
        const double out = twice > 0 ? 1 : -1;
        for (qsizetype i = 0; i < a.size(); ++i) {
            const QPointF p = a[i];
            const QPointF q = a[(i + 1) % a.size()];
            const double len = std::hypot(q.x() - p.x(), q.y() - p.y());
            if (len == 0)
                continue;
            const double nx = out * (q.y() - p.y()) / len;
            const double ny = -out * (q.x() - p.x()) / len;
            sides.push_back({nx, ny, -(nx * p.x() + ny * p.y())});
        }
    }
    std::optional<RowCoverage> shaded;
    if (shade != nullptr && !sharp) {
        const QPolygonF within = clippedToRect(shade->area, width, height);
        if (within.size() >= 3)
            shaded.emplace(within, width, smooth);
    }
    if (cover.empty())
        return true;

    double top = area.front().y();
    double bottom = top;
    for (const QPointF& p : area) {
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    const int firstRow = std::clamp(static_cast<int>(std::floor(top)), 0, height - 1);
    const int lastRow = std::clamp(static_cast<int>(std::ceil(bottom)) - 1, 0, height - 1);

    // The placement on whole pixels: the picture's pixels as they are.
    const bool copy = place.type() <= QTransform::TxTranslate && place.dx() == std::round(place.dx()) &&
                      place.dy() == std::round(place.dy());
    const int pw = picture.width();
    const int ph = picture.height();
    const std::uint64_t fromSpread = shade != nullptr ? spreadOut(shade->fromColour) : 0;
    const std::uint64_t toSpread = shade != nullptr ? spreadOut(shade->toColour) : 0;
    double rampX = 0;
    double rampY = 0;
    if (shade != nullptr) {
        const QPointF d = shade->to - shade->from;
        const double len2 = d.x() * d.x() + d.y() * d.y();
        rampX = d.x() / len2;
        rampY = d.y() / len2;
    }

    const uchar* texels = picture.constBits();
    const qsizetype texelStride = picture.bytesPerLine();
    auto texelRow = [&](int row) {
        return reinterpret_cast<const QRgb*>(texels + std::clamp(row, 0, ph - 1) * texelStride);
    };
    uchar* bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    for (int y = firstRow; y <= lastRow; ++y) {
        if (!cover.prepare(y))
            continue;
        const int first = cover.first();
        const int last = cover.last();
        const bool hasShade = shaded && shaded->prepare(y);
        float shadeSum = 0;
        int shadeFirst = 0;
        int shadeLast = -1;
        if (hasShade) {
            shadeFirst = shaded->first();
            shadeLast = shaded->last();
            for (int x = shadeFirst; x < std::min(first, shadeLast + 1); ++x)
                shadeSum += shaded->take(x);
        }
        auto* out = reinterpret_cast<QRgb*>(bits + y * stride);
        // Pixel centres mapped into the picture, less half a texel: 16.16 fixed point.
        const double cx = first + 0.5;
        const double cy = y + 0.5;
        std::int64_t u = std::llround((back.m11() * cx + back.m21() * cy + back.dx() - 0.5) * 65536);
        std::int64_t v = std::llround((back.m12() * cx + back.m22() * cy + back.dy() - 0.5) * 65536);
        const std::int64_t du = std::llround(back.m11() * 65536);
        const std::int64_t dv = std::llround(back.m12() * 65536);
        double t = 0;
        if (shade != nullptr)
            t = (cx - shade->from.x()) * rampX + (cy - shade->from.y()) * rampY;
        // On whole pixels the row of the picture is the same along the whole row.
        const QRgb* copyRow = copy ? texelRow(static_cast<int>(v >> 16)) : nullptr;
        float sum = 0;
        const int end = std::min(last, width - 1);
        for (int x = first; x <= end; ++x, u += du, v += dv, t += rampX) {
            sum += cover.take(x);
            if (hasShade && x >= shadeFirst && x <= shadeLast)
                shadeSum += shaded->take(x);
            const float c = std::min(1.0F, std::abs(sum));
            const uint cover = c >= 0.998F ? 255 : static_cast<uint>(c * 255 + 0.5F);
            if (cover == 0)
                continue;
            const int x0 = static_cast<int>(u >> 16);
            const int y0 = static_cast<int>(v >> 16);
            QRgb s;
            if (copy) {
                s = copyRow[std::clamp(x0, 0, pw - 1)];
            } else {
                const int xa = std::clamp(x0, 0, pw - 1);
                const int xb = std::clamp(x0 + 1, 0, pw - 1);
                const QRgb* r0 = texelRow(y0);
                const QRgb* r1 = texelRow(y0 + 1);
                const std::uint64_t fx = static_cast<std::uint64_t>((u >> 8) & 0xff);
                const std::uint64_t fy = static_cast<std::uint64_t>((v >> 8) & 0xff);
                s = packed(mixed(mixed(spreadOut(r0[xa]), spreadOut(r0[xb]), fx),
                                 mixed(spreadOut(r1[xa]), spreadOut(r1[xb]), fx), fy));
            }
            bool sharpInside = sharp;
            for (const auto& [a, b, k] : sides)
                sharpInside = sharpInside && a * (x + 0.5) + b * cy + k <= kReach;
            // Past the shade's columns its sum is only rounding left over.
            if (sharpInside || (hasShade && x <= shadeLast && std::abs(shadeSum) >= c / 512)) {
                const float w = sharpInside ? 1.0F : std::min(1.0F, std::abs(shadeSum) / c);
                double r = t - std::floor(t);
                if (!shade->repeat) {
                    r = t - 2 * std::floor(t / 2);
                    if (r > 1)
                        r = 2 - r;
                }
                const QRgb g = scaledPixel(packed(mixed(fromSpread, toSpread, static_cast<std::uint64_t>(r * 256 + 0.5))),
                                           static_cast<uint>(w * 255 + 0.5F));
                s = g + scaledPixel(s, 255 - qAlpha(g));
            }
            if (cover != 255)
                s = scaledPixel(s, cover);
            const uint alpha = qAlpha(s);
            if (alpha == 255)
                out[x] = s;
            else if (s != 0)
                out[x] = s + scaledPixel(out[x], 255 - alpha);
        }
        for (int x = end + 1; x <= last; ++x)
            (void)cover.take(x);
        if (hasShade) {
            for (int x = std::max(shadeFirst, end + 1); x <= shadeLast; ++x)
                (void)shaded->take(x);
            // Cells before `first` were taken above; none are left between.
        }
    }
    return true;
}

}  // namespace qw::drawing::qt::reference
