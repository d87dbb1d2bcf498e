#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "drawing/font.h"
#include "drawing/qt/qt_objects.h"
#include "drawing/qt/qt_row_filler.h"
#include "drawing/text_layout.h"

namespace qw::drawing::qt {
namespace {

// Far enough to mean "no limit" in a clip rectangle.
constexpr double kUnlimited = 1e7;

// Qt's raster engine hands any blend of more than about a hundred spans (rows, or a few spans
// per row when anti-aliasing) to its thread pool and blocks until the pool is done. On a small,
// busy machine the hand-over costs several times the blend itself (a full page: 160 µs against
// 45 µs in bands). Large operations are therefore drawn in bands of device rows, each under
// that threshold; a band boundary is a row boundary, so the pixels are the same.
constexpr int kBandRows = 64;
constexpr int kSmoothBandRows = 16;

// The device rows an operation covering `bounds` touches on `target`; nullopt for bounds that
// are not finite (a degenerate transform), which are then drawn whole.
std::optional<QRect> deviceRows(const QRectF& bounds, const QImage& target)
{
    if (!std::isfinite(bounds.x()) || !std::isfinite(bounds.y()) || !std::isfinite(bounds.width()) ||
        !std::isfinite(bounds.height()) || std::abs(bounds.y()) > 1e9 || std::abs(bounds.height()) > 1e9 ||
        std::abs(bounds.x()) > 1e9 || std::abs(bounds.width()) > 1e9)
        return std::nullopt;
    return bounds.toAlignedRect().intersected(target.rect());
}

// A path made of one closed polygon of straight edges, as the engine's shapes are.
std::optional<QPolygonF> singlePolygon(const QPainterPath& path)
{
    const int n = path.elementCount();
    if (n < 3 || !path.elementAt(0).isMoveTo())
        return std::nullopt;
    QPolygonF polygon;
    polygon.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (i > 0 && !e.isLineTo())
            return std::nullopt;
        polygon.append(QPointF(e.x, e.y));
    }
    return polygon;
}

// The part of `polygon` with keep(y) for the line y = limit (one Sutherland–Hodgman step).
QPolygonF clippedAtRow(const QPolygonF& polygon, double limit, bool keepBelow)
{
    QPolygonF out;
    const int n = static_cast<int>(polygon.size());
    for (int i = 0; i < n; ++i) {
        const QPointF p = polygon[i];
        const QPointF q = polygon[(i + 1) % n];
        const bool pIn = keepBelow ? p.y() >= limit : p.y() <= limit;
        const bool qIn = keepBelow ? q.y() >= limit : q.y() <= limit;
        if (pIn)
            out.append(p);
        if (pIn != qIn) {
            const double u = (limit - p.y()) / (q.y() - p.y());
            out.append(QPointF(p.x() + u * (q.x() - p.x()), limit));
        }
    }
    return out;
}

// Calls draw(band) for each band of `rows` rows of `polygon` (in device rows offset by dy),
// as a closed path with `fillRule`; bands that hold nothing are skipped.
template <typename Draw>
void forEachBand(const QPolygonF& polygon, const QRect& device, int rows, double dy, Qt::FillRule fillRule, Draw draw)
{
    for (int y = device.top(); y <= device.bottom(); y += rows) {
        QPolygonF band = clippedAtRow(polygon, y - dy, true);
        band = clippedAtRow(band, y + rows - dy, false);
        if (band.size() < 3)
            continue;
        QPainterPath part;
        part.addPolygon(band);
        part.closeSubpath();
        part.setFillRule(fillRule);
        draw(part);
    }
}

const QImage* imageOf(const Image& image)
{
    const auto* q = dynamic_cast<const QtImage*>(&image);
    return q != nullptr && !q->image().isNull() ? &q->image() : nullptr;
}

QRectF toQRectF(RectF r) { return QRectF(r.x, r.y, r.width, r.height); }

QTransform toQTransform(const Transform& t) { return QTransform(t.m11, t.m12, t.m21, t.m22, t.dx, t.dy); }

}  // namespace

QtGraphics::QtGraphics(std::shared_ptr<QImage> target)
    : m_target(std::move(target)), m_painter(m_target.get())
{
    m_painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                             QPainter::SmoothPixmapTransform);
}

void QtGraphics::setSmoothing(bool on)
{
    m_painter.setRenderHint(QPainter::Antialiasing, on);
    m_painter.setRenderHint(QPainter::TextAntialiasing, on);
}

