#include "drawing/qt/qt_objects.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

namespace qw::drawing::qt {

QImage makeImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.setDotsPerMeterX(kDotsPerMeter);
    image.setDotsPerMeterY(kDotsPerMeter);
    image.fill(Qt::transparent);
    return image;
}

QImage normalised(const QImage& image)
{
    QImage out = image.format() == QImage::Format_ARGB32_Premultiplied
                     ? image.copy()
                     : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!out.isNull()) {
        out.setDotsPerMeterX(kDotsPerMeter);
        out.setDotsPerMeterY(kDotsPerMeter);
    }
    return out;
}

void normaliseInPlace(QImage& image)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (!image.isNull()) {
        image.setDotsPerMeterX(kDotsPerMeter);
        image.setDotsPerMeterY(kDotsPerMeter);
    }
}

QColor toQColor(Argb c)
{
    return QColor(redOf(c), greenOf(c), blueOf(c), alphaOf(c));
}

namespace {

Argb straightPixel(const QImage& image, int x, int y)
{
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return 0;
    return qUnpremultiply(image.pixel(x, y));
}

const char* writerFormat(ImageFormat f)
{
    switch (f) {
    case ImageFormat::Bmp: return "bmp";
    case ImageFormat::Jpeg: return "jpeg";
    case ImageFormat::Png: return "png";
    case ImageFormat::Tiff: return "tiff";
    case ImageFormat::Ico: return "ico";
    case ImageFormat::Gif: break;
    }
    return nullptr;
}

// JPEG has no alpha: the straight colour with the alpha dropped, as QImage's conversion to
// RGB32 gives it, but on this thread. QImage hands a conversion of more than 64 KiB to Qt's
// thread pool, which only fights the callers that encode pages on threads of their own.
QImage opaqueCopy(const QImage& image)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        return image.convertToFormat(QImage::Format_RGB32);
    QImage out(image.size(), QImage::Format_RGB32);
    if (out.isNull())
        return out;
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
    const int width = image.width();
    const int height = image.height();
    for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb p = in[x];
            row[x] = qAlpha(p) == 255 ? p : 0xFF000000u | qUnpremultiply(p);
        }
    }
    return out;
}

}  // namespace

Result<std::unique_ptr<Image>> QtImage::clone() const
{
    QImage copy = m_image->copy();
    if (copy.isNull() && !m_image->isNull())
        return Status::invalidArgument("out of memory copying a picture");
    return std::unique_ptr<Image>(std::make_unique<QtImage>(std::move(copy)));
}

Result<std::unique_ptr<Image>> QtImage::rotatedCopy(double degrees, int width, int height) const
{
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return Status::invalidArgument("rotated copy size out of range");
    QImage out = makeImage(width, height);
    if (out.isNull())
        return Status::invalidArgument("out of memory for a rotated copy");
    QPainter p(&out);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    p.translate(width / 2.0, height / 2.0);
    p.rotate(degrees);
    p.translate(-width / 2.0, -height / 2.0);
    p.drawImage(QPointF((width - m_image->width()) / 2.0, (height - m_image->height()) / 2.0), *m_image);
    p.end();
    return std::unique_ptr<Image>(std::make_unique<QtImage>(std::move(out)));
}

Result<common::Bytes> QtImage::encode(ImageFormat format, int quality) const
{
    const char* name = writerFormat(format);
    if (name == nullptr)
        return Status::notSupported("this platform cannot write GIF");
    if (m_image->isNull())
        return Status::invalidArgument("empty picture");
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, name);
    if (format == ImageFormat::Jpeg && quality >= 0)
        writer.setQuality(std::min(quality, 100));
    const QImage source = format == ImageFormat::Jpeg ? opaqueCopy(*m_image) : *m_image;
    if (source.isNull())
        return Status::invalidArgument("out of memory encoding a picture");
    if (!writer.write(source))
        return Status::ioError("encoding " + std::string(name) + ": " +
                               writer.errorString().toStdString());
    const auto* b = reinterpret_cast<const std::byte*>(data.constData());
    return common::Bytes(b, b + data.size());
}

