// SkinWindow: the skinned frame of a dialog window. Attached to a top-level widget before it is
// shown, it makes the window frameless and draws its whole surface itself: the background
// picture stretched over the window, the background painter's bands, the icon and the glowing
// title, and the title-bar buttons. It moves the window when its background is dragged,
// resizes it from its edges, and cuts its corners round (5 × 5 corner ellipses).
//
// Title bar (window coordinates, window width W):
//   icon        (6, 6) 16 × 16, when kShowIcon is set
//   buttons     at the right end, right to left: close 39 wide (28 + 11), then maximise,
//               minimise, menu, skin, 28 wide each; all at y 0, 20 high
//   title text  x 26 (6 without icon), y 6, 17 high, up to the first button; bold 12 px, black
//               with a white glow
// Mouse (window width w, height h), for presses that no control takes:
//   - unless resizing is disabled or the window is maximised, x ≤ 4, x ≥ w − 8, y ≤ 2 and
//     y ≥ h − 8 are the left, right, top and bottom edges (corners combine two) and resize it;
//   - elsewhere a drag moves the window, unless moving is disabled;
//   - a double-click with y < 20 maximises or restores it when it has a maximise button.
//
// The controls (chrome/*.h) are child widgets with transparent backgrounds, so the surface shows
// through them; each registers with the skin of its window, which numbers them from 1 and
// reports clicks of the clickable ones by number (controlClicked).
//
// UI thread only. The skin is a child of its window and lives as long as it.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QStringList>

#include <array>
#include <functional>

class QAbstractButton;
class QMouseEvent;
class QPainter;
class QWidget;

namespace qw::chrome {

// Which parts of the title bar exist; they combine.
enum ChromeFlag : int {
    kCloseButton = 2,
    kMaximiseButton = 4,
    kMinimiseButton = 8,
    kMenuButton = 16,
    kSkinButton = 32,
    kShowIcon = 64,
};
inline constexpr int kDefaultChromeFlags = kShowIcon | kCloseButton | kMaximiseButton | kMinimiseButton;
// What the dialogs use: the icon and a close button.
inline constexpr int kDialogChromeFlags = kShowIcon | kCloseButton;

// The title-bar buttons, in their order from the right end.
enum class TitleButton : int { Close, Maximise, Minimise, Menu, Skin };
inline constexpr int kTitleButtonCount = 5;

class SkinSurface;
class TitleBarButton;

class SkinWindow : public QObject {
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter& painter, int width, int height)>;

    static constexpr int kTitleBandHeight = 20;
    static constexpr int kButtonWidth = 28;
    static constexpr int kCloseExtraWidth = 11;

    // Dresses `window`. `background` is an encoded picture (bytes that are not one leave a plain
    // background). `layerAlpha` −1 keeps the window opaque; 0 … 255 makes the whole window
    // that translucent.
    // Requires: `window` is a top-level widget that is not yet shown.
    SkinWindow(QWidget* window, const QByteArray& background, int chromeFlags = kDefaultChromeFlags,
               int layerAlpha = -1, bool resizeDisabled = false, bool moveDisabled = false);

    // The skin dressing the window of `widget`; null when it has none.
    static SkinWindow* of(const QWidget* widget);

    QWidget* window() const { return m_window; }
    int chromeFlags() const { return m_flags; }

    void setResizeDisabled(bool disabled) { m_resizeDisabled = disabled; }
    bool resizeDisabled() const { return m_resizeDisabled; }
    void setMoveDisabled(bool disabled) { m_moveDisabled = disabled; }
    bool moveDisabled() const { return m_moveDisabled; }

    // Called after the background picture is drawn, with the window's width and height.
    void setBackgroundPainter(Painter painter);
    void setBackground(const QByteArray& picture);
    // The tooltips of the close, maximise, minimise, menu and skin buttons, in that order;
    // missing texts keep theirs.
    void setTooltipTexts(const QStringList& texts);

    // The button for `button`; null when the chrome flags leave it out.
    QAbstractButton* titleButton(TitleButton button) const;

    // Gives `control` the next number of this skin and reports its clicks when it is a button.
    int addControl(QWidget* control);
    // Puts `control` right above the surface, under every other child: drawn on the surface.
    void placeOnSurface(QWidget* control);

    // The edges that resize a window of `size` from `pos` (none inside).
    static Qt::Edges edgesAt(QPoint pos, QSize size);
    // The window shape: `size` with corners cut round by 5 × 5 ellipses.
    static QRegion roundedShape(QSize size);

signals:
    // A clickable control numbered `id` was clicked.
    void controlClicked(int id);
    // The menu and skin buttons: no dialog shows them, so they only say so.
    void menuRequested();
    void skinRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class SkinSurface;

    void paintSurface(QPainter& painter);
    void layOut();
    void titleButtonClicked(TitleButton button);
    bool mousePress(QMouseEvent* event);
    bool mouseMove(QMouseEvent* event);
    void showEdgeCursor(Qt::Edges edges);
    int buttonsWidth() const;

    QWidget* m_window;
    SkinSurface* m_surface;
    std::array<TitleBarButton*, kTitleButtonCount> m_buttons{};
    int m_flags;
    bool m_resizeDisabled;
    bool m_moveDisabled;
    Painter m_painter;
    QImage m_background;
    QPixmap m_scaledBackground;
    int m_lastControlId = 0;

    // A drag that the window system could not take over is done here.
    enum class Drag { None, Armed, Moving, Resizing };
    Drag m_drag = Drag::None;
    Qt::Edges m_dragEdges;
    QPoint m_pressGlobal;
    QRect m_pressGeometry;
    bool m_edgeCursorShown = false;
};

}  // namespace qw::chrome
