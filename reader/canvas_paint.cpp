#include "canvas_paint.h"

#include <algorithm>

#include "drawing/gdiplus/gdiplus_backend.h"

namespace qw::reader {

void paintCanvas(HDC dc, const drawing::Surface& canvas, int x, int y, int width, int height, int sourceX,
                 int sourceY, COLORREF background)
{
    // AlphaBlend refuses a source rectangle that leaves the surface.
    const int shownWidth = std::min(width, canvas.width() - sourceX);
    const int shownHeight = std::min(height, canvas.height() - sourceY);
    if (width <= 0 || height <= 0 || sourceX < 0 || sourceY < 0)
        return;
    // Drawing the surface flushes what is pending on it; the pixels stay the engine's.
    HDC source = drawing::gdiplus::surfaceDc(const_cast<drawing::Surface&>(canvas));
    if (!source)
        return;
    // What the canvas leaves transparent shows the window's background, as in the viewer: the
    // surface (premultiplied) goes over the background in a buffer, then to the window at once.
    HDC buffer = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    HGDIOBJ old = SelectObject(buffer, bitmap);
    HBRUSH brush = CreateSolidBrush(background);
    const RECT all{0, 0, width, height};
    FillRect(buffer, &all, brush);
    DeleteObject(brush);
    const BLENDFUNCTION over{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    if (shownWidth > 0 && shownHeight > 0)
        AlphaBlend(buffer, 0, 0, shownWidth, shownHeight, source, sourceX, sourceY, shownWidth, shownHeight, over);
    BitBlt(dc, x, y, width, height, buffer, 0, 0, SRCCOPY);
    SelectObject(buffer, old);
    DeleteObject(bitmap);
    DeleteDC(buffer);
}

}  // namespace qw::reader
