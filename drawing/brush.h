// Brushes: what fills shapes and text. One interface per kind of platform brush.
//
// Wrap modes keep the platform's numbering. A linear gradient repeats its ramp (Tile) or
// mirrors it (TileFlipX/Y/XY) beyond its two points; gradients cannot Clamp, so a backend
// refuses that with InvalidArgument, as the platform library does. A texture brush tiles its
// picture from the world origin, or with Clamp paints it once and leaves the rest unpainted
// (the Qt backend tiles the flip modes of a texture plainly; nothing here uses them). A texture
// brush can carry its own transform, so that a shape is filled with a turned picture without a
// clip.
#pragma once

#include "drawing/colour.h"
#include "drawing/geometry.h"

namespace qw::drawing {

enum class WrapMode : std::uint8_t { Tile = 0, TileFlipX = 1, TileFlipY = 2, TileFlipXY = 3, Clamp = 4 };

// Direction of a gradient made from a rectangle.
enum class LinearGradientMode : std::uint8_t {
    Horizontal = 0,
    Vertical = 1,
    ForwardDiagonal = 2,
    BackwardDiagonal = 3,
};

class Brush {
public:
    virtual ~Brush() = default;
    Brush(const Brush&) = delete;
    Brush& operator=(const Brush&) = delete;

protected:
    Brush() = default;
};

class SolidBrush : public Brush {
public:
    virtual Argb colour() const = 0;
    virtual void setColour(Argb colour) = 0;
};

class LinearGradientBrush : public Brush {
public:
    virtual WrapMode wrapMode() const = 0;
};

class TextureBrush : public Brush {
public:
    virtual WrapMode wrapMode() const = 0;
    // Maps the texture (and, for Clamp, the area it paints) before the world transform, as
    // the platform's texture transform does. False, brush unchanged, where a backend cannot.
    virtual bool setTransform(const Transform& t)
    {
        (void)t;
        return false;
    }
};

}  // namespace qw::drawing
