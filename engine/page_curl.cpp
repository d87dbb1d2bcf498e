#include "engine/page_curl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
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
// How far the uncovered page reaches under the flap's smoothed fold edge, in pixels.
constexpr double kUnderFlapDepth = 1.5;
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

// a ∪ b when it is convex (two convex shapes either side of a line they share, meeting at
// angles that leave no notch), else empty: their hull, kept when its area is theirs together.
Polygon convexUnion(const Polygon& a, const Polygon& b)
{
    if (a.size() < 3 || b.size() < 3)
        return {};
    Polygon points = a;
    points.insert(points.end(), b.begin(), b.end());
    std::sort(points.begin(), points.end(), [](PointF p, PointF q) { return p.x < q.x || (p.x == q.x && p.y < q.y); });
    Polygon hull(2 * points.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {  // lower half, then upper (monotone chain)
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    hull.resize(k - 1);
    const double together = std::abs(signedArea(a)) + std::abs(signedArea(b));
    if (hull.size() < 3 || std::abs(std::abs(signedArea(hull)) - together) > 1e-6 * together + 1e-3)
        return {};
    return hull;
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

// A shade laid over a picture: `brush` inside `area`.
struct Shade {
    const drawing::Brush* brush = nullptr;
    Polygon area;
    drawing::ShadeEdges edges = drawing::ShadeEdges::Smoothed;
};

std::unique_ptr<drawing::Path> pathOf(drawing::Backend& backend, const Polygon& polygon)
{
    auto path = backend.createPath();
    path->addPolygon(polygon);
    return path;
}

// Fills `area` with `picture` placed by `place` (picture pixels to spread pixels), nothing
// beyond the picture, and lays `shade` over it in the same fill. A clamped texture brush
// carrying the placement does it in one fill; a backend without texture transforms draws the
// picture through a clip instead, and the shade after it.
// The first way alone: false, nothing drawn, for a backend without texture transforms.
bool fillWithPlacedTexture(drawing::Backend& backend, drawing::Graphics& g, const Polygon& area,
                           const drawing::Image& picture, const drawing::Transform& place, const Shade& shade)
{
    auto brush = backend.createTextureBrush(picture, drawing::WrapMode::Clamp);
    if (!brush.ok() || !(*brush)->setTransform(place))
        return false;
    auto path = pathOf(backend, area);
    if (shade.brush != nullptr && shade.area.size() >= 3)
        g.fillPathShaded(**brush, *path, *shade.brush, *pathOf(backend, shade.area), shade.edges);
    else
        g.fillPath(**brush, *path);
    return true;
}

void fillWithPicture(drawing::Backend& backend, drawing::Graphics& g, const Polygon& area,
                     const drawing::Image& picture, const drawing::Transform& place, const Shade& shade = {})
{
    if (area.size() < 3 || fillWithPlacedTexture(backend, g, area, picture, place, shade))
        return;
    auto path = pathOf(backend, area);
    const bool shaded = shade.brush != nullptr && shade.area.size() >= 3;
    g.setClip(*backend.createRegion(*path));
    g.setTransform(place);
    g.drawImage(picture, PointF{0, 0});
    g.resetTransform();
    g.resetClip();
    if (shaded)
        g.fillPath(*shade.brush, *pathOf(backend, shade.area));
}

// The ramp of a shadow: the shadow colour at `alpha` (88 at the fold) at `from`, fading to
// nothing at `to`.
std::unique_ptr<drawing::LinearGradientBrush> shadowRamp(drawing::Backend& backend, std::int32_t colour,
                                                         PointF from, PointF to, std::uint8_t alpha = 88)
{
    auto brush = backend.createLinearGradientBrush(from, to, drawing::argbFromColorRef(colour, alpha),
                                                   drawing::argbFromColorRef(colour, 0),
                                                   drawing::WrapMode::Tile);
    return brush.ok() ? std::move(brush).value() : nullptr;
}

// A shadow band alone, where there is no picture to lay it on.
void fillShadowBand(drawing::Backend& backend, drawing::Graphics& g, std::int32_t colour,
                    PointF from, PointF to, const Polygon& band)
{
    if (band.size() < 3)
        return;
    if (auto brush = shadowRamp(backend, colour, from, to))
        g.fillPath(*brush, *pathOf(backend, band));
}

// The flap's side of the fold, `depth` pixels deep along the whole fold. The flap's smoothed
// fold edge blends over the pixels there whose centres lie beyond the fold; the revealed page
// (and its shadow) must be under them, not the page that lay there before the turn, or the
// fold shows a thin light seam.
Polygon beyondFold(const FoldGeometry& f, double depth)
{
    const double len = std::hypot(f.revealedShadowEnd.x - f.d1.x, f.revealedShadowEnd.y - f.d1.y);
    if (len == 0)
        return {};
    const PointF out{-(f.revealedShadowEnd.x - f.d1.x) / len * depth, -(f.revealedShadowEnd.y - f.d1.y) / len * depth};
    return {f.b, f.t, {f.t.x + out.x, f.t.y + out.y}, {f.b.x + out.x, f.b.y + out.y}};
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
    // A pixel deep less than the ramp: a smoothed pixel on the strip's edge takes the ramp at
    // its centre, and beyond the ramp's end the ramp starts again.
    constexpr double kDepth = (kShadowWidth - 1) / kShadowWidth;
    const PointF in{(f.flapShadowEnd.x - f.d1.x) * kDepth, (f.flapShadowEnd.y - f.d1.y) * kDepth};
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

// Each band of rows gets the columns of both shapes over its rows, with the same room for
// anti-aliased edges as boundsOf; everything when a point is not finite.
void BookEngine::markCurlRows(std::span<const PointF> a, std::span<const PointF> b)
{
    if (!m_frameOnCanvas || !m_canvasBandsValid)
        return;
    const int width = 2 * m_pageWidth;
    const int height = m_pageHeight;
    std::vector<drawing::Rect>& bands = m_canvasDirtyBands;
    const auto widen = [&](std::size_t k, double left, double right) {
        const int top = static_cast<int>(k) * kDirtyBandRows;
        const int x0 = static_cast<int>(std::clamp(std::floor(left) - 2, 0.0, double(width)));
        const int x1 = static_cast<int>(std::clamp(std::ceil(right) + 2, 0.0, double(width)));
        if (x1 <= x0)
            return;
        drawing::Rect& band = bands[k];
        const int from = band.width > 0 ? std::min(band.x, x0) : x0;
        const int to = band.width > 0 ? std::max(band.x + band.width, x1) : x1;
        band = {from, top, to - from, std::min(kDirtyBandRows, height - top)};
    };
    for (std::span<const PointF> polygon : {a, b}) {
        if (polygon.size() < 3)
            continue;
        for (const PointF& p : polygon) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
                for (std::size_t k = 0; k < bands.size(); ++k)
                    widen(k, 0, width);
                return;
            }
        }
        // A convex polygon's columns over a band are those of its edges' parts over the band.
        const int last = static_cast<int>(bands.size()) - 1;
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            const PointF p = polygon[i];
            const PointF q = polygon[(i + 1) % polygon.size()];
            // (Rows far off the spread need not be told apart.)
            const double low = std::clamp(std::min(p.y, q.y), -8.0, height + 8.0);
            const double high = std::clamp(std::max(p.y, q.y), -8.0, height + 8.0);
            const bool flat = p.y == q.y;
            const auto xAt = [&](double y) { return p.x + (q.x - p.x) * (y - p.y) / (q.y - p.y); };
            const int first = std::max(0, static_cast<int>(std::floor((low - 2) / kDirtyBandRows)) - 1);
            const int end = std::min(last, static_cast<int>(std::floor((high + 2) / kDirtyBandRows)));
            for (int k = first; k <= end; ++k) {
                // The band's rows and the margin above and below.
                const double top = std::max(low, double(k) * kDirtyBandRows - 2);
                const double bottom = std::min(high, double(k + 1) * kDirtyBandRows + 2);
                if (top > bottom)
                    continue;
                const double x0 = flat ? p.x : xAt(top);
                const double x1 = flat ? q.x : xAt(bottom);
                widen(static_cast<std::size_t>(k), std::min(x0, x1), std::max(x0, x1));
            }
        }
    }
}

void BookEngine::curlForward(int& frame) { curl(frame, true); }
void BookEngine::curlBackward(int& frame) { curl(frame, false); }

void BookEngine::curl(int& frame, bool forward)
{
    const int q = frame + m_flipSpeed;
    frame = q;
    const double w = m_pageWidth;
    const double h = m_pageHeight;
    if (q > 0 && q >= m_pageWidth) {
        // The turn ends in this step, which then draws the resting book over the whole spread:
        // a frame drawn here would never be seen (and, the page over the whole spread, would
        // be the dearest of the turn).
        if (m_onCornerMoved) {
            const FoldGeometry f = forwardFold(w, h, q);
            const PointF k = forward ? f.kFolded : mirror(f.kFolded, w);
            m_onCornerMoved(k.x, k.y);
        }
    } else if (q > 0) {
        FoldGeometry f = forwardFold(w, h, q);
        if (!forward)
            f = mirroredFold(f, w);
        drawing::Graphics& g = frameGraphics();
        const Polygon revealed{f.b, f.t, f.r, f.k};
        const Polygon flap{f.b, f.kFolded, f.rFolded, f.t};

        // The page under the turning one; pages 1 and 2 hold the target spread.
        const drawing::Image* under = m_pageImages[forward ? 1 : 0].get();
        const drawing::Image* back = m_pageImages[forward ? 0 : 1].get();
        const Polygon underFlapEdge = intersectConvex(beyondFold(f, kUnderFlapDepth), flap);
        // Edges of the revealed page and of its shadow lie on the page's border, under the
        // flap's smoothed edge, or where the shadow has faded out; filling them without
        // anti-aliasing changes nothing the eye sees and saves most of their cost.
        g.setSmoothing(false);
        std::unique_ptr<drawing::LinearGradientBrush> revealedRamp;
        Polygon revealedBand;
        if ((!forward || m_currentSpread + 1 != spreadCount()) && f.revealedShadowShift != 0) {
            // The revealed area less its copy moved by the shadow's width: the strip along
            // the fold on the fold's side of the moved fold line.
            const double shift = f.revealedShadowShift;
            const PointF b2{f.b.x + shift, f.b.y};
            const PointF t2{f.t.x + shift, f.t.y};
            const double side = cross(b2, t2, f.b) >= 0 ? 1 : -1;
            revealedBand = clipByLine(revealed, b2, t2, side);
            revealedRamp = shadowRamp(m_backend, m_look.shadowColour, f.d1, f.revealedShadowEnd);
        }
        if (under) {
            const drawing::Transform at = drawing::Transform::translation(forward ? w : 0, 0);
            // The page and the strip under the flap's edge in one fill where together they are one
            // convex shape (they lie on either side of the fold): the ramp then starts where the
            // strip does, that much darker, and is the same as before on the page.
            // (A backend without texture transforms draws them apart, as below.)
            const Polygon reach = convexUnion(revealed, underFlapEdge);
            const Polygon reachBand = revealedRamp ? convexUnion(revealedBand, underFlapEdge) : Polygon{};
            std::unique_ptr<drawing::LinearGradientBrush> reachRamp;
            if (revealedRamp && !reachBand.empty()) {
                const PointF back{f.d1.x - (f.revealedShadowEnd.x - f.d1.x) * kUnderFlapDepth / kShadowWidth,
                                  f.d1.y - (f.revealedShadowEnd.y - f.d1.y) * kUnderFlapDepth / kShadowWidth};
                const auto alpha =
                    static_cast<std::uint8_t>(std::lround(88 * (kShadowWidth + kUnderFlapDepth) / kShadowWidth));
                reachRamp = shadowRamp(m_backend, m_look.shadowColour, back, f.revealedShadowEnd, alpha);
            }
            const bool together = reach.size() >= 3 && (!revealedRamp || reachRamp) &&
                                  fillWithPlacedTexture(m_backend, g, reach, *under, at, {reachRamp.get(), reachBand});
            if (!together) {
                fillWithPicture(m_backend, g, revealed, *under, at, {revealedRamp.get(), revealedBand});
                // Beyond the fold the ramp would start again; the shadow there is its darkest.
                auto fold = m_backend.createSolidBrush(drawing::argbFromColorRef(m_look.shadowColour, 88));
                fillWithPicture(m_backend, g, underFlapEdge, *under, at,
                                {revealedRamp ? fold.get() : nullptr, underFlapEdge});
            }
        } else if (revealedRamp) {
            g.fillPath(*revealedRamp, *pathOf(m_backend, revealedBand));
        }
        g.setSmoothing(true);
        if (m_onCornerMoved)
            m_onCornerMoved(f.kFolded.x, f.kFolded.y);
        // The flap and its shadow in one smoothed fill, so that the shadow reaches the fold.
        const Polygon flapBand = intersectConvex(flap, flapShadowStrip(f));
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
            // A smoothed pixel on the fold takes the ramp at its centre, which may lie just
            // beyond the fold, where a ramp starting at the fold would have started again
            // (alpha 0): the ramp starts a pixel beyond the fold, one pixel's fade darker.
            const PointF into{(f.d1.x - f.flapShadowEnd.x) / kShadowWidth, (f.d1.y - f.flapShadowEnd.y) / kShadowWidth};
            auto ramp = shadowRamp(m_backend, m_look.shadowColour, {f.d1.x + into.x, f.d1.y + into.y},
                                   f.flapShadowEnd, 91);
            // The band's edge inside the flap lies where its shadow has faded out: left sharp,
            // which changes nothing the eye sees and saves the band's own smoothing.
            fillWithPicture(m_backend, g, flap, *back, place, {ramp.get(), flapBand, drawing::ShadeEdges::Sharp});
        } else {
            fillShadowBand(m_backend, g, m_look.shadowColour, f.d1, f.flapShadowEnd, flapBand);
        }
        markCurlDrawn(boundsOf(revealed, flap));
        markCurlRows(revealed, flap);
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
