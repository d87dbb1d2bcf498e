// Our own filler for a polygon painted with a clamped picture under any affine placement, with
// an optional linear-gradient shade inside a second polygon: row by row, straight into the
// target's pixels. It serves both backends: a platform library draws a turned picture through a
// clip and needs a second fill for a shade, whose smoothed edge, lying on the first fill's,
// then blends twice and leaves a light seam (the fold of the page curl); and it is several
// times faster than either library's way.
//
// Coverage: smoothed, the exact area of each pixel inside the polygon (signed areas
// accumulated per row, as font rasterisers do); unsmoothed, the pixels whose centres lie
// inside (even-odd). The polygon is first cut to the picture's own outline, so nothing beyond
// the picture is painted. Sampling: bilinear at each pixel centre mapped back into the
// picture, edge texels repeated; a placement on whole pixels copies the picture's pixels. The
// shade lies on the sample with its area's coverage relative to the polygon's, so it reaches a
// shared edge in full; then the result is blended once, source-over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "drawing/geometry.h"

namespace qw::drawing {

// Rows of premultiplied 32-bit pixels, each word 0xAARRGGBB (bytes B, G, R, A in memory).
struct PixelRows {
    std::uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;  // bytes from one row to the next, at least 4 · width
};

struct PictureRows {
    const std::uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;  // bytes
};

struct RowShade {
    PointF from;                  // colour `fromColour` here, in device pixels
    PointF to;
    std::uint32_t fromColour = 0;  // premultiplied
    std::uint32_t toColour = 0;
    bool repeat = true;            // the ramp repeats beyond `to` (else it mirrors)
    std::span<const PointF> area;  // device pixels
    // Smoothed fills only: the shade lies whole on each pixel whose centre lies within half a
    // pixel's diagonal of `area` (a convex area grown by that much on every side), not by how
    // much of the pixel `area` covers. Where `area` shares an edge with the fill, every pixel of
    // the fill's smoothed edge is shaded; an edge of `area` inside the fill is sharp, for a
    // shade that has faded out there. Cheaper. An area that is not convex, or whose corners
    // would reach out too far, is taken as smoothed.
    bool sharp = false;
};

// The pixels of `polygon` (device pixels) on `target`, taken from `picture` placed by `place`
// (picture pixels to device pixels), blended source-over. False, nothing drawn, unless `place`
// is invertible, every coordinate is finite and within a million pixels, the picture is not
// shrunk a million-fold and the shade's ramp is longer than a millionth of a pixel.
// Requires: `picture` does not overlap `target`'s rows.
bool fillPolygonWithPicture(const PixelRows& target, std::span<const PointF> polygon, bool smooth,
                            const PictureRows& picture, const Transform& place, const RowShade* shade);

// For tests: the paths that work eight pixels at a time (where the processor has them) off, so
// that the four-at-a-time ones are held to the same pixels on a processor that has both.
// Returns whether they were allowed before.
bool allowWideVectorsForTesting(bool allow);

}  // namespace qw::drawing
