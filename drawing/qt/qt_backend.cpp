#include "drawing/qt/qt_backend.h"

#include <QBuffer>
#include <QByteArray>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageReader>

#include <climits>
#include <cmath>
#include <mutex>

#include "drawing/font_substitution.h"
#include "drawing/qt/qt_objects.h"

namespace qw::drawing::qt {
namespace {

constexpr int kMaxSide = 32767;
constexpr const char* kFallbackFamily = "宋体";

bool validSize(int width, int height)
{
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

QString toQString(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

void installFontSubstitutions()
{
    for (const FontSubstitution& s : fontSubstitutions()) {
        QStringList installed;
        for (std::string_view name : s.installed)
            installed << toQString(name);
        QFont::insertSubstitutions(toQString(s.face), installed);
    }
}

// A family Qt will really render: installed under that name, or through a substitute.
bool familyAvailable(const QString& family)
{
    if (QFontDatabase::hasFamily(family))
        return true;
    for (const QString& substitute : QFont::substitutes(family)) {
        if (QFontDatabase::hasFamily(substitute))
            return true;
    }
    return false;
}

// A reader over the caller's bytes, without copying them.
class PictureReader {
public:
    explicit PictureReader(common::ByteSpan bytes)
        : m_data(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                         static_cast<qsizetype>(bytes.size()))),
          m_buffer(&m_data)
    {
        m_buffer.open(QIODevice::ReadOnly);
        m_reader.setDevice(&m_buffer);
    }
    PictureReader(const PictureReader&) = delete;
    PictureReader& operator=(const PictureReader&) = delete;

    QImageReader& reader() { return m_reader; }

    // The declared size, refused when it is a decompression bomb; an invalid size when the
    // header does not say (the decoder's own allocation limit then still applies).
    Result<QSize> declaredSize()
    {
        const QSize size = m_reader.size();
        if (size.isValid() && static_cast<std::int64_t>(size.width()) * size.height() > kMaxImagePixels)
            return tooLarge(size);
        return size;
    }

    static Status tooLarge(QSize size)
    {
        return Status::invalidArgument("picture too large: " + std::to_string(size.width()) + "x" +
                                       std::to_string(size.height()));
    }

    Status notDecoded()
    {
        return Status::corruption("picture bytes could not be decoded (" + m_reader.errorString().toStdString() + ")");
    }

private:
    QByteArray m_data;
    QBuffer m_buffer;
    QImageReader m_reader;
};

Status checkBytes(common::ByteSpan bytes)
{
    if (bytes.empty())
        return Status::invalidArgument("no picture bytes");
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        return Status::invalidArgument("picture too large");
    return {};
}

// What `reader` decodes, in our format; the size guard has already passed.
Result<std::unique_ptr<Image>> readPicture(PictureReader& picture)
{
    QImage image = picture.reader().read();
    if (image.isNull())
        return picture.notDecoded();
    // A format that declared no size is held to the same limit once decoded.
    if (static_cast<std::int64_t>(image.width()) * image.height() > kMaxImagePixels)
        return PictureReader::tooLarge(image.size());
    normaliseInPlace(image);
    if (image.isNull())
        return Status::invalidArgument("out of memory for a decoded picture");
    return std::unique_ptr<Image>(std::make_unique<QtImage>(std::move(image)));
}

QGradient::Spread spreadFor(WrapMode wrap)
{
    return wrap == WrapMode::Tile ? QGradient::RepeatSpread : QGradient::ReflectSpread;
}

Result<std::unique_ptr<LinearGradientBrush>> makeGradient(QPointF p1, QPointF p2, Argb c1, Argb c2,
                                                          WrapMode wrap)
{
    if (wrap == WrapMode::Clamp)
        return Status::invalidArgument("a gradient brush cannot clamp");
    if (p1 == p2 || !std::isfinite(p1.x() + p1.y() + p2.x() + p2.y()))
        return Status::invalidArgument("a gradient needs two distinct points");
    QLinearGradient g(p1, p2);
    g.setColorAt(0, toQColor(c1));
    g.setColorAt(1, toQColor(c2));
    g.setSpread(spreadFor(wrap));
    return std::unique_ptr<LinearGradientBrush>(std::make_unique<QtLinearGradientBrush>(QBrush(g), wrap));
}

class QtBackend final : public Backend {
public:
    // No state of the backend is touched here: readers, images and painters are per call, so
    // pictures decode, draw and encode on several threads at once.
    Result<std::unique_ptr<Image>> decodeImage(common::ByteSpan bytes) override
    {
        QW_RETURN_IF_ERROR(checkBytes(bytes));
        PictureReader picture(bytes);
        const Result<QSize> size = picture.declaredSize();
        if (!size.ok())
            return size.status();
        return readPicture(picture);
    }

    Result<ImageSize> imageSize(common::ByteSpan bytes) override
    {
        QW_RETURN_IF_ERROR(checkBytes(bytes));
        PictureReader picture(bytes);
        const Result<QSize> size = picture.declaredSize();
        if (!size.ok())
            return size.status();
        if (size->isValid())
            return ImageSize{size->width(), size->height()};
        auto image = readPicture(picture);
        if (!image.ok())
            return image.status();
        return ImageSize{(*image)->width(), (*image)->height()};
    }

    // libjpeg scales by 1/2, 1/4 and 1/8 in its inverse DCT; Qt asks for that when the scaled
    // size is exactly such a fraction and then has nothing left to rescale.
    Result<std::unique_ptr<Image>> decodeImageReduced(common::ByteSpan bytes, int factor) override
    {
        if (factor == 1)
            return decodeImage(bytes);
        if (factor != 2 && factor != 4 && factor != 8)
            return Status::invalidArgument("a picture is reduced by 2, 4 or 8");
        QW_RETURN_IF_ERROR(checkBytes(bytes));
        PictureReader picture(bytes);
        const Result<QSize> size = picture.declaredSize();
        if (!size.ok())
            return size.status();
        QImageReader& reader = picture.reader();
        if (!reader.canRead())
            return picture.notDecoded();
        if (reader.format() != "jpeg" || !size->isValid())
            return Status::notSupported("only JPEG pictures are reduced while decoding");
        if (size->width() % factor != 0 || size->height() % factor != 0)
            return Status::notSupported("picture sides are not multiples of the reduction");
        const QSize reduced(size->width() / factor, size->height() / factor);
        reader.setScaledSize(reduced);
        return readPicture(picture);
    }

    Result<std::unique_ptr<Image>> createImage(int width, int height) override
    {
        if (!validSize(width, height))
            return Status::invalidArgument("bitmap size out of range");
        QImage image = makeImage(width, height);
        if (image.isNull())
            return Status::invalidArgument("out of memory for a bitmap");
        return std::unique_ptr<Image>(std::make_unique<QtImage>(std::move(image)));
    }

    Result<std::unique_ptr<Surface>> createSurface(int width, int height) override
    {
        if (!validSize(width, height))
            return Status::invalidArgument("surface size out of range");
        QImage image = makeImage(width, height);
        if (image.isNull())
            return Status::invalidArgument("out of memory for a surface");
        return std::unique_ptr<Surface>(std::make_unique<QtSurface>(std::move(image)));
    }

    Result<std::unique_ptr<Graphics>> createGraphics(Image& image) override
    {
        auto* q = dynamic_cast<QtImage*>(&image);
        if (q == nullptr || q->image().isNull())
            return Status::invalidArgument("not a picture of this backend");
        auto graphics = std::make_unique<QtGraphics>(q->pixels());
        if (!graphics->isActive())
            return Status::invalidArgument("the picture is already being drawn on");
        return std::unique_ptr<Graphics>(std::move(graphics));
    }

    std::unique_ptr<SolidBrush> createSolidBrush(Argb colour) override
    {
        return std::make_unique<QtSolidBrush>(colour);
    }

    Result<std::unique_ptr<LinearGradientBrush>> createLinearGradientBrush(
        PointF p1, PointF p2, Argb c1, Argb c2, WrapMode wrap) override
    {
        return makeGradient(QPointF(p1.x, p1.y), QPointF(p2.x, p2.y), c1, c2, wrap);
    }

    Result<std::unique_ptr<LinearGradientBrush>> createLinearGradientBrush(
        RectF r, Argb c1, Argb c2, LinearGradientMode mode, WrapMode wrap) override
    {
        if (!(r.width > 0 && r.height > 0))
            return Status::invalidArgument("a gradient rectangle needs a size");
        const double w = r.width;
        const double h = r.height;
        // Diagonal ramps run perpendicular to the other diagonal, so that the two named
        // corners get exactly c1 and c2 in a rectangle of any shape.
        const double k = 2 * w * h / (w * w + h * h);
        switch (mode) {
        case LinearGradientMode::Horizontal:
            return makeGradient({r.x, r.y}, {r.x + w, r.y}, c1, c2, wrap);
        case LinearGradientMode::Vertical:
            return makeGradient({r.x, r.y}, {r.x, r.y + h}, c1, c2, wrap);
        case LinearGradientMode::ForwardDiagonal:
            return makeGradient({r.x, r.y}, {r.x + k * h, r.y + k * w}, c1, c2, wrap);
        case LinearGradientMode::BackwardDiagonal:
            return makeGradient({r.x + w, r.y}, {r.x + w - k * h, r.y + k * w}, c1, c2, wrap);
        }
        return Status::invalidArgument("unknown gradient mode");
    }

    Result<std::unique_ptr<TextureBrush>> createTextureBrush(const Image& image, WrapMode wrap,
                                                             std::optional<RectF> source) override
    {
        const auto* q = dynamic_cast<const QtImage*>(&image);
        if (q == nullptr || q->image().isNull())
            return Status::invalidArgument("not a picture of this backend");
        // Shared until either side is painted on (Qt copies then); an image being painted on
        // right now would not be copied later, so it is copied at once.
        QImage texture = q->image().paintingActive() ? q->image().copy() : q->image();
        if (source) {
            const QRect part = QRectF(source->x, source->y, source->width, source->height).toRect();
            if (part.isEmpty() || !q->image().rect().contains(part))
                return Status::invalidArgument("texture rectangle outside the picture");
            texture = q->image().copy(part);
        }
        // Only Tile and Clamp are drawn as the platform does; the flips tile plainly.
        return std::unique_ptr<TextureBrush>(std::make_unique<QtTextureBrush>(std::move(texture), wrap));
    }

    std::unique_ptr<Pen> createPen(Argb colour, double width) override
    {
        return std::make_unique<QtPen>(colour, width);
    }

    std::unique_ptr<Path> createPath(FillMode mode) override { return std::make_unique<QtPath>(mode); }

    std::unique_ptr<Region> createRegion(const Path& path) override
    {
        const auto* p = dynamic_cast<const QtPath*>(&path);
        return std::make_unique<QtRegion>(p != nullptr ? p->path() : QPainterPath());
    }

    std::unique_ptr<Region> createRegion(RectF rect) override
    {
        QPainterPath p;
        p.addRect(QRectF(rect.x, rect.y, rect.width, rect.height));
        return std::make_unique<QtRegion>(p);
    }

    Result<std::unique_ptr<Font>> createFont(std::string_view family, double emSize, int style,
                                             FontUnit unit) override
    {
        const double px = emPixels(emSize, unit);
        if (!(px > 0) || px > 10000)
            return Status::invalidArgument("font size out of range");
        if (family.empty() || !familyAvailable(toQString(family)))
            return Status::notFound("no font family " + std::string(family));
        return std::unique_ptr<Font>(std::make_unique<QtFont>(std::string(family), px, style));
    }

    std::unique_ptr<Font> createDefaultFont() override
    {
        std::string family = QGuiApplication::font().family().toStdString();
        if (family.empty() || !familyAvailable(QString::fromStdString(family)))
            family = kFallbackFamily;
        return std::make_unique<QtFont>(family, 12.0, kFontRegular);
    }
};

}  // namespace

Result<std::unique_ptr<Backend>> createQtBackend()
{
    if (QGuiApplication::instance() == nullptr)
        return Status::notSupported("the Qt drawing backend needs a QGuiApplication");
    static std::once_flag substitutionsInstalled;
    std::call_once(substitutionsInstalled, [] {
        installFontSubstitutions();
        // Qt's decoders refuse images over 256 MiB by default; every picture within
        // kMaxImagePixels must decode (4 bytes a pixel).
        constexpr int neededMiB = static_cast<int>((kMaxImagePixels * 4 + (1 << 20) - 1) >> 20);
        if (QImageReader::allocationLimit() != 0 && QImageReader::allocationLimit() < neededMiB)
            QImageReader::setAllocationLimit(neededMiB);
    });
    return std::unique_ptr<Backend>(std::make_unique<QtBackend>());
}

const QImage& toQImage(const Image& image)
{
    static const QImage none;
    const auto* q = dynamic_cast<const QtImage*>(&image);
    return q != nullptr ? q->image() : none;
}

const QImage& toQImage(const Surface& surface)
{
    static const QImage none;
    const auto* q = dynamic_cast<const QtSurface*>(&surface);
    return q != nullptr ? q->image() : none;
}

QFont toQFont(const Font& font)
{
    const auto* q = dynamic_cast<const QtFont*>(&font);
    return q != nullptr ? q->qFont() : QFont();
}

Result<std::unique_ptr<Image>> imageFromQImage(const QImage& image)
{
    if (image.isNull())
        return Status::invalidArgument("null image");
    QImage copy = normalised(image);
    if (copy.isNull())
        return Status::invalidArgument("out of memory for a picture");
    return std::unique_ptr<Image>(std::make_unique<QtImage>(std::move(copy)));
}

}  // namespace qw::drawing::qt
