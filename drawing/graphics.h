// A drawing context on an Image or a Surface. The world transform maps every shape, picture
// and text drawn; operations that change it prepend, as the platform library does, so
// translate-then-rotate as written moves the rotated drawing.
//
// Drawing calls return nothing: no caller can act on a failed step, and a step that cannot be
// drawn (an empty picture, a degenerate rectangle, an object of another backend) is left out.
// Objects of another backend are ignored. An Image and the Graphics drawing on it may be
// released in either order; only one Graphics at a time can draw on an Image.
#pragma once

#include <cstdint>
#include <string_view>

#include "drawing/colour.h"
#include "drawing/geometry.h"
#include "drawing/string_format.h"

namespace qw::drawing {

class Brush;
class Font;
class Image;
class Path;
class Pen;
class Region;
class Surface;

enum class ShadeEdges { Smoothed, Sharp };

class Graphics {
public:
    virtual ~Graphics() = default;
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    // Anti-aliasing of shapes and text; on by default.
    virtual void setSmoothing(bool on) = 0;
    // Sets every pixel (inside the clip) to `colour`, without blending.
    virtual void clear(Argb colour) = 0;

    // Unscaled at `at`.
    virtual void drawImage(const Image& image, PointF at) = 0;
    // The whole picture scaled into `dest`, smoothly.
    virtual void drawImage(const Image& image, RectF dest) = 0;
    virtual void drawImage(const Image& image, RectF dest, RectF source) = 0;

    virtual void fillRectangle(const Brush& brush, RectF rect) = 0;
    virtual void drawRectangle(const Pen& pen, RectF rect) = 0;
    virtual void fillEllipse(const Brush& brush, RectF bounds) = 0;
    virtual void drawEllipse(const Pen& pen, RectF bounds) = 0;
    virtual void drawLine(const Pen& pen, PointF from, PointF to) = 0;
    virtual void fillPath(const Brush& brush, const Path& path) = 0;
    virtual void drawPath(const Pen& pen, const Path& path) = 0;
    virtual void fillRegion(const Brush& brush, const Region& region) = 0;
    // Fills `path` with `brush` and lays `shade` over that fill inside `shadeArea` (which lies
    // inside `path`), as one layer: the shade is on the fill before the fill's anti-aliased
    // edges are blended, so where the two areas share an edge no unshaded sliver shows. With
    // ShadeEdges::Sharp the shade's own edges inside the fill may be left unsmoothed, for a shade
    // that has faded out there; a backend draws it faster where it can. This default fills
    // twice, which blends a shared smoothed edge twice.
    virtual void fillPathShaded(const Brush& brush, const Path& path, const Brush& shade, const Path& shadeArea,
                                ShadeEdges edges)
    {
        (void)edges;
        fillPath(brush, path);
        fillPath(shade, shadeArea);
    }

    // The region is taken in world coordinates of the moment and kept as it is.
    virtual void setClip(const Region& region) = 0;
    virtual void resetClip() = 0;

    virtual Transform transform() const = 0;
    virtual void setTransform(const Transform& t) = 0;
    virtual void resetTransform() = 0;
    virtual void translateTransform(double dx, double dy) = 0;
    virtual void rotateTransform(double degrees) = 0;
    virtual void scaleTransform(double sx, double sy) = 0;

    // UTF-8 text laid out by layoutText() (text_layout.h) and drawn line by line.
    virtual void drawString(std::string_view utf8, const Font& font, RectF layout,
                            const StringFormat& format, const Brush& brush) = 0;

    // Exact pixel copy of `rect` of the surface to the same rectangle here: no transform, no
    // clip, no blending.
    virtual void copyFrom(const Surface& surface, Rect rect) = 0;
    // Exact pixel copy of `rect` of the image to the same rectangle here: no transform, no
    // clip, no blending (the platform's source-copy compositing). This default draws the part
    // over what is there, which is the same only where the image is opaque.
    virtual void copyFrom(const Image& image, Rect rect)
    {
        const RectF r{double(rect.x), double(rect.y), double(rect.width), double(rect.height)};
        drawImage(image, r, r);
    }
    // `rect` of the surface composited over the same rectangle here with its per-pixel alpha
    // scaled by constantAlpha / 255; no transform, no clip.
    virtual void blendFrom(const Surface& surface, Rect rect, std::uint8_t constantAlpha = 255) = 0;

protected:
    Graphics() = default;
};

}  // namespace qw::drawing
