#include "chrome/chrome_look.h"

#include <QApplication>
#include <QBuffer>
#include <QImageReader>

#include "drawing/colour.h"

namespace qw::chrome {

QColor colourFromArgb(std::uint32_t argb)
{
    return QColor::fromRgba(static_cast<QRgb>(argb));
}

QColor colourFromColorRef(std::int32_t colorRef)
{
    return colourFromArgb(drawing::argbFromColorRef(colorRef));
}

QString defaultFace()
{
    return QApplication::font().family();
}

QFont chromeFont(const QString& face, int pixelSize, int style)
{
    QFont font(face.isEmpty() ? defaultFace() : face);
    font.setPixelSize(pixelSize > 0 ? pixelSize : 12);
    font.setBold((style & kBold) != 0);
    font.setItalic((style & kItalic) != 0);
    font.setUnderline((style & kUnderline) != 0);
    font.setStrikeOut((style & kStrikeout) != 0);
    return font;
}

QImage decodePicture(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize declared = reader.size();
    if (declared.isValid() &&
        static_cast<std::int64_t>(declared.width()) * declared.height() > kMaxPicturePixels)
        return {};
    QImage image = reader.read();
    if (image.isNull())
        return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace qw::chrome
