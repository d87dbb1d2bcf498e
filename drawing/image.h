// A bitmap of the drawing layer: decoded from picture bytes, blank, or copied from another.
// Every image a backend makes is 32-bit ARGB at the screen resolution of 96 dpi, so drawing it
// "at a point" is unscaled and text drawn on it has the same size everywhere.
#pragma once

#include <memory>

#include "common/bytes.h"
#include "common/status.h"
#include "drawing/colour.h"

namespace qw::drawing {

enum class ImageFormat : std::uint8_t { Bmp, Jpeg, Png, Gif, Tiff, Ico };

class Image {
public:
    virtual ~Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    virtual int width() const = 0;
    virtual int height() const = 0;

    // An independent copy: drawing on either leaves the other as it was.
    virtual Result<std::unique_ptr<Image>> clone() const = 0;

    // A width × height copy turned by `degrees` about its centre, the source centred in it;
    // the corners it does not cover stay transparent.
    virtual Result<std::unique_ptr<Image>> rotatedCopy(double degrees, int width, int height) const = 0;

    // The encoded picture. `quality` (0…100) applies to JPEG only; -1 means the encoder's
    // default. NotSupported for a format the platform cannot write (GIF with Qt). An icon holds
    // one image of at most 256 x 256 (a larger picture is scaled down to fit, keeping its shape).
    virtual Result<common::Bytes> encode(ImageFormat format, int quality = -1) const = 0;

    // Straight (not premultiplied) ARGB of one pixel; 0 outside the image.
    virtual Argb pixel(int x, int y) const = 0;

protected:
    Image() = default;
};

}  // namespace qw::drawing