void QtGraphics::clear(Argb colour)
{
    m_painter.save();
    m_painter.resetTransform();
    m_painter.setCompositionMode(QPainter::CompositionMode_Source);
    m_painter.fillRect(m_target->rect(), toQColor(colour));
    m_painter.restore();
}

template <typename Draw>
void QtGraphics::inBands(const QRectF& logicalBounds, Draw draw)
{
    const QTransform world = m_painter.worldTransform();
    const std::optional<QRect> device = deviceRows(world.mapRect(logicalBounds), *m_target);
    if (m_painter.hasClipping() || !device || device->height() <= kBandRows) {
        draw();
        return;
    }
    const QRect rows = *device;
    // An integer rectangle clip is cheap: the engine then makes spans for that band only.
    for (int y = rows.top(); y <= rows.bottom(); y += kBandRows) {
        m_painter.resetTransform();
        m_painter.setClipRect(QRect(rows.left(), y, rows.width(), kBandRows));
        m_painter.setWorldTransform(world);
        draw();
    }
    m_painter.setClipping(false);
}

void QtGraphics::drawImage(const Image& image, PointF at)
{
    if (const QImage* src = imageOf(image))
        inBands(QRectF(QPointF(at.x, at.y), QSizeF(src->size())),
                [&] { m_painter.drawImage(QPointF(at.x, at.y), *src); });
}

void QtGraphics::drawImage(const Image& image, RectF dest)
{
    drawImage(image, dest, RectF{0, 0, static_cast<double>(image.width()), static_cast<double>(image.height())});
}

void QtGraphics::drawImage(const Image& image, RectF dest, RectF source)
{
    const QImage* src = imageOf(image);
    if (src == nullptr || dest.width <= 0 || dest.height <= 0 || source.width <= 0 || source.height <= 0)
        return;
    inBands(toQRectF(dest), [&] { m_painter.drawImage(toQRectF(dest), *src, toQRectF(source)); });
}

void QtGraphics::fill(const Brush& brush, QPainterPath shape)
{
    const auto* handle = dynamic_cast<const QtBrushHandle*>(&brush);
    if (handle == nullptr)
        return;
    const auto* texture = dynamic_cast<const QtTextureBrush*>(handle);
    if (texture != nullptr && texture->wrapMode() == WrapMode::Clamp && drawClampedTexture(*texture, shape))
        return;
    if (std::optional<QPainterPath> area = handle->clampArea())
        shape = shape.intersected(*area);
    fillInBands(shape, handle->qBrush());
}

// A clamped texture paints its one picture: a single polygon of it is filled by our own row
// filler under any world transform. Failing that, under a translation, the picture is drawn
// through a clip of the shape band by band, which Qt does about a quarter faster than a tiled
// texture fill. False (nothing drawn) otherwise.
bool QtGraphics::drawClampedTexture(const QtTextureBrush& texture, const QPainterPath& shape)
{
    const QTransform world = m_painter.worldTransform();
    if (m_painter.hasClipping())
        return false;
    const std::optional<QPolygonF> polygon = singlePolygon(shape);
    if (polygon && fillRows(texture, *polygon, nullptr))
        return true;
    if (world.type() > QTransform::TxTranslate)
        return false;
    const std::optional<QRect> device = deviceRows(world.mapRect(shape.boundingRect()), *m_target);
    if (!device || !polygon)
        return false;
    const int bandRows = m_painter.testRenderHint(QPainter::Antialiasing) ? kSmoothBandRows : kBandRows;
    const QTransform place = texture.transform() * world;
    forEachBand(*polygon, *device, bandRows, world.dy(), shape.fillRule(), [&](const QPainterPath& part) {
        m_painter.setClipPath(part);
        m_painter.setWorldTransform(place);
        m_painter.drawImage(QPointF(0, 0), texture.texture());
        m_painter.setWorldTransform(world);
    });
    m_painter.setClipping(false);
    return true;
}

// The row filler (qt_row_filler.h) where the painter's state is what it draws: no clip, full
// opacity, source-over, a target of its own. Qt would rasterise a clip path per band of rows
// and draw the turned picture through it (the back of the turning page: most of a curl frame).
bool QtGraphics::fillRows(const QtTextureBrush& texture, const QPolygonF& polygon, const RowShade* shade)
{
    if (m_painter.hasClipping() || m_painter.opacity() != 1.0 ||
        m_painter.compositionMode() != QPainter::CompositionMode_SourceOver || !m_target->isDetached())
        return false;
    const QTransform world = m_painter.worldTransform();
    // The painter draws straight into these bits too; detached, so the filler's bits() makes
    // no copy.
    return fillPolygonWithPicture(*m_target, world.map(polygon), m_painter.testRenderHint(QPainter::Antialiasing),
                                  texture.texture(), texture.transform() * world, shade);
}

