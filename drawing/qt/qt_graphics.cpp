#include <algorithm>

#include "drawing/font.h"
#include "drawing/qt/qt_objects.h"
#include "drawing/text_layout.h"

namespace qw::drawing::qt {
namespace {

// Far enough to mean "no limit" in a clip rectangle.
constexpr double kUnlimited = 1e7;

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

void QtGraphics::drawImage(const Image& image, PointF at)
{
    if (const QImage* src = imageOf(image))
        m_painter.drawImage(QPointF(at.x, at.y), *src);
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
    m_painter.drawImage(toQRectF(dest), *src, toQRectF(source));
}

void QtGraphics::fill(const Brush& brush, QPainterPath shape)
{
    const auto* handle = dynamic_cast<const QtBrushHandle*>(&brush);
    if (handle == nullptr)
        return;
    if (std::optional<QPainterPath> area = handle->clampArea())
        shape = shape.intersected(*area);
    m_painter.fillPath(shape, handle->qBrush());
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
        m_painter.fillRect(toQRectF(rect), handle->qBrush());
        return;
    }
    QPainterPath p;
    p.addRect(toQRectF(rect));
    fill(brush, std::move(p));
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

void QtGraphics::transfer(const Surface& surface, Rect rect, std::optional<std::uint8_t> alpha)
{
    const auto* source = dynamic_cast<const QtSurface*>(&surface);
    if (source == nullptr)
        return;
    const QRect r = QRect(rect.x, rect.y, rect.width, rect.height).intersected(source->image().rect());
    if (r.isEmpty())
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

void QtGraphics::blendFrom(const Surface& surface, Rect rect, std::uint8_t constantAlpha)
{
    transfer(surface, rect, constantAlpha);
}

}  // namespace qw::drawing::qt
