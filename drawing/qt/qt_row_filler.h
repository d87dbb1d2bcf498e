// Our own filler for a polygon painted with a clamped picture under any affine placement, with
// an optional linear-gradient shade inside a second polygon: row by row, straight into the
// target's bits. Qt draws a turned picture through a clip path rasterised per band of rows
// and needs a second fill for a shade; that fill's smoothed edge, lying on the first fill's,
// then blends twice and leaves a light seam (the fold of the page curl).
//
// Coverage: smoothed, the exact area of each pixel inside the polygon (signed areas
// accumulated per row, as font rasterisers do); unsmoothed, the pixels whose centres lie
// inside (even-odd), as Qt's unsmoothed fill takes them. The polygon is first cut to the
// picture's own outline, so nothing beyond the picture is painted. Sampling: bilinear at each
// pixel centre mapped back into the picture, edge texels repeated; a placement on whole pixels
// copies the picture's pixels. The shade lies on the sample with its area's coverage relative
// to the polygon's, so it reaches a shared edge in full; then the result is blended once.
#pragma once

#include <QImage>
#include <QPolygonF>
#include <QTransform>

namespace qw::drawing::qt {

struct RowShade {
    QPointF from;     // colour `fromColour` here, in device pixels
    QPointF to;
    QRgb fromColour;  // premultiplied
    QRgb toColour;
    bool repeat;      // the ramp repeats beyond `to` (else it mirrors)
    QPolygonF area;   // device pixels
};

// The pixels of `polygon` (device pixels) on `target`, taken from `picture` placed by `place`
// (picture pixels to device pixels), blended source-over. False, nothing drawn, unless both
// images are ARGB32 premultiplied, `place` is invertible and every coordinate is finite and
// within a million pixels; `target` must not be shared (its bits are written in place).
bool fillPolygonWithPicture(QImage& target, const QPolygonF& polygon, bool smooth, const QImage& picture,
                            const QTransform& place, const RowShade* shade);

}  // namespace qw::drawing::qt
