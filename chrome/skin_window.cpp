/*
 * Gives a frameless Qt window its skin. A SkinSurface child, kept under all other children, paints
 * the scaled background, an optional band painter, the icon and a glowing title. TitleBarButtons
 * at the right end of the title band close, maximise or minimise the window, or emit the menu and
 * skin requests. SkinWindow is a QObject child of the window that filters the window's events:
 * resize and show re-run layOut, and left presses that reach the window start a system or a manual
 * move or resize. Controls register through addControl to get the id that controlClicked reports.
 */
#include "chrome/skin_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <QWindow>

#include "chrome/chrome_look.h"
#include "chrome/state_fade.h"

namespace qw::chrome {
namespace {

constexpr int kIconLeft = 6;
constexpr int kIconTop = 6;
constexpr int kIconSide = 16;
// With the icon, the title starts after a 6-pixel margin, the 16-pixel icon and a 4-pixel gap: 6 +
// 16 + 4 = 26.
constexpr int kTitleLeftWithIcon = 26;
constexpr int kTitleLeftWithoutIcon = 6;
constexpr int kTitleTop = 6;
constexpr int kTitleHeight = 17;
// The fill used where no background picture covers the window.
const QColor kPlainBackground(240, 240, 240);

// Ties each title button to the chrome flag that enables it, its object name and its default
// tooltip.
struct ButtonKind {
    TitleButton button;
    int flag;
    const char* objectName;
    const char* tooltip;
};

// In their order from the right end of the title bar.
constexpr ButtonKind kButtonKinds[kTitleButtonCount] = {
    {TitleButton::Close, kCloseButton, "closeButton", "退出"},
    {TitleButton::Maximise, kMaximiseButton, "maximiseButton", "最大化"},
    {TitleButton::Minimise, kMinimiseButton, "minimiseButton", "最小化"},
    {TitleButton::Menu, kMenuButton, "menuButton", "菜单"},
    {TitleButton::Skin, kSkinButton, "skinButton", "皮肤"},
};

// Only the close button is wider, by kCloseExtraWidth.
int buttonWidth(TitleButton button)
{
    return SkinWindow::kButtonWidth + (button == TitleButton::Close ? SkinWindow::kCloseExtraWidth : 0);
}

// Text as a path: a wide faint halo, a one-pixel outline of the glow colour, then the fill,
// so a title stays readable over any cover.
void paintGlowingText(QPainter& p, const QRect& rect, const QString& title)
{
    const QFont font = chromeFont(QString(), 12, kBold);
    const QFontMetrics metrics(font);
    // The title is elided to fit the width; if nothing is left, nothing is drawn.
    const QString text = metrics.elidedText(title, Qt::ElideRight, rect.width());
    if (text.isEmpty())
        return;
    // Centres the ascent-to-descent span in the rectangle. For top 6, height 17, ascent 12 and
    // descent 3, the baseline is 6 + (17 + 12 − 3) / 2 = 19.
    const int baseline = rect.top() + (rect.height() + metrics.ascent() - metrics.descent()) / 2;
    QPainterPath path;
    path.addText(rect.left(), baseline, font, text);

    p.save();
    // The clip reaches 3 px past the rectangle, enough for half of the 5-px halo, so the glow is
    // not cut off at the text's edge.
    p.setClipRect(rect.adjusted(-3, -3, 3, 3));
    p.setRenderHint(QPainter::Antialiasing);
    // Strokes go from widest and faintest to narrowest; the fill comes last, so the letters stay
    // solid black over their halo.
    p.strokePath(path, QPen(QColor(255, 255, 255, 50), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.strokePath(path, QPen(QColor(255, 255, 255, 90), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.strokePath(path, QPen(QColor(255, 255, 255, 150), 1));
    p.fillPath(path, Qt::black);
    p.restore();
}

}  // namespace

// Draws the whole window under its children; it takes no mouse input, so presses that miss
// every control reach the window, where the skin sees them.
class SkinSurface : public QWidget {
public:
    // The parent is the window itself, since SkinWindow is not a widget. WA_OpaquePaintEvent holds
    // because paintSurface covers every pixel, with either the fill or a pixmap of the window's
    // size.
    explicit SkinSurface(SkinWindow* skin) : QWidget(skin->window()), m_skin(skin)
    {
        setObjectName(QStringLiteral("skinSurface"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        m_skin->paintSurface(p);
    }

private:
    SkinWindow* m_skin;
};

// A title-bar button: no tab stop (Esc closes a dialog), a tooltip, a fading hover face.
class TitleBarButton : public QAbstractButton {
public:
    TitleBarButton(QWidget* window, TitleButton kind, const char* objectName, const QString& tooltip)
        : QAbstractButton(window), m_kind(kind)
    {
        setObjectName(QString::fromLatin1(objectName));
        setFocusPolicy(Qt::NoFocus);
        setTooltip(tooltip);
        connect(&m_fade, &StateFade::changed, this, qOverload<>(&QWidget::update));
        connect(this, &QAbstractButton::pressed, this, &TitleBarButton::followState);
        connect(this, &QAbstractButton::released, this, &TitleBarButton::followState);
    }

    // The accessible name follows the tooltip, because the button shows only a glyph.
    void setTooltip(const QString& text)
    {
        setToolTip(text);
        setAccessibleName(text);
    }

protected:
    void enterEvent(QEnterEvent* event) override
    {
        m_hovered = true;
        followState();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        m_hovered = false;
        followState();
        QAbstractButton::leaveEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The same blend as the push button: the old face at full opacity, then the new face at
        // the fade's alpha.
        if (m_fade.alpha() < 255)
            paintFace(p, m_fade.from());
        p.setOpacity(m_fade.alpha() / 255.0);
        paintFace(p, m_fade.to());
        p.setOpacity(1);
        paintGlyph(p);
    }

private:
    void followState()
    {
        m_fade.fadeTo(isDown() ? StateFade::Face::Pressed
                               : m_hovered ? StateFade::Face::Hovered : StateFade::Face::Normal);
    }

    void paintFace(QPainter& p, StateFade::Face face)
    {
        // The normal face draws nothing, so the title band shows through until hover or press.
        if (face == StateFade::Face::Normal)
            return;
        const bool pressed = face == StateFade::Face::Pressed;
        QLinearGradient g(0, 0, 0, height());
        // The close button gets a red face; the others get a translucent white-to-blue face.
        // Pressed is darker or more opaque than hovered.
        if (m_kind == TitleButton::Close) {
            g.setColorAt(0, pressed ? QColor(170, 30, 30) : QColor(232, 90, 80));
            g.setColorAt(1, pressed ? QColor(130, 10, 10) : QColor(200, 30, 30));
        } else {
            g.setColorAt(0, QColor(255, 255, 255, pressed ? 230 : 180));
            g.setColorAt(1, QColor(200, 220, 240, pressed ? 230 : 160));
        }
        p.setPen(QPen(QColor(0, 0, 0, 70), 1));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 0.5, -1.5, -1.5), 3, 3);
    }

    // The glyph in a 10 × 10 box at the centre, over a white halo.
    void paintGlyph(QPainter& p)
    {
        const QPointF c = QRectF(rect()).center();
        const QRectF box(c.x() - 5, c.y() - 5, 10, 10);
        QPainterPath path;
        switch (m_kind) {
        case TitleButton::Close:
            path.moveTo(box.topLeft());
            path.lineTo(box.bottomRight());
            path.moveTo(box.topRight());
            path.lineTo(box.bottomLeft());
            break;
        case TitleButton::Maximise:
            // The maximised state is read at paint time, which is why eventFilter repaints the
            // buttons on WindowStateChange.
            if (window()->isMaximized()) {
                path.addRect(box.adjusted(0, 3, -3, 0));
                path.moveTo(box.left() + 3, box.top() + 3);
                path.lineTo(box.left() + 3, box.top());
                path.lineTo(box.right(), box.top());
                path.lineTo(box.right(), box.bottom() - 3);
                path.lineTo(box.right() - 3, box.bottom() - 3);
            } else {
                path.addRect(box.adjusted(0, 1, 0, -1));
            }
            break;
        case TitleButton::Minimise:
            path.moveTo(box.left(), box.bottom() - 1);
            path.lineTo(box.right(), box.bottom() - 1);
            break;
        case TitleButton::Menu:
            path.moveTo(box.left(), box.top() + 3);
            path.lineTo(box.right(), box.top() + 3);
            path.lineTo(c.x(), box.bottom() - 1);
            path.closeSubpath();
            break;
        case TitleButton::Skin:
            path.addEllipse(box);
            path.moveTo(box.center());
            path.lineTo(box.right(), box.center().y());
            break;
        }
        // On a hovered or pressed close button the glyph turns white and its halo vanishes against
        // the red face.
        const bool light = m_kind == TitleButton::Close && (isDown() || m_hovered);
        p.strokePath(path, QPen(QColor(255, 255, 255, light ? 0 : 140), 3.5, Qt::SolidLine,
                                Qt::RoundCap, Qt::RoundJoin));
        p.strokePath(path, QPen(light ? Qt::white : QColor(40, 40, 40), 1.5, Qt::SolidLine,
                                Qt::RoundCap, Qt::RoundJoin));
    }

    TitleButton m_kind;
    StateFade m_fade;
    bool m_hovered = false;
};

SkinWindow::SkinWindow(QWidget* window, const QByteArray& background, int chromeFlags,
                       int layerAlpha, bool resizeDisabled, bool moveDisabled)
    : QObject(window),
      m_window(window),
      m_flags(chromeFlags),
      m_resizeDisabled(resizeDisabled),
      m_moveDisabled(moveDisabled),
      m_background(decodePicture(background))
{
    // The frameless flag is set before anything is laid out or shown.
    m_window->setWindowFlag(Qt::FramelessWindowHint, true);
    // Values outside 0 … 255, such as -1, leave the window's opacity unchanged.
    if (layerAlpha >= 0 && layerAlpha <= 255)
        m_window->setWindowOpacity(layerAlpha / 255.0);
    // Hover over an edge shows the sizing cursor.
    m_window->setMouseTracking(true);

    m_surface = new SkinSurface(this);
    // The surface is made and lowered first, so title buttons and later controls stack above it.
    m_surface->lower();
    for (int i = 0; i < kTitleButtonCount; ++i) {
        const ButtonKind& kind = kButtonKinds[i];
        // No button is made for a kind whose flag is clear; later loops over m_buttons skip null
        // entries.
        if ((m_flags & kind.flag) == 0)
            continue;
        auto* button = new TitleBarButton(m_window, kind.button, kind.objectName,
                                          QString::fromUtf8(kind.tooltip));
        connect(button, &QAbstractButton::clicked, this,
                [this, b = kind.button] { titleButtonClicked(b); });
        m_buttons[static_cast<size_t>(i)] = button;
    }
    m_window->installEventFilter(this);
    // layOut runs at once, so the surface, buttons and mask fit the current size before any Resize
    // or Show event arrives.
    layOut();
}

SkinWindow* SkinWindow::of(const QWidget* widget)
{
    if (widget == nullptr)
        return nullptr;
    // Finds a SkinWindow that is a direct child of the widget's top-level window; null for a null
    // widget or a window without one. A control made before the SkinWindow therefore gets no id.
    return widget->window()->findChild<SkinWindow*>(QString(), Qt::FindDirectChildrenOnly);
}

void SkinWindow::setBackgroundPainter(Painter painter)
{
    m_painter = std::move(painter);
    m_surface->update();
}

void SkinWindow::setBackground(const QByteArray& picture)
{
    m_background = decodePicture(picture);
    // The stale pixmap is dropped because layOut rescales only when the size differs; without
    // this, a new picture of the same size would never be shown.
    m_scaledBackground = QPixmap();
    layOut();
    m_surface->update();
}

void SkinWindow::setTooltipTexts(const QStringList& texts)
{
    // Texts go by kButtonKinds order (close, maximise, minimise, menu, skin). Texts for buttons
    // that were not made, and any extra texts, are ignored.
    for (int i = 0; i < kTitleButtonCount && i < texts.size(); ++i) {
        if (TitleBarButton* button = m_buttons[static_cast<size_t>(i)])
            button->setTooltip(texts[i]);
    }
}

QAbstractButton* SkinWindow::titleButton(TitleButton button) const
{
    // The enum value is used directly as the index into m_buttons, which is filled in kButtonKinds
    // order; a button that was not made gives null.
    return m_buttons[static_cast<size_t>(button)];
}

int SkinWindow::addControl(QWidget* control)
{
    // The pre-increment gives each call a new, larger id. Only buttons have their clicks forwarded
    // as controlClicked; other controls just get the number.
    const int id = ++m_lastControlId;
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        connect(button, &QAbstractButton::clicked, this, [this, id] { emit controlClicked(id); });
    return id;
}

void SkinWindow::placeOnSurface(QWidget* control)
{
    // The control goes to the bottom, then the surface goes below it. The order becomes surface,
    // this control, then the other children.
    control->lower();
    m_surface->lower();
}

Qt::Edges SkinWindow::edgesAt(QPoint pos, QSize size)
{
    Qt::Edges edges;
    // Left is x ≤ 4, right x ≥ width − 8, top y ≤ 2, bottom y ≥ height − 8. Left and top win over
    // right and bottom on a tiny window. In a 280 × 120 window, (278, 115) gives right and bottom.
    if (pos.x() <= 4)
        edges |= Qt::LeftEdge;
    else if (pos.x() >= size.width() - 8)
        edges |= Qt::RightEdge;
    if (pos.y() <= 2)
        edges |= Qt::TopEdge;
    else if (pos.y() >= size.height() - 8)
        edges |= Qt::BottomEdge;
    return edges;
}

QRegion SkinWindow::roundedShape(QSize size)
{
    const int w = size.width();
    const int h = size.height();
    // Windows smaller than 5 px either way get a plain rectangle; negative sizes become 0.
    if (w < 5 || h < 5)
        return QRegion(0, 0, std::max(w, 0), std::max(h, 0));
    // Cuts the corners: rows 0 and h − 1 lose two pixels at each end, rows 1 and h − 2 one. For w
    // = 280, row 0 covers x 2 … 277.
    QRegion shape(0, 2, w, h - 4);
    shape += QRect(1, 1, w - 2, 1);
    shape += QRect(1, h - 2, w - 2, 1);
    shape += QRect(2, 0, w - 4, 1);
    shape += QRect(2, h - 1, w - 4, 1);
    return shape;
}

int SkinWindow::buttonsWidth() const
{
    int width = 0;
    for (int i = 0; i < kTitleButtonCount; ++i) {
        // Only buttons that were made count toward the width the title must leave free.
        if (m_buttons[static_cast<size_t>(i)] != nullptr)
            width += buttonWidth(kButtonKinds[i].button);
    }
    return width;
}

void SkinWindow::layOut()
{
    const QSize size = m_window->size();
    m_surface->setGeometry(QRect(QPoint(0, 0), size));
    int right = size.width();
    // Buttons are placed right to left in kButtonKinds order, each kTitleBandHeight tall, so the
    // close button, when present, ends at the right edge.
    for (int i = 0; i < kTitleButtonCount; ++i) {
        TitleBarButton* button = m_buttons[static_cast<size_t>(i)];
        if (button == nullptr)
            continue;
        const int width = buttonWidth(kButtonKinds[i].button);
        right -= width;
        button->setGeometry(right, 0, width, kTitleBandHeight);
    }
    // The mask is rebuilt at each layout because the rounded shape depends on the size.
    m_window->setMask(roundedShape(size));

    // Scaled once per size, not at every paint.
    if (m_background.isNull() || size.isEmpty())
        m_scaledBackground = QPixmap();
    else if (m_scaledBackground.size() != size)
        m_scaledBackground = QPixmap::fromImage(
            m_background.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void SkinWindow::paintSurface(QPainter& p)
{
    const int w = m_window->width();
    const int h = m_window->height();
    // The plain fill covers the window when there is no pixmap or the pixmap no longer matches the
    // size, so every pixel is painted.
    if (m_scaledBackground.isNull() || m_scaledBackground.size() != m_window->size())
        p.fillRect(0, 0, w, h, kPlainBackground);
    // A pixmap of another size is still drawn from the top-left over the fill.
    if (!m_scaledBackground.isNull())
        p.drawPixmap(0, 0, m_scaledBackground);
    if (m_painter) {
        // save and restore keep the band painter's pen, brush or opacity from reaching the icon
        // and the title.
        p.save();
        m_painter(p, w, h);
        p.restore();
    }
    const bool icon = (m_flags & kShowIcon) != 0;
    if (icon) {
        const QIcon windowIcon = m_window->windowIcon();
        if (!windowIcon.isNull())
            windowIcon.paint(&p, QRect(kIconLeft, kIconTop, kIconSide, kIconSide));
    }
    const int left = icon ? kTitleLeftWithIcon : kTitleLeftWithoutIcon;
    const QRect titleRect(left, kTitleTop, w - buttonsWidth() - left, kTitleHeight);
    // When the buttons fill the bar, the title's width is zero or less and no title is drawn.
    if (titleRect.width() > 0)
        paintGlowingText(p, titleRect, m_window->windowTitle());
}

void SkinWindow::titleButtonClicked(TitleButton button)
{
    switch (button) {
    case TitleButton::Close:
        // For a QDialog, close() ends in reject, which is how the close button rejects a dialog.
        m_window->close();
        break;
    case TitleButton::Maximise:
        if (m_window->isMaximized())
            m_window->showNormal();
        else
            m_window->showMaximized();
        break;
    case TitleButton::Minimise:
        m_window->showMinimized();
        break;
    case TitleButton::Menu:
        emit menuRequested();
        break;
    case TitleButton::Skin:
        emit skinRequested();
        break;
    }
}

bool SkinWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Only the window's own events are handled; anything else passes through untouched.
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Show:
        layOut();
        break;
    case QEvent::WindowTitleChange:
    case QEvent::WindowIconChange:
        m_surface->update();
        break;
    case QEvent::WindowStateChange:
        // Repaints the buttons so the maximise glyph follows the new window state.
        for (TitleBarButton* button : m_buttons) {
            if (button != nullptr)
                button->update();
        }
        break;
    case QEvent::MouseButtonPress:
        // The press and move handlers return true to consume the event, or false to let it through
        // to the window.
        return mousePress(static_cast<QMouseEvent*>(event));
    case QEvent::MouseMove:
        return mouseMove(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
        // A release is consumed only when it ends a press the skin took; otherwise it passes on.
        if (m_drag != Drag::None && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_drag = Drag::None;
            return true;
        }
        break;
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A left double-click in the title band toggles maximise, but only on a window with a
        // maximise button.
        if (mouse->button() == Qt::LeftButton && mouse->position().y() < kTitleBandHeight &&
            (m_flags & kMaximiseButton) != 0) {
            titleButtonClicked(TitleButton::Maximise);
            return true;
        }
        break;
    }
    case QEvent::Leave:
        // Leaving the window drops any sizing cursor.
        showEdgeCursor({});
        break;
    default:
        break;
    }
    return false;
}

bool SkinWindow::mousePress(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    // When resizing is disabled or the window is maximised there are no edges, so the press falls
    // through to moving.
    const Qt::Edges edges = m_resizeDisabled || m_window->isMaximized()
        ? Qt::Edges() : edgesAt(event->position().toPoint(), m_window->size());
    m_pressGlobal = event->globalPosition().toPoint();
    // The press point and the starting geometry anchor every later move or resize, so each step
    // uses the total delta and does not drift.
    m_pressGeometry = m_window->geometry();
    if (edges) {
        QWindow* handle = m_window->windowHandle();
        // The platform's own resize is tried first. With no native handle, or if it refuses,
        // mouseMove resizes by hand from the stored edges.
        if (handle != nullptr && handle->startSystemResize(edges)) {
            m_drag = Drag::None;
        } else {
            m_drag = Drag::Resizing;
            m_dragEdges = edges;
        }
        return true;
    }
    // With moving disabled the press is not consumed and goes on to the window.
    if (m_moveDisabled)
        return false;
    // The move starts with the first motion, so a double-click on the title band still arrives.
    m_drag = Drag::Armed;
    return true;
}

bool SkinWindow::mouseMove(QMouseEvent* event)
{
    // Motion without the left button only updates the sizing cursor.
    if ((event->buttons() & Qt::LeftButton) == 0) {
        const bool resizable = !m_resizeDisabled && !m_window->isMaximized();
        showEdgeCursor(resizable ? edgesAt(event->position().toPoint(), m_window->size()) : Qt::Edges());
        return false;
    }
    const QPoint delta = event->globalPosition().toPoint() - m_pressGlobal;
    switch (m_drag) {
    case Drag::None:
        return false;
    case Drag::Armed: {
        // Motion below the start-drag distance keeps the move armed and is still consumed.
        if (delta.manhattanLength() < QApplication::startDragDistance())
            return true;
        QWindow* handle = m_window->windowHandle();
        // A system move takes over the drag, so the skin stops tracking it; otherwise it moves the
        // window itself from here on.
        if (handle != nullptr && handle->startSystemMove()) {
            m_drag = Drag::None;
            return true;
        }
        m_drag = Drag::Moving;
        [[fallthrough]];
    }
    case Drag::Moving:
        // The new position is the original top-left plus the total delta.
        m_window->move(m_pressGeometry.topLeft() + delta);
        return true;
    case Drag::Resizing: {
        QRect g = m_pressGeometry;
        if (m_dragEdges & Qt::LeftEdge)
            g.setLeft(g.left() + delta.x());
        if (m_dragEdges & Qt::RightEdge)
            g.setRight(g.right() + delta.x());
        if (m_dragEdges & Qt::TopEdge)
            g.setTop(g.top() + delta.y());
        if (m_dragEdges & Qt::BottomEdge)
            g.setBottom(g.bottom() + delta.y());
        // After moving the dragged edges, the size is clamped to the window's limits while the
        // opposite edge stays fixed. Example: left 100, right 379 (width 280) dragged +250 gives
        // width 30; with a 200 minimum, left becomes 379 − 200 + 1 = 180.
        const QSize size = g.size().expandedTo(m_window->minimumSize()).boundedTo(m_window->maximumSize());
        if (m_dragEdges & Qt::LeftEdge)
            g.setLeft(g.right() - size.width() + 1);
        else
            g.setWidth(size.width());
        if (m_dragEdges & Qt::TopEdge)
            g.setTop(g.bottom() - size.height() + 1);
        else
            g.setHeight(size.height());
        m_window->setGeometry(g);
        return true;
    }
    }
    return false;
}

void SkinWindow::showEdgeCursor(Qt::Edges edges)
{
    if (!edges) {
        // The cursor is unset only if the skin set one, so plain hovering does not clear a cursor
        // set elsewhere.
        if (m_edgeCursorShown)
            m_window->unsetCursor();
        m_edgeCursorShown = false;
        return;
    }
    // A top or bottom edge alone keeps the vertical cursor.
    Qt::CursorShape shape = Qt::SizeVerCursor;
    const bool horizontal = (edges & (Qt::LeftEdge | Qt::RightEdge)) != 0;
    const bool vertical = (edges & (Qt::TopEdge | Qt::BottomEdge)) != 0;
    if (horizontal && vertical) {
        // Top-left and bottom-right take the falling diagonal; top-right and bottom-left take the
        // rising one.
        const bool falling = edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
        shape = falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    } else if (horizontal) {
        shape = Qt::SizeHorCursor;
    }
    m_window->setCursor(shape);
    m_edgeCursorShown = true;
}

}  // namespace qw::chrome