Argb QtImage::pixel(int x, int y) const { return straightPixel(*m_image, x, y); }

QtSurface::QtSurface(QImage image)
    : m_image(std::make_shared<QImage>(std::move(image))), m_graphics(std::make_unique<QtGraphics>(m_image))
{
}

Argb QtSurface::pixel(int x, int y) const { return straightPixel(*m_image, x, y); }

bool QtTextureBrush::setTransform(const Transform& t)
{
    const QTransform q(t.m11, t.m12, t.m21, t.m22, t.dx, t.dy);
    if (!q.isInvertible())
        return false;
    m_transform = q;
    return true;
}

QBrush QtTextureBrush::qBrush() const
{
    QBrush brush(m_texture);
    brush.setTransform(m_transform);
    return brush;
}

std::optional<QPainterPath> QtTextureBrush::clampArea() const
{
    if (m_wrap != WrapMode::Clamp)
        return std::nullopt;
    QPainterPath area;
    area.addRect(QRectF(0, 0, m_texture.width(), m_texture.height()));
    return m_transform.map(area);
}

QPen QtPen::qPen() const
{
    return QPen(QBrush(toQColor(m_colour)), m_width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
}

void QtPath::addPolygon(std::span<const PointF> points)
{
    if (points.size() < 2)
        return;
    QPolygonF polygon;
    for (const PointF& p : points)
        polygon << QPointF(p.x, p.y);
    m_path.addPolygon(polygon);
    m_path.closeSubpath();
}

void QtPath::addRectangle(RectF r) { m_path.addRect(QRectF(r.x, r.y, r.width, r.height)); }

void QtPath::addEllipse(RectF r) { m_path.addEllipse(QRectF(r.x, r.y, r.width, r.height)); }

void QtPath::setFillMode(FillMode mode)
{
    m_path.setFillRule(mode == FillMode::Winding ? Qt::WindingFill : Qt::OddEvenFill);
}

void QtRegion::exclude(const Region& other)
{
    if (const auto* o = dynamic_cast<const QtRegion*>(&other))
        m_path = m_path.subtracted(o->m_path);
}

void QtRegion::intersect(const Region& other)
{
    if (const auto* o = dynamic_cast<const QtRegion*>(&other))
        m_path = m_path.intersected(o->m_path);
}

namespace {

// Measurement must resolve point sizes exactly as painting on our images does.
const QImage& measuringDevice()
{
    static const QImage device = makeImage(1, 1);
    return device;
}

QFont makeQFont(const std::string& family, double emPixels, int style)
{
    QFont font;
    font.setFamily(QString::fromStdString(family));
    font.setPointSizeF(emPixels * 72.0 / 96.0);
    font.setBold((style & kFontBold) != 0);
    font.setItalic((style & kFontItalic) != 0);
    font.setUnderline((style & kFontUnderline) != 0);
    font.setStrikeOut((style & kFontStrikeout) != 0);
    return font;
}

}  // namespace

QtFont::QtFont(std::string family, double emPixels, int style)
    : m_family(std::move(family)),
      m_emPixels(emPixels),
      m_style(style),
      m_font(makeQFont(m_family, emPixels, style)),
      m_metrics(m_font, &measuringDevice())
{
    // The font's own share of ascent in the one-em line, but low enough that an ideograph
    // (whose box is the em) does not stick out above the line and get clipped there.
    const double height = m_metrics.ascent() + m_metrics.descent();
    const double share = height > 0 ? emPixels * m_metrics.ascent() / height : emPixels * 0.8;
    const double ideographTop = -m_metrics.tightBoundingRect(QString::fromUtf8("国")).top();
    m_ascent = std::clamp(std::max(share, ideographTop), 0.0, emPixels);
}

double QtFont::measureWidth(std::string_view utf8) const
{
    return m_metrics.horizontalAdvance(
        QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

}  // namespace qw::drawing::qt
