/*
 * Decides how the viewer's colour key is made invisible and click-through, and applies the pieces
 * that decision needs. seeThroughModeFor and keyCutFor are pure functions of two flags.
 * compositorRunning answers the second flag by asking the X server whether the compositing-manager
 * selection for DISPLAY's screen has an owner. keyMadeTransparent and opaqueRegion build, from a
 * painted canvas, the alpha-0 image and the region. setInputRegion sends that region to X as the
 * window's input shape. Without the xcb shape extension, the X11 queries report no compositor and
 * no input shape.
 */
#include "app/see_through.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#if defined(QW_HAVE_XCB_SHAPE)
#include <xcb/shape.h>
#include <xcb/xcb.h>
#endif

namespace qw {

namespace {

#if defined(QW_HAVE_XCB_SHAPE)
// Null unless Qt runs on the xcb platform and exposes its X11 native interface.
xcb_connection_t* x11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The screen number that DISPLAY names (":0.1" is screen 1), as the compositor's selection uses it.
int defaultScreenNumber()
{
    // With a null name, xcb_parse_display reads the DISPLAY variable; it allocates `host`, which
    // is freed here. A name that fails to parse falls back to screen 0.
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    if (!xcb_parse_display(nullptr, &host, &display, &screen))
        screen = 0;
    std::free(host);
    return screen;
}

bool compositorOwnsSelection(xcb_connection_t* c)
{
    const std::string name = "_NET_WM_CM_S" + std::to_string(defaultScreenNumber());
    // The only-if-exists flag is 1, so this query never creates the atom; a missing atom comes
    // back as XCB_ATOM_NONE.
    const xcb_intern_atom_cookie_t atomCookie =
        xcb_intern_atom(c, 1, static_cast<std::uint16_t>(name.size()), name.c_str());
    // xcb replies are malloc'd and are null on error, so each one is owned by a unique_ptr that
    // frees it.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, atomCookie, nullptr), &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;  // the atom was never made, so nobody ever owned the selection
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr), &std::free);
    return owner && owner->owner != XCB_NONE;
}
#endif

}  // namespace

SeeThroughMode seeThroughModeFor(bool onX11, bool compositorRunning)
{
    if (!onX11)
        return SeeThroughMode::None;
    // For example, X11 with no compositor gives WindowMask, while any platform other than X11
    // gives None, whatever the compositor flag says.
    return compositorRunning ? SeeThroughMode::PerPixelAlpha : SeeThroughMode::WindowMask;
}

KeyCut keyCutFor(SeeThroughMode mode, bool compositorRunning)
{
    switch (mode) {
    case SeeThroughMode::None:
        return KeyCut::None;
    case SeeThroughMode::WindowMask:
        return KeyCut::WindowMask;
    case SeeThroughMode::PerPixelAlpha:
        // A translucent window whose compositor has stopped falls back to the mask, which hides
        // key pixels that would otherwise show black.
        return compositorRunning ? KeyCut::InputShape : KeyCut::WindowMask;
    }
    // Reached only for a value outside the enum.
    return KeyCut::WindowMask;
}

bool compositorRunning()
{
#if defined(QW_HAVE_XCB_SHAPE)
    xcb_connection_t* c = x11Connection();
    return c && compositorOwnsSelection(c);
#else
    // Without the shape extension there is no input-only shape, so clicks could not pass through
    // transparent pixels: reporting no compositor keeps the window mask.
    return false;
#endif
}

SeeThroughMode detectSeeThroughMode()
{
    return seeThroughModeFor(QGuiApplication::platformName() == QLatin1String("xcb"), compositorRunning());
}

QImage keyMadeTransparent(const QImage& canvas, const QRect& rect)
{
    // Converting to premultiplied keeps the comparison exact: the key is fully opaque, so its
    // premultiplied value equals kColourKeyRgb, and 0 is fully transparent.
    QImage part = canvas.copy(rect);
    if (part.format() != QImage::Format_ARGB32_Premultiplied)
        part = part.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < part.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(part.scanLine(y));
        for (int x = 0; x < part.width(); ++x) {
            if (line[x] == kColourKeyRgb)
                line[x] = 0;
        }
    }
    return part;
}

QRegion opaqueRegion(const QImage& canvas)
{
    // Only pixels exactly equal to kColourKeyRgb count as key; near colours do not.
    return QRegion(QBitmap::fromImage(canvas.createMaskFromColor(kColourKeyRgb, Qt::MaskInColor)));
}

bool setInputRegion(QWidget& window, const QRegion& region)
{
#if defined(QW_HAVE_XCB_SHAPE)
    xcb_connection_t* c = x11Connection();
    // Without a native window handle there is no X window to shape yet.
    if (!c || !window.windowHandle())
        return false;
    std::vector<xcb_rectangle_t> rects;
    rects.reserve(static_cast<size_t>(region.rectCount()));
    for (const QRect& r : region) {
        rects.push_back({static_cast<std::int16_t>(r.x()), static_cast<std::int16_t>(r.y()),
                         static_cast<std::uint16_t>(r.width()), static_cast<std::uint16_t>(r.height())});
    }
    // An empty list is an empty input shape: every click passes through.
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                         static_cast<xcb_window_t>(window.winId()), 0, 0,
                         static_cast<std::uint32_t>(rects.size()), rects.data());
    // Sends the buffered request now instead of waiting for Qt's next flush.
    xcb_flush(c);
    return true;
#else
    (void)window;
    (void)region;
    return false;
#endif
}

}  // namespace qw
