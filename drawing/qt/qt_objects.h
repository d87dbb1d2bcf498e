// The Qt classes behind the drawing interfaces. Internal to drawing/qt: callers see only the
// interfaces and qt_backend.h.
//
// Every QImage here is Format_ARGB32_Premultiplied at 96 dpi (3780 dots per metre), so font
// point sizes resolve to the same pixels on every image and in measurement.
#pragma once

#include <QBrush>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <memory>
#include <optional>
#include <string>

#include "drawing/backend.h"

namespace qw::drawing::qt {

constexpr int kDotsPerMeter = 3780;  // 96 dpi, the screen resolution of the platform

// A transparent width × height image of our format, or a null image when Qt cannot allocate it.
QImage makeImage(int width, int height);
// `image` in our format and resolution (a copy when it must convert).
QImage normalised(const QImage& image);
// The same, converting in place where Qt can (a decoded picture, owned by nobody else); a null
// image when Qt cannot allocate the conversion.
void normaliseInPlace(QImage& image);
QColor toQColor(Argb c);

class QtTextureBrush;
struct RowShade;

class QtImage final : public Image {
public:
    explicit QtImage(QImage image) : m_image(std::make_shared<QImage>(std::move(image))) {}

    int width() const override { return m_image->width(); }
    int height() const override { return m_image->height(); }
    Result<std::unique_ptr<Image>> clone() const override;
    Result<std::unique_ptr<Image>> rotatedCopy(double degrees, int width, int height) const override;
    Result<common::Bytes> encode(ImageFormat format, int quality) const override;
    Argb pixel(int x, int y) const override;

    const QImage& image() const { return *m_image; }
    const std::shared_ptr<QImage>& pixels() const { return m_image; }

private:
    // Shared with the QtGraphics drawing on it, so that either may be released first.
    std::shared_ptr<QImage> m_image;
};

class QtGraphics final : public Graphics {
public:
    // Paints `target`, which the Image (or Surface) and this object co-own.
    explicit QtGraphics(std::shared_ptr<QImage> target);

    void setSmoothing(bool on) override;
    void clear(Argb colour) override;
    void drawImage(const Image& image, PointF at) override;
    void drawImage(const Image& image, RectF dest) override;
    void drawImage(const Image& image, RectF dest, RectF source) override;
    void fillRectangle(const Brush& brush, RectF rect) override;
    void drawRectangle(const Pen& pen, RectF rect) override;
    void fillEllipse(const Brush& brush, RectF bounds) override;
    void drawEllipse(const Pen& pen, RectF bounds) override;
    void drawLine(const Pen& pen, PointF from, PointF to) override;
    void fillPath(const Brush& brush, const Path& path) override;
    void drawPath(const Pen& pen, const Path& path) override;
    void fillRegion(const Brush& brush, const Region& region) override;
    void fillPathShaded(const Brush& brush, const Path& path, const Brush& shade, const Path& shadeArea,
                        ShadeEdges edges) override;
    void setClip(const Region& region) override;
    void resetClip() override;
    Transform transform() const override;
    void setTransform(const Transform& t) override;
    void resetTransform() override;
    void translateTransform(double dx, double dy) override;
    void rotateTransform(double degrees) override;
    void scaleTransform(double sx, double sy) override;
    void drawString(std::string_view utf8, const Font& font, RectF layout,
                    const StringFormat& format, const Brush& brush) override;
    void copyFrom(const Surface& surface, Rect rect) override;
    void copyFrom(const Image& image, Rect rect) override;
    void blendFrom(const Surface& surface, Rect rect, std::uint8_t constantAlpha) override;

    bool isActive() const { return m_painter.isActive(); }

private:
    void fill(const Brush& brush, QPainterPath shape);
    void fillInBands(const QPainterPath& shape, const QBrush& brush);
    bool drawClampedTexture(const QtTextureBrush& texture, const QPainterPath& shape);
    bool fillRows(const QtTextureBrush& texture, const QPolygonF& polygon, const RowShade* shade);
    bool fillWithRowGradient(const QRectF& rect, const QBrush& brush);
    // Runs `draw` once per band of device rows under `logicalBounds`, clipped to the band, or
    // once when it is small or a clip is set.
    template <typename Draw>
    void inBands(const QRectF& logicalBounds, Draw draw);
    void stroke(const Pen& pen, const QPainterPath& shape);
    void transfer(const Surface& surface, Rect rect, std::optional<std::uint8_t> alpha);
    bool copyRows(const QImage& from, const QRect& r);

