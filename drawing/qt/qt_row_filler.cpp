#include "drawing/qt/qt_row_filler.h"

#include <optional>
#include <vector>

#include "drawing/row_filler.h"

namespace qw::drawing::qt {
namespace {

// QPointF and PointF are both two doubles, copied here rather than cast.
std::vector<PointF> pointsOf(const QPolygonF& polygon)
{
    std::vector<PointF> out;
    out.reserve(static_cast<std::size_t>(polygon.size()));
    for (const QPointF& p : polygon)
        out.push_back({p.x(), p.y()});
    return out;
}

}  // namespace

bool fillPolygonWithPicture(QImage& target, const QPolygonF& polygon, bool smooth, const QImage& picture,
                            const QTransform& place, const RowShade* shade)
{
    // Qt's fuzzy comparisons, kept so that what falls back to Qt's own fill stays the same.
    if (target.format() != QImage::Format_ARGB32_Premultiplied ||
        picture.format() != QImage::Format_ARGB32_Premultiplied || picture.isNull() || target.isNull() ||
        !place.isInvertible() || !place.isAffine() || (shade != nullptr && shade->from == shade->to))
        return false;
    const std::vector<PointF> points = pointsOf(polygon);
    const std::vector<PointF> shadeArea = shade != nullptr ? pointsOf(shade->area) : std::vector<PointF>();
    std::optional<drawing::RowShade> ramp;
    if (shade != nullptr)
        ramp = drawing::RowShade{{shade->from.x(), shade->from.y()}, {shade->to.x(), shade->to.y()},
                                 shade->fromColour, shade->toColour, shade->repeat, shadeArea, shade->sharp};
    const PictureRows texels{reinterpret_cast<const std::uint32_t*>(picture.constBits()), picture.width(),
                             picture.height(), picture.bytesPerLine()};
    // Writable bits last: a shared target detaches here, never under the filler's pointer.
    const PixelRows rows{reinterpret_cast<std::uint32_t*>(target.bits()), target.width(), target.height(),
                         target.bytesPerLine()};
    const Transform at{place.m11(), place.m12(), place.m21(), place.m22(), place.dx(), place.dy()};
    return drawing::fillPolygonWithPicture(rows, points, smooth, texels, at, ramp ? &*ramp : nullptr);
}

}  // namespace qw::drawing::qt
