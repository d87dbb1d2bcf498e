// The factory of a drawing backend: every drawing object is made here and owns its platform
// handle. engine/ holds a Backend& and never names a platform type; drawing/qt makes the Qt one
// (qt_backend.h), the Windows reader a GDI+ one.
//
// Creation that can fail on input (picture bytes, sizes, font names) returns Result.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "common/bytes.h"
#include "common/status.h"
#include "drawing/brush.h"
#include "drawing/colour.h"
#include "drawing/font.h"
#include "drawing/geometry.h"
#include "drawing/graphics.h"
#include "drawing/image.h"
#include "drawing/path.h"
#include "drawing/pen.h"
#include "drawing/region.h"
#include "drawing/surface.h"

namespace qw::drawing {

// A picture whose header declares more pixels than this is refused before its pixels are
// decoded: 20000 x 20000 is a decompression bomb, a 10000 x 10000 photo is not.
inline constexpr std::int64_t kMaxImagePixels = 100'000'000;

struct ImageSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

class Backend {
public:
    virtual ~Backend() = default;

    // Any picture the platform reads (BMP, JPEG, PNG, GIF, ...). Empty bytes give
    // InvalidArgument, undecodable ones Corruption (naming why), a header declaring more than
    // kMaxImagePixels InvalidArgument "picture too large: WxH" before any pixel is decoded.
    // Safe to call on several threads at once, as are createImage, createGraphics, the drawing
    // on distinct images and Image::encode.
    virtual Result<std::unique_ptr<Image>> decodeImage(common::ByteSpan bytes) = 0;
    // The size the picture's header declares, without decoding its pixels where the codec
    // allows. Failures as decodeImage. This default decodes the picture.
    virtual Result<ImageSize> imageSize(common::ByteSpan bytes)
    {
        auto image = decodeImage(bytes);
        if (!image.ok())
            return image.status();
        return ImageSize{(*image)->width(), (*image)->height()};
    }
    // The picture decoded at 1/factor of its width and height (factor 2, 4 or 8) by a codec that
    // reduces while it decodes, as JPEG's DCT scaling does: a smooth reduction for a fraction of
    // the cost of a whole decode. NotSupported where the codec cannot or a side is not a
    // multiple of factor (the caller then decodes whole); other failures as decodeImage.
    // Factor 1 is decodeImage.
    virtual Result<std::unique_ptr<Image>> decodeImageReduced(common::ByteSpan bytes, int factor)
    {
        if (factor == 1)
            return decodeImage(bytes);
        return Status::notSupported("this backend does not reduce pictures while decoding");
    }
    // Fully transparent. InvalidArgument unless both sides are 1 … 32767.
    virtual Result<std::unique_ptr<Image>> createImage(int width, int height) = 0;
    virtual Result<std::unique_ptr<Surface>> createSurface(int width, int height) = 0;
    // InvalidArgument while another Graphics still draws on the image.
    virtual Result<std::unique_ptr<Graphics>> createGraphics(Image& image) = 0;

    virtual std::unique_ptr<SolidBrush> createSolidBrush(Argb colour) = 0;
    // Colour `c1` at `p1` to `c2` at `p2`. InvalidArgument for equal points or Clamp.
    virtual Result<std::unique_ptr<LinearGradientBrush>> createLinearGradientBrush(
        PointF p1, PointF p2, Argb c1, Argb c2, WrapMode wrap = WrapMode::Tile) = 0;
    // From the rectangle's edges: Horizontal runs left to right, Vertical top to bottom,
    // the diagonals corner to corner.
    virtual Result<std::unique_ptr<LinearGradientBrush>> createLinearGradientBrush(
        RectF rect, Argb c1, Argb c2, LinearGradientMode mode, WrapMode wrap) = 0;
    // A copy of `image` (or of its `source` part) as the texture, placed at the world origin.
    virtual Result<std::unique_ptr<TextureBrush>> createTextureBrush(
        const Image& image, WrapMode wrap, std::optional<RectF> source = std::nullopt) = 0;

    virtual std::unique_ptr<Pen> createPen(Argb colour, double width = 1.0) = 0;
    virtual std::unique_ptr<Path> createPath(FillMode mode = FillMode::Alternate) = 0;
    virtual std::unique_ptr<Region> createRegion(const Path& path) = 0;
    virtual std::unique_ptr<Region> createRegion(RectF rect) = 0;

    // NotFound when no installed family and no substitute has that name (the caller then
    // falls back); InvalidArgument for a size that is not positive.
    virtual Result<std::unique_ptr<Font>> createFont(std::string_view family, double emSize,
                                                     int style, FontUnit unit) = 0;
    // The system's interface font at 12 pixels, regular; "宋体" when it has no usable family.
    virtual std::unique_ptr<Font> createDefaultFont() = 0;
};

}  // namespace qw::drawing