void QtGraphics::fillPathShaded(const Brush& brush, const Path& path, const Brush& shade, const Path& shadeArea,
                                ShadeEdges edges)
{
    const auto* texture = dynamic_cast<const QtTextureBrush*>(&brush);
    const auto* shape = dynamic_cast<const QtPath*>(&path);
    const auto* area = dynamic_cast<const QtPath*>(&shadeArea);
    const QTransform world = m_painter.worldTransform();
    if (texture != nullptr && shape != nullptr && area != nullptr && texture->wrapMode() == WrapMode::Clamp &&
        world.type() <= QTransform::TxTranslate) {
        const std::optional<QPolygonF> polygon = singlePolygon(shape->path());
        const std::optional<QPolygonF> within = singlePolygon(area->path());
        std::optional<RowShade> ramp;
        if (const auto* solid = dynamic_cast<const QtSolidBrush*>(&shade)) {
            const QRgb c = qPremultiply(toQColor(solid->colour()).rgba());
            ramp = RowShade{QPointF(0, 0), QPointF(1, 0), c, c, true, {}};
        } else if (const auto* linear = dynamic_cast<const QtLinearGradientBrush*>(&shade)) {
            const QBrush b = linear->qBrush();
            const auto* g = static_cast<const QLinearGradient*>(b.gradient());
            const QGradientStops stops = g != nullptr ? g->stops() : QGradientStops();
            if (g != nullptr && g->type() == QGradient::LinearGradient && b.transform().isIdentity() &&
                stops.size() == 2 && stops[0].first == 0 && stops[1].first == 1 && g->spread() != QGradient::PadSpread)
                ramp = RowShade{world.map(g->start()), world.map(g->finalStop()), qPremultiply(stops[0].second.rgba()),
                                qPremultiply(stops[1].second.rgba()), g->spread() == QGradient::RepeatSpread, {}};
        }
        if (polygon && within && ramp) {
            ramp->area = world.map(*within);
            ramp->sharp = edges == ShadeEdges::Sharp;
            if (fillRows(*texture, *polygon, &*ramp))
                return;
        }
    }
    Graphics::fillPathShaded(brush, path, shade, shadeArea, edges);
}

// Tall single polygons (the engine's shapes) are cut into bands of rows and each band filled
// on its own; the cuts lie on row boundaries, so no pixel gets two partial coverages.
void QtGraphics::fillInBands(const QPainterPath& shape, const QBrush& brush)
{
    const bool smooth = m_painter.testRenderHint(QPainter::Antialiasing);
    const int bandRows = smooth ? kSmoothBandRows : kBandRows;
    const QTransform world = m_painter.worldTransform();
    const std::optional<QRect> device = deviceRows(world.mapRect(shape.boundingRect()), *m_target);
    std::optional<QPolygonF> polygon;
    if (!m_painter.hasClipping() && device && world.type() <= QTransform::TxTranslate && device->height() > bandRows)
        polygon = singlePolygon(shape);
    if (!polygon) {
        m_painter.fillPath(shape, brush);
        return;
    }
    forEachBand(*polygon, *device, bandRows, world.dy(), shape.fillRule(),
                [&](const QPainterPath& part) { m_painter.fillPath(part, brush); });
}

void QtGraphics::stroke(const Pen& pen, const QPainterPath& shape)
{
    const auto* qtPen = dynamic_cast<const QtPen*>(&pen);
    if (qtPen == nullptr)
        return;
    // Half a device pixel, so that a line on an integer coordinate covers that pixel row
    // instead of half of two.
    const QTransform world = m_painter.worldTransform();
    m_painter.setWorldTransform(world * QTransform::fromTranslate(0.5, 0.5));
    m_painter.strokePath(shape, qtPen->qPen());
    m_painter.setWorldTransform(world);
}

