// The GDI+ backend of the drawing layer, for the Windows reader: the same operations the Qt
// backend offers, each done by the GDI+ flat API (or GDI where pixels only move). Text is laid
// out by layoutText() as everywhere, so lines break where they break in qwbook.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <memory>

#include "common/status.h"
#include "drawing/backend.h"

namespace qw::drawing::gdiplus {

// Starts GDI+ for as long as a backend made here lives (objects it made must go first).
// Unavailable when GdiplusStartup fails.
Result<std::unique_ptr<Backend>> createGdiplusBackend();

// The memory device context holding a surface of this backend: a 32-bit top-down DIB section
// of premultiplied ARGB, ready for BitBlt to a window or UpdateLayeredWindow. Pending drawing
// is flushed first. Null for a surface of another backend.
HDC surfaceDc(Surface& surface);

// The last status GDI+ answered (0 Ok), as one process-wide value, for diagnostics.
int lastStatus();

}  // namespace qw::drawing::gdiplus
