// The row filler of drawing/row_filler.h for Qt's images and geometry: the Qt backend fills
// the back of a turning page and its shadow with it (see qt_graphics.cpp).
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
    bool sharp = false;  // taken by pixel centres (drawing::RowShade::sharp)
};

// The pixels of `polygon` (device pixels) on `target`, taken from `picture` placed by `place`
// (picture pixels to device pixels), blended source-over. False, nothing drawn, unless both
// images are ARGB32 premultiplied, `place` is invertible and affine, and the filler takes the
// rest (drawing/row_filler.h); `target` must not be shared (its bits are written in place).
bool fillPolygonWithPicture(QImage& target, const QPolygonF& polygon, bool smooth, const QImage& picture,
                            const QTransform& place, const RowShade* shade);

}  // namespace qw::drawing::qt
