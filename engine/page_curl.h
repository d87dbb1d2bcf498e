// The geometry of the page curl: the turning page is lifted at its outer bottom corner and
// folded back along a straight line.
//
// Forward (the right page turns; spread coordinates, W page width, H height, q the pixels the
// curl has advanced along the bottom edge):
//
//      spine                T------R            T = (2W, H-s) on the right edge while
//        |         R'        \  A   |            s <= H, then (2W-(s-H), 0) on the top edge;
//        |        /   F       \     |            R = (2W, T.y).
//        |       /             \    |
//        |      K'  .           \   |            B = (2W-q, H), s = q·(W+H)/W
//        |               .       \  |            (K'B is the flap's bottom edge)
//        +-----------------------B--K = (2W, H)
//
//   Both ends of the fold line BT reach the spine together, at q = W (B along the bottom edge,
//   T along the right-then-top edge at the ratio W : W+H).
//   A = B,T,R,K     the part of the right page that is lifted off: the new right page (S2)
//                   shows there.
//   D1              foot of the perpendicular from K onto the fold; K' = 2·D1 - K is the
//                   corner folded over, R' = 2·D2 - R likewise (D2 the foot from R), with R'
//                   held on the top edge once the fold reaches it.
//   F = B,K',R',T   the flap: the back of the turning page, the new left page (S1), rotated by
//                   t = atan((B.y-K'.y)/(B.x-K'.x)) so that its bottom-left corner sits on K'
//                   and its bottom edge runs along K'B.
//   Shadows, 30 pixels wide, fading from alpha 88 at the fold: on the revealed page inside A
//   beyond the fold (A minus A shifted by 30·N.x, N the unit normal from the fold towards K),
//   and on the flap along the fold (F ∩ the strip 30 pixels deep along the fold). A strip cut
//   along the flap's edges instead (B - 30·(cos t, sin t), ...) is narrower than the ramp near
//   a steep fold's top, a hard edge, and on wide pages wider, where the tiled ramp repeats.
//
// Backward is the mirror image about the spine (x -> 2W - x): the left page turns, S1 shows in
// the revealed area and S2 is the back of the page, its bottom-right corner on K'.
#pragma once

#include "drawing/geometry.h"

namespace qw::engine {

struct FoldGeometry {
    drawing::PointF b, t, r, k;  // fold ends, the fixed corner above T, the lifted corner
    drawing::PointF d1;          // foot of the perpendicular from K onto the fold
    drawing::PointF kFolded;     // K'
    drawing::PointF rFolded;     // R'
    bool onTopEdge = false;      // s > H: T and R' lie on the top edge
    double angle = 0;            // t, radians
    drawing::PointF revealedShadowEnd;   // D1 + 30·N
    double revealedShadowShift = 0;      // 30·N.x
    drawing::PointF flapShadowEnd;       // D1 + 30 pixels towards K'
};

// q > 0. For the forward curl of a W × H page.
FoldGeometry forwardFold(double w, double h, double q);
// Every point mirrored about the spine at x = W; the angle changes sign.
FoldGeometry mirroredFold(const FoldGeometry& fold, double w);

}  // namespace qw::engine