    std::shared_ptr<QImage> m_target;
    QPainter m_painter;  // declared after m_target, so it ends before the image can go
};

class QtSurface final : public Surface {
public:
    explicit QtSurface(QImage image);

    int width() const override { return m_image->width(); }
    int height() const override { return m_image->height(); }
    Graphics& graphics() override { return *m_graphics; }
    Argb pixel(int x, int y) const override;

    const QImage& image() const { return *m_image; }

private:
    std::shared_ptr<QImage> m_image;         // co-owned by m_graphics
    std::unique_ptr<QtGraphics> m_graphics;
};

// What every Qt brush gives the painter: a QBrush, and for a clamped texture the area outside
// which nothing is painted.
class QtBrushHandle {
public:
    virtual ~QtBrushHandle() = default;
    virtual QBrush qBrush() const = 0;
    virtual std::optional<QPainterPath> clampArea() const { return std::nullopt; }
};

class QtSolidBrush final : public SolidBrush, public QtBrushHandle {
public:
    explicit QtSolidBrush(Argb c) : m_colour(c) {}
    Argb colour() const override { return m_colour; }
    void setColour(Argb c) override { m_colour = c; }
    QBrush qBrush() const override { return QBrush(toQColor(m_colour)); }

private:
    Argb m_colour;
};

class QtLinearGradientBrush final : public LinearGradientBrush, public QtBrushHandle {
public:
    QtLinearGradientBrush(QBrush brush, WrapMode wrap) : m_brush(std::move(brush)), m_wrap(wrap) {}
    WrapMode wrapMode() const override { return m_wrap; }
    QBrush qBrush() const override { return m_brush; }

private:
    QBrush m_brush;
    WrapMode m_wrap;
};

class QtTextureBrush final : public TextureBrush, public QtBrushHandle {
public:
    QtTextureBrush(QImage texture, WrapMode wrap) : m_texture(std::move(texture)), m_wrap(wrap) {}
    WrapMode wrapMode() const override { return m_wrap; }
    bool setTransform(const Transform& t) override;
    QBrush qBrush() const override;
    std::optional<QPainterPath> clampArea() const override;

    const QImage& texture() const { return m_texture; }
    const QTransform& transform() const { return m_transform; }

private:
    QImage m_texture;
    WrapMode m_wrap;
    QTransform m_transform;
};

class QtPen final : public Pen {
public:
    QtPen(Argb c, double width) : m_colour(c), m_width(width) {}
    Argb colour() const override { return m_colour; }
    double width() const override { return m_width; }
    QPen qPen() const;

private:
    Argb m_colour;
    double m_width;
};

class QtPath final : public Path {
public:
    explicit QtPath(FillMode mode) { setFillMode(mode); }
    void addPolygon(std::span<const PointF> points) override;
    void addRectangle(RectF rect) override;
    void addEllipse(RectF bounds) override;
    void setFillMode(FillMode mode) override;

    const QPainterPath& path() const { return m_path; }

private:
    QPainterPath m_path;
};

class QtRegion final : public Region {
public:
    explicit QtRegion(QPainterPath path) : m_path(std::move(path)) {}
    void exclude(const Region& other) override;
    void intersect(const Region& other) override;
    bool isEmpty() const override { return m_path.isEmpty(); }
    bool contains(PointF p) const override { return m_path.contains(QPointF(p.x, p.y)); }

    const QPainterPath& path() const { return m_path; }

private:
    QPainterPath m_path;
};

class QtFont final : public Font {
public:
    QtFont(std::string family, double emPixels, int style);

    const std::string& family() const override { return m_family; }
    double emPixels() const override { return m_emPixels; }
    int style() const override { return m_style; }
    double measureWidth(std::string_view utf8) const override;
    double ascent() const override { return m_ascent; }

    const QFont& qFont() const { return m_font; }

private:
    std::string m_family;
    double m_emPixels;
    int m_style;
    QFont m_font;
    QFontMetricsF m_metrics;
    double m_ascent = 0;
};

}  // namespace qw::drawing::qt
