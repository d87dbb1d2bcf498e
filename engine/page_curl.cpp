#include "engine/page_curl.h"

#include <array>
#include <cmath>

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
    const double c = std::cos(f.angle);
    const double sn = std::sin(f.angle);
    f.flapInnerB = {f.b.x - kShadowWidth * c, f.b.y - kShadowWidth * sn};
    f.flapInnerR = f.onTopEdge && c != 0 ? PointF{f.t.x - kShadowWidth / c + 8, f.rFolded.y}
                                         : PointF{f.rFolded.x - kShadowWidth * sn,
                                                  f.rFolded.y + kShadowWidth * c};
    return f;
}

FoldGeometry mirroredFold(const FoldGeometry& f, double w)
{
    FoldGeometry m = f;
    for (PointF FoldGeometry::*p : {&FoldGeometry::b, &FoldGeometry::t, &FoldGeometry::r,
                                    &FoldGeometry::k, &FoldGeometry::d1, &FoldGeometry::kFolded,
                                    &FoldGeometry::rFolded, &FoldGeometry::revealedShadowEnd,
                                    &FoldGeometry::flapShadowEnd, &FoldGeometry::flapInnerB,
                                    &FoldGeometry::flapInnerR})
        m.*p = mirror(f.*p, w);
    m.angle = -f.angle;
    m.revealedShadowShift = -f.revealedShadowShift;
    return m;
}

// --- the curl as the engine draws it ---------------------------------------------------------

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
        auto polygon = [&](std::array<PointF, 4> pts) {
            auto path = m_backend.createPath();
            path->addPolygon(pts);
            return m_backend.createRegion(*path);
        };
        const auto revealed = polygon({f.b, f.t, f.r, f.k});
        const auto flap = polygon({f.b, f.kFolded, f.rFolded, f.t});

        // The page under the turning one; pages 1 and 2 hold the target spread.
        drawing::Image* under = m_pageImages[forward ? 1 : 0].get();
        drawing::Image* back = m_pageImages[forward ? 0 : 1].get();
        if (under) {
            g.setClip(*revealed);
            g.drawImage(*under, PointF{forward ? w : 0, 0});
            g.resetClip();
        }
        if (!forward || m_currentSpread + 1 != spreadCount()) {
            auto inner = polygon({PointF{f.b.x + f.revealedShadowShift, f.b.y},
                                  PointF{f.t.x + f.revealedShadowShift, f.t.y}, f.r, f.k});
            auto band = polygon({f.b, f.t, f.r, f.k});
            band->exclude(*inner);
            fillShadow(g, f.d1, f.revealedShadowEnd, *band);
        }
        if (m_onCornerMoved)
            m_onCornerMoved(f.kFolded.x, f.kFolded.y);
        if (back) {
            const double t = f.angle;
            g.setClip(*flap);
            if (forward) {
                g.translateTransform(f.kFolded.x + h * std::sin(t), f.kFolded.y - h * std::cos(t));
                g.rotateTransform(t * 180 / kPi);
            } else {
                // The mirror of the forward placement: the forward angle, turned the other way.
                const double tf = -t;
                g.translateTransform(f.kFolded.x - w * std::cos(tf) - h * std::sin(tf),
                                     f.kFolded.y + w * std::sin(tf) - h * std::cos(tf));
                g.rotateTransform(-tf * 180 / kPi);
            }
            g.drawImage(*back, PointF{0, 0});
            g.resetTransform();
            g.resetClip();
        }
        auto flapBand = polygon({f.b, f.flapInnerB, f.flapInnerR, f.t});
        flapBand->intersect(*flap);
        fillShadow(g, f.d1, f.flapShadowEnd, *flapBand);
    } else if (m_onCornerMoved) {
        m_onCornerMoved(forward ? 2 * w : 0, h);
    }
    if (q >= m_pageWidth)
        finishCurl(frame, true);
    else if (q < 0)
        finishCurl(frame, false);
}

void BookEngine::fillShadow(drawing::Graphics& g, PointF from, PointF to, const drawing::Region& region)
{
    auto brush = m_backend.createLinearGradientBrush(
        from, to, drawing::argbFromColorRef(m_look.shadowColour, 88),
        drawing::argbFromColorRef(m_look.shadowColour, 0), drawing::WrapMode::Tile);
    if (brush.ok())
        g.fillRegion(**brush, region);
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
