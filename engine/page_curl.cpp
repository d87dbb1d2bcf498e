#include "engine/page_curl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engine/book_engine.h"

namespace qw::engine {

using drawing::PointF;

namespace {

PointF footOnLine(PointF p, PointF a, PointF b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    if (len2 == 0)
        return a;
    const double u = ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
    return {a.x + u * dx, a.y + u * dy};
}

PointF mirror(PointF p, double w) { return {2 * w - p.x, p.y}; }

constexpr double kShadowWidth = 30;
constexpr double kPi = 3.1415926535;

// --- polygons: the curl fills its shapes directly instead of through region clips, which
// the platform rasterises pixel by pixel (about a millisecond each at 802 × 590).

using Polygon = std::vector<PointF>;

double cross(PointF o, PointF a, PointF b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

double signedArea(const Polygon& p)
{
    double area = 0;
    for (std::size_t i = 0; i < p.size(); ++i)
        area += cross({0, 0}, p[i], p[(i + 1) % p.size()]);
    return area / 2;
}

// The part of `poly` on the side of the line a→b where side · cross(a, b, p) >= 0.
Polygon clipByLine(const Polygon& poly, PointF a, PointF b, double side)
{
    Polygon out;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const PointF p = poly[i];
        const PointF n = poly[(i + 1) % poly.size()];
        const double dp = side * cross(a, b, p);
        const double dn = side * cross(a, b, n);
        if (dp >= 0)
            out.push_back(p);
        if ((dp >= 0) != (dn >= 0)) {
            const double u = dp / (dp - dn);
            out.push_back({p.x + u * (n.x - p.x), p.y + u * (n.y - p.y)});
        }
    }
    return out;
}

// subject ∩ clip for a convex clip; the subject may be any closed polygon (even-odd).
Polygon intersectConvex(Polygon subject, const Polygon& clip)
{
    const double side = signedArea(clip) >= 0 ? 1 : -1;
    for (std::size_t i = 0; i < clip.size() && !subject.empty(); ++i) {
        const PointF a = clip[i];
        const PointF b = clip[(i + 1) % clip.size()];
        if (a != b)
            subject = clipByLine(subject, a, b, side);
    }
    return subject;
}

}  // namespace

FoldGeometry forwardFold(double w, double h, double q)
{
    FoldGeometry f;
    f.k = {2 * w, h};
    f.b = {2 * w - q, h};
    const double s = q * (w + h) / w;
    f.onTopEdge = s - h > 1e-7;
    f.t = f.onTopEdge ? PointF{2 * w - (s - h), 0} : PointF{2 * w, h - s};
    f.r = {2 * w, f.t.y};
    f.d1 = footOnLine(f.k, f.b, f.t);
    const double g = std::hypot(f.k.x - f.d1.x, f.k.y - f.d1.y);
    const PointF n = g > 0 ? PointF{(f.k.x - f.d1.x) / g, (f.k.y - f.d1.y) / g} : PointF{1, 0};
    f.kFolded = {2 * f.d1.x - f.k.x, 2 * f.d1.y - f.k.y};
    const PointF d2 = footOnLine(f.r, f.b, f.t);
    f.rFolded = {2 * d2.x - f.r.x, 2 * d2.y - f.r.y};
    if (f.onTopEdge)
        f.rFolded.y = 0;
    f.revealedShadowEnd = {f.d1.x + kShadowWidth * n.x, f.d1.y + kShadowWidth * n.y};
    f.revealedShadowShift = kShadowWidth * n.x;

    const double dx = f.b.x - f.kFolded.x;
    f.angle = dx == 0 ? kPi / 2 : std::atan((f.b.y - f.kFolded.y) / dx);
    const double gf = std::hypot(f.kFolded.x - f.d1.x, f.kFolded.y - f.d1.y);
    f.flapShadowEnd = gf > 0 ? PointF{f.d1.x - kShadowWidth * std::abs(f.d1.x - f.kFolded.x) / gf,
                                      f.d1.y - kShadowWidth * std::abs(f.d1.y - f.kFolded.y) / gf}
                             : f.d1;
    return f;
}

FoldGeometry mirroredFold(const FoldGeometry& f, double w)
{
    FoldGeometry m = f;
    for (PointF FoldGeometry::*p : {&FoldGeometry::b, &FoldGeometry::t, &FoldGeometry::r,
                                    &FoldGeometry::k, &FoldGeometry::d1, &FoldGeometry::kFolded,
                                    &FoldGeometry::rFolded, &FoldGeometry::revealedShadowEnd,
                                    &FoldGeometry::flapShadowEnd})
        m.*p = mirror(f.*p, w);
    m.angle = -f.angle;
    m.revealedShadowShift = -f.revealedShadowShift;
    return m;
}

// --- the curl as the engine draws it ---------------------------------------------------------

namespace {

// Fills `area` with `picture` placed by `place` (picture pixels to spread pixels), nothing
// beyond the picture. A clamped texture brush carrying the placement does it in one fill; a
// backend without texture transforms draws the picture through a clip instead.
void fillWithPicture(drawing::Backend& backend, drawing::Graphics& g, const Polygon& area,
                     const drawing::Image& picture, const drawing::Transform& place)
{
    if (area.size() < 3)
        return;
    auto path = backend.createPath();
    path->addPolygon(area);
    auto brush = backend.createTextureBrush(picture, drawing::WrapMode::Clamp);
    if (brush.ok() && (*brush)->setTransform(place)) {
        g.fillPath(**brush, *path);
        return;
    }
    g.setClip(*backend.createRegion(*path));
    g.setTransform(place);
    g.drawImage(picture, PointF{0, 0});
    g.resetTransform();
    g.resetClip();
}

// A shadow band: the gradient from `from` (alpha 88) to `to` (alpha 0), filled over `band`.
void fillShadowBand(drawing::Backend& backend, drawing::Graphics& g, std::int32_t colour,
                    PointF from, PointF to, const Polygon& band)
{
    if (band.size() < 3)
        return;
    auto brush = backend.createLinearGradientBrush(from, to, drawing::argbFromColorRef(colour, 88),
                                                   drawing::argbFromColorRef(colour, 0),
                                                   drawing::WrapMode::Tile);
    if (!brush.ok())
        return;
    auto path = backend.createPath();
    path->addPolygon(band);
    g.fillPath(**brush, *path);
}

// The flap's side of the fold up to where its shadow has faded out, along the whole fold: the
// ramp ends there, and a wider band would start it again (the gradient tiles).
Polygon flapShadowStrip(const FoldGeometry& f)
{
    const double len = std::hypot(f.t.x - f.b.x, f.t.y - f.b.y);
    if (len == 0)
        return {};
    const double reach = 2 * len;  // past both ends of the fold, whatever the flap's shape
    const PointF u{(f.t.x - f.b.x) / len * reach, (f.t.y - f.b.y) / len * reach};
    const PointF in{f.flapShadowEnd.x - f.d1.x, f.flapShadowEnd.y - f.d1.y};
    const PointF p{f.b.x - u.x, f.b.y - u.y};
    const PointF q{f.t.x + u.x, f.t.y + u.y};
    return {p, q, {q.x + in.x, q.y + in.y}, {p.x + in.x, p.y + in.y}};
}

// The pixels the curl may touch: both shapes, with room for anti-aliased edges.
drawing::Rect boundsOf(const Polygon& a, const Polygon& b)
{
    double left = a.front().x;
    double right = left;
    double top = a.front().y;
    double bottom = top;
    for (const Polygon* poly : {&a, &b}) {
        for (const PointF& p : *poly) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                return {-(1 << 20), -(1 << 20), 1 << 21, 1 << 21};  // everything
            left = std::min(left, p.x);
            right = std::max(right, p.x);
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
    }
    constexpr double kLimit = 1 << 20;
    auto whole = [&](double v) { return static_cast<int>(std::clamp(v, -kLimit, kLimit)); };
    const int x = whole(std::floor(left) - 2);
    const int y = whole(std::floor(top) - 2);
    return {x, y, whole(std::ceil(right) + 2) - x, whole(std::ceil(bottom) + 2) - y};
}

}  // namespace

void BookEngine::curlForward(int& frame) { curl(frame, true); }
void BookEngine::curlBackward(int& frame) { curl(frame, false); }

void BookEngine::curl(int& frame, bool forward)
{
    const int q = frame + m_flipSpeed;
    frame = q;
    const double w = m_pageWidth;
    const double h = m_pageHeight;
    if (q > 0) {
        FoldGeometry f = forwardFold(w, h, q);
        if (!forward)
            f = mirroredFold(f, w);
        drawing::Graphics& g = *m_spreadGraphics;
        const Polygon revealed{f.b, f.t, f.r, f.k};
        const Polygon flap{f.b, f.kFolded, f.rFolded, f.t};

        // The page under the turning one; pages 1 and 2 hold the target spread.
        const drawing::Image* under = m_pageImages[forward ? 1 : 0].get();
        const drawing::Image* back = m_pageImages[forward ? 0 : 1].get();
        // Edges of the revealed page and of both shadows lie on the page's border, under the
        // flap's smoothed edge, or where the shadow has faded out; filling them without
        // anti-aliasing changes nothing the eye sees and saves most of their cost.
        g.setSmoothing(false);
        if (under) {
            fillWithPicture(m_backend, g, revealed, *under,
                            drawing::Transform::translation(forward ? w : 0, 0));
        }
        if (!forward || m_currentSpread + 1 != spreadCount()) {
            // The revealed area less its copy moved by the shadow's width: the strip along
            // the fold on the fold's side of the moved fold line.
            const double shift = f.revealedShadowShift;
            const PointF b2{f.b.x + shift, f.b.y};
            const PointF t2{f.t.x + shift, f.t.y};
            const double side = cross(b2, t2, f.b) >= 0 ? 1 : -1;
            if (shift != 0)
                fillShadowBand(m_backend, g, m_look.shadowColour, f.d1, f.revealedShadowEnd,
                               clipByLine(revealed, b2, t2, side));
        }
        g.setSmoothing(true);
        if (m_onCornerMoved)
            m_onCornerMoved(f.kFolded.x, f.kFolded.y);
        if (back) {
            // The forward curl puts S1's bottom-left corner on K'; the backward one is its
            // mirror image, S2's bottom-right corner on K', turned the other way.
            const double t = forward ? f.angle : -f.angle;
            const PointF k = f.kFolded;
            const drawing::Transform move =
                forward ? drawing::Transform::translation(k.x + h * std::sin(t), k.y - h * std::cos(t))
                        : drawing::Transform::translation(k.x - w * std::cos(t) - h * std::sin(t),
                                                          k.y + w * std::sin(t) - h * std::cos(t));
            const drawing::Transform place =
                drawing::Transform::rotation((forward ? t : -t) * 180 / kPi) * move;
            fillWithPicture(m_backend, g, flap, *back, place);
        }
        g.setSmoothing(false);
        fillShadowBand(m_backend, g, m_look.shadowColour, f.d1, f.flapShadowEnd,
                       intersectConvex(flap, flapShadowStrip(f)));
        g.setSmoothing(true);
        markCurlDrawn(boundsOf(revealed, flap));
    } else if (m_onCornerMoved) {
        m_onCornerMoved(forward ? 2 * w : 0, h);
    }
    if (q >= m_pageWidth)
        finishCurl(frame, true);
    else if (q < 0)
        finishCurl(frame, false);
}

void BookEngine::finishCurl(int& frame, bool completed)
{
    frame = 0;
    if (completed)
        m_currentSpread = m_targetSpread;
    else
        m_targetSpread = m_currentSpread;
    step();
    if (m_onSpreadReached)
        m_onSpreadReached(m_targetSpread);
}

}  // namespace qw::engine
