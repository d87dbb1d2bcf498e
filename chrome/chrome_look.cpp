/*
 * Turns the dialogs' colour and font descriptions into Qt values and decodes picture bytes into
 * premultiplied ARGB images. A picture whose header declares too many pixels is refused before any
 * pixel is read. It also draws the small palette icon used on colour buttons.
 */
#include "chrome/chrome_look.h"

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QPainter>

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
    // A zero or negative pixel size falls back to 12 px.
    font.setPixelSize(pixelSize > 0 ? pixelSize : 12);
    font.setBold((style & kBold) != 0);
    font.setItalic((style & kItalic) != 0);
    font.setUnderline((style & kUnderline) != 0);
    font.setStrikeOut((style & kStrikeout) != 0);
    return font;
}

QImage decodePicture(const QByteArray& bytes, bool* tooLarge)
{
    if (tooLarge)
        *tooLarge = false;
    if (bytes.isEmpty())
        return {};
    // QBuffer needs a non-const QByteArray, hence the local copy of the caller's bytes.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size comes from the header alone. An unknown size counts as 0 pixels and passes the
    // guard, leaving read() to decide; 20000 × 10000 is 200,000,000 pixels and is refused.
    const QSize declared = reader.size();
    const std::int64_t pixels =
        declared.isValid() ? static_cast<std::int64_t>(declared.width()) * declared.height() : 0;
    if (pixels > kMaxPicturePixels) {
        if (tooLarge)
            *tooLarge = true;
        return {};
    }
    QImage image = reader.read();
    if (image.isNull()) {
        // Qt's own allocation limit refuses large pictures before our pixel guard does.
        if (tooLarge)
            *tooLarge = pixels * 4 > static_cast<std::int64_t>(QImageReader::allocationLimit()) << 20;
        return {};
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage paletteIcon()
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(QColor(90, 90, 90));
    const QColor cells[] = {Qt::red, Qt::yellow, Qt::green, Qt::blue};
    for (int i = 0; i < 4; ++i) {
        p.setBrush(cells[i]);
        // A 2 × 2 grid of 7 × 7 cells at offsets 0 and 8 (i = 3 sits at 8, 8); the one-pixel pen
        // makes each cell cover 8 × 8.
        p.drawRect((i % 2) * 8, (i / 2) * 8, 7, 7);
    }
    return image;
}

}  // namespace qw::chrome