void QtGraphics::fillRectangle(const Brush& brush, RectF rect)
{
    if (rect.width <= 0 || rect.height <= 0)
        return;
    // The painter's own rectangle fill gives the same pixels without rasterising a path.
    const auto* handle = dynamic_cast<const QtBrushHandle*>(&brush);
    if (handle != nullptr && !handle->clampArea()) {
        const QRectF r = toQRectF(rect);
        const QBrush b = handle->qBrush();
        if (!fillWithRowGradient(r, b))
            inBands(r, [&] { m_painter.fillRect(r, b); });
        return;
    }
    QPainterPath p;
    p.addRect(toQRectF(rect));
    fill(brush, std::move(p));
}

// A gradient that runs along the rows is the same on every row. For a tall rectangle on whole
// pixels, one band of it is made once and copied down the rectangle: a copy per pixel instead
// of a gradient lookup per pixel (the gutter shadow of every frame), with the same values.
bool QtGraphics::fillWithRowGradient(const QRectF& rect, const QBrush& brush)
{
    const QGradient* gradient = brush.gradient();
    if (gradient == nullptr || gradient->type() != QGradient::LinearGradient || !brush.transform().isIdentity())
        return false;
    const auto* linear = static_cast<const QLinearGradient*>(gradient);
    const QTransform world = m_painter.worldTransform();
    if (linear->start().y() != linear->finalStop().y() || world.type() > QTransform::TxTranslate ||
        m_painter.hasClipping())
        return false;
    const QRectF device = world.mapRect(rect);
    const QRect whole = device.toRect();
    if (QRectF(whole) != device || whole.height() <= kBandRows)
        return false;
    const QRect r = whole.intersected(m_target->rect());
    if (r.isEmpty())
        return true;
    QImage band = makeImage(r.width(), std::min(kBandRows, r.height()));
    if (band.isNull())
        return false;
    {
        QPainter p(&band);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setWorldTransform(world * QTransform::fromTranslate(-r.x(), -r.y()));
        p.fillRect(rect, brush);
    }
    m_painter.save();
    m_painter.resetTransform();
    for (int y = r.top(); y <= r.bottom(); y += band.height())
        m_painter.drawImage(QPoint(r.x(), y), band, QRect(0, 0, r.width(), std::min(band.height(), r.bottom() + 1 - y)));
    m_painter.restore();
    return true;
}

void QtGraphics::drawRectangle(const Pen& pen, RectF rect)
{
    QPainterPath p;
    p.addRect(toQRectF(rect));
    stroke(pen, p);
}

void QtGraphics::fillEllipse(const Brush& brush, RectF bounds)
{
    QPainterPath p;
    p.addEllipse(toQRectF(bounds));
    fill(brush, std::move(p));
}

void QtGraphics::drawEllipse(const Pen& pen, RectF bounds)
{
    QPainterPath p;
    p.addEllipse(toQRectF(bounds));
    stroke(pen, p);
}

void QtGraphics::drawLine(const Pen& pen, PointF from, PointF to)
{
    QPainterPath p(QPointF(from.x, from.y));
    p.lineTo(to.x, to.y);
    stroke(pen, p);
}

void QtGraphics::fillPath(const Brush& brush, const Path& path)
{
    if (const auto* p = dynamic_cast<const QtPath*>(&path))
        fill(brush, p->path());
}

void QtGraphics::drawPath(const Pen& pen, const Path& path)
{
    if (const auto* p = dynamic_cast<const QtPath*>(&path))
        stroke(pen, p->path());
}

void QtGraphics::fillRegion(const Brush& brush, const Region& region)
{
    if (const auto* r = dynamic_cast<const QtRegion*>(&region))
        fill(brush, r->path());
}

void QtGraphics::setClip(const Region& region)
{
    if (const auto* r = dynamic_cast<const QtRegion*>(&region))
        m_painter.setClipPath(r->path(), Qt::ReplaceClip);
}

void QtGraphics::resetClip() { m_painter.setClipping(false); }

Transform QtGraphics::transform() const
{
    const QTransform& t = m_painter.worldTransform();
    return {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()};
}

void QtGraphics::setTransform(const Transform& t) { m_painter.setWorldTransform(toQTransform(t)); }

void QtGraphics::resetTransform() { m_painter.resetTransform(); }

void QtGraphics::translateTransform(double dx, double dy) { m_painter.translate(dx, dy); }

void QtGraphics::rotateTransform(double degrees) { m_painter.rotate(degrees); }

void QtGraphics::scaleTransform(double sx, double sy) { m_painter.scale(sx, sy); }

