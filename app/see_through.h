// How the colour key RGB(230,230,255) of the viewer window becomes see-through and
// click-through on the desktop the program runs on. MainWindow and BookCanvas use it.
//
// Modes:
//   None           no window system to cut the window (offscreen, tests): the key colour shows.
//   WindowMask     X11 without a compositor: a window mask cut from the resting spread; it
//                  hides the key pixels and lets clicks through them (hard edges).
//   PerPixelAlpha  X11 with a compositor: a translucent window whose key pixels are painted with
//                  alpha 0, plus an input-only shape from the same pixels, because X delivers a
//                  click to a window whatever the alpha of the pixel under it.
//
// The mode is chosen once, before the window is created (a translucent window needs a visual
// with alpha). If the compositor stops later, a translucent window would show its alpha-0 pixels
// black, so it is cut by the window mask until a compositor runs again (keyCutFor). Only exact
// key pixels count: RGB(230,230,254) stays visible and catches clicks.
// Not thread-safe; UI thread only.
#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>

#include <cstdint>

class QWidget;

namespace qw {

inline constexpr QRgb kColourKeyRgb = 0xFFE6E6FF;  // RGB(230,230,255), opaque

enum class SeeThroughMode : std::uint8_t { None, WindowMask, PerPixelAlpha };

SeeThroughMode seeThroughModeFor(bool onX11, bool compositorRunning);

// What cuts the key out of a window made in `mode`, now.
enum class KeyCut : std::uint8_t { None, WindowMask, InputShape };
KeyCut keyCutFor(SeeThroughMode mode, bool compositorRunning);

// True when the selection _NET_WM_CM_S<screen> has an owner (X11 only; false elsewhere).
bool compositorRunning();

// Asks the running platform: X11 or not, and whether the selection _NET_WM_CM_S<screen> has an
// owner (a compositing manager runs).
SeeThroughMode detectSeeThroughMode();

// The pixels of `canvas` inside `rect`, with every key pixel made fully transparent.
// Requires: canvas is Format_ARGB32_Premultiplied or Format_ARGB32.
QImage keyMadeTransparent(const QImage& canvas, const QRect& rect);

// The pixels of `canvas` that are not the key: what shows and what catches clicks.
QRegion opaqueRegion(const QImage& canvas);

// Sets the X11 input shape of the top-level `window` to `region` (window coordinates), so
// clicks outside it reach what lies beneath. False when the platform offers none.
bool setInputRegion(QWidget& window, const QRegion& region);

}  // namespace qw
