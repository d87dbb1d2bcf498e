// Copies the engine's canvas (a GDI+ backend surface) to a device context: the one place where
// the reader reaches below the drawing interface.
#pragma once

#include <windows.h>

#include "drawing/surface.h"

namespace qw::reader {

// The part of `canvas` at (sourceX, sourceY) of `width` x `height` onto `dc` at (x, y), over
// `background` where the canvas is transparent. Parts outside the canvas show the background.
void paintCanvas(HDC dc, const drawing::Surface& canvas, int x, int y, int width, int height, int sourceX,
                 int sourceY, COLORREF background);

}  // namespace qw::reader