void QtGraphics::drawString(std::string_view utf8, const Font& font, RectF layout,
                            const StringFormat& format, const Brush& brush)
{
    const auto* qtFont = dynamic_cast<const QtFont*>(&font);
    const auto* handle = dynamic_cast<const QtBrushHandle*>(&brush);
    if (qtFont == nullptr || handle == nullptr || utf8.empty())
        return;
    const TextLayout laid = layoutText(utf8, font, layout, format);
    m_painter.save();
    m_painter.setFont(qtFont->qFont());
    m_painter.setPen(QPen(handle->qBrush(), 1));
    const bool wide = layout.width > 0;
    const bool tall = layout.height > 0;
    if (!format.noClip && (wide || tall)) {
        m_painter.setClipRect(QRectF(wide ? layout.x : -kUnlimited, tall ? layout.y : -kUnlimited,
                                     wide ? layout.width : 2 * kUnlimited,
                                     tall ? layout.height : 2 * kUnlimited),
                              Qt::IntersectClip);
    }
    for (const LaidOutLine& line : laid.lines) {
        std::string_view text = utf8.substr(line.text.offset, line.text.length);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        if (text.empty())
            continue;
        m_painter.drawText(QPointF(line.origin.x, line.origin.y + laid.ascent),
                           QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
    m_painter.restore();
}

// The rows of `r` of `from` into the same rectangle of the target, as they are: what a
// source-mode draw of a picture of the same format gives, without the raster engine's set-up per
// call or the hand-over of a tall copy to its thread pool (see kBandRows). False, nothing done,
// for another format, a target shared with another image, or the target itself.
bool QtGraphics::copyRows(const QImage& from, const QRect& r)
{
    if (from.format() != m_target->format() || from.depth() != 32 || &from == m_target.get() ||
        !m_target->isDetached())
        return false;
    const QRect within = r.intersected(from.rect()).intersected(m_target->rect());
    if (within.isEmpty())
        return true;
    // Detached: bits() makes no copy (and is asked once, not per row).
    uchar* to = m_target->bits() + std::ptrdiff_t{4} * within.x();
    const uchar* source = from.constBits() + std::ptrdiff_t{4} * within.x();
    const qsizetype toStride = m_target->bytesPerLine();
    const qsizetype fromStride = from.bytesPerLine();
    const auto bytes = static_cast<std::size_t>(within.width()) * 4;
    for (int y = within.top(); y <= within.bottom(); ++y)
        std::memcpy(to + y * toStride, source + y * fromStride, bytes);
    return true;
}

void QtGraphics::transfer(const Surface& surface, Rect rect, std::optional<std::uint8_t> alpha)
{
    const auto* source = dynamic_cast<const QtSurface*>(&surface);
    if (source == nullptr)
        return;
    const QRect r = QRect(rect.x, rect.y, rect.width, rect.height).intersected(source->image().rect());
    if (r.isEmpty())
        return;
    if (!alpha && copyRows(source->image(), r))
        return;
    // Painting an image onto itself reads pixels already written; read from a copy instead.
    const bool self = &source->image() == m_target.get();
    const QImage pixels = self ? source->image().copy(r) : source->image();
    const QRect from = self ? QRect(QPoint(0, 0), r.size()) : r;
    m_painter.save();
    m_painter.resetTransform();
    m_painter.setClipping(false);
    if (alpha) {
        m_painter.setOpacity(*alpha / 255.0);
        m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        m_painter.setCompositionMode(QPainter::CompositionMode_Source);
    }
    m_painter.drawImage(r, pixels, from);
    m_painter.restore();
}

void QtGraphics::copyFrom(const Surface& surface, Rect rect) { transfer(surface, rect, std::nullopt); }

void QtGraphics::copyFrom(const Image& image, Rect rect)
{
    const QImage* src = imageOf(image);
    if (src == nullptr || src == m_target.get())
        return;
    const QRect r = QRect(rect.x, rect.y, rect.width, rect.height).intersected(src->rect()).intersected(m_target->rect());
    if (r.isEmpty() || copyRows(*src, r))
        return;
    // Same format, no transform, source composition: Qt copies the rows as they are.
    m_painter.save();
    m_painter.resetTransform();
    m_painter.setClipping(false);
    m_painter.setOpacity(1);
    m_painter.setCompositionMode(QPainter::CompositionMode_Source);
    m_painter.drawImage(r.topLeft(), *src, r);
    m_painter.restore();
}

void QtGraphics::blendFrom(const Surface& surface, Rect rect, std::uint8_t constantAlpha)
{
    transfer(surface, rect, constantAlpha);
}

}  // namespace qw::drawing::qt
