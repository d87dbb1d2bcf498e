// What every skinned control shares: colours as the dialogs give them, the fonts, and the
// decoding of pictures handed over as bytes (the book's cover, a thumb picture, a strip).
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <cstdint>

namespace qw::chrome {

// A colour given as ARGB (0xAARRGGBB).
QColor colourFromArgb(std::uint32_t argb);
// A colour given as a COLORREF (0x00BBGGRR), opaque.
QColor colourFromColorRef(std::int32_t colorRef);

// Font style bits as the dialogs give them; they combine.
enum FontStyle : int { kRegular = 0, kBold = 1, kItalic = 2, kUnderline = 4, kStrikeout = 8 };

// The face of the default font: the face the desktop uses for window captions, which here is
// the application font's.
QString defaultFace();

// A font of `pixelSize` pixels with the style bits `style`; an empty face is the default face.
QFont chromeFont(const QString& face = {}, int pixelSize = 12, int style = kRegular);

// Pictures larger than this are refused from their header, before any pixel is decoded.
inline constexpr std::int64_t kMaxPicturePixels = 100'000'000;

// The first frame of an encoded picture (JPEG, PNG, BMP, GIF, ...), premultiplied ARGB; a null
// image when the bytes are not a picture Qt reads or declare more than kMaxPicturePixels.
// *tooLarge tells the second case (or Qt's own allocation limit) from the first.
QImage decodePicture(const QByteArray& bytes, bool* tooLarge = nullptr);

// The picture on the colour buttons: a small palette, 16 x 16.
QImage paletteIcon();

}  // namespace qw::chrome
