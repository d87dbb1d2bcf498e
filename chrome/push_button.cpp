/*
 * Draws a QPushButton with the skin's faces. Hover, press, release and enable changes call
 * followState, which points the StateFade at the face for the current state. Each fade step
 * repaints, and paintEvent blends the previous face under the next at the fade's alpha, then adds
 * the text and the focus frame. A disabled button skips the fade and uses its own grey face and
 * grey text. The constructor registers the button with its window's skin, if there is one.
 */
#include "chrome/push_button.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

#include "chrome/chrome_look.h"
#include "chrome/skin_window.h"

namespace qw::chrome {
namespace {

// One state's look: the upper and lower gradient colours and the border colour.
struct Face {
    QColor top;
    QColor bottom;
    QColor border;
};

const Face kNormalFace{QColor(250, 250, 250), QColor(221, 221, 221), QColor(112, 112, 112, 200)};
const Face kHoveredFace{QColor(234, 246, 253), QColor(167, 217, 245), QColor(60, 127, 177)};
const Face kPressedFace{QColor(194, 228, 246), QColor(109, 182, 221), QColor(44, 98, 139)};
const Face kDisabledFace{QColor(244, 244, 244), QColor(236, 236, 236), QColor(173, 178, 181)};
const QColor kDisabledText(160, 160, 160);
const QColor kDefaultRing(51, 153, 255);

// Normal, and any value not listed, maps to the normal face.
const Face& faceOf(StateFade::Face face)
{
    switch (face) {
    case StateFade::Face::Hovered:
        return kHoveredFace;
    case StateFade::Face::Pressed:
        return kPressedFace;
    case StateFade::Face::Normal:
        break;
    }
    return kNormalFace;
}

void paintFace(QPainter& p, const QRectF& r, const Face& face, const QColor& border)
{
    // The gradient runs from face.top at the upper edge to face.bottom at the lower edge, under a
    // one-pixel border with corners of radius 3.
    QLinearGradient g(0, r.top(), 0, r.bottom());
    g.setColorAt(0, face.top);
    g.setColorAt(1, face.bottom);
    p.setPen(QPen(border, 1));
    p.setBrush(g);
    p.drawRoundedRect(r, 3, 3);
}

}  // namespace

PushButton::PushButton(QWidget* parent, const QString& text, const QRect& rect)
    : QPushButton(text, parent)
{
    setGeometry(rect);
    setFocusPolicy(Qt::StrongFocus);
    setFont(chromeFont());
    connect(&m_fade, &StateFade::changed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::pressed, this, &PushButton::followState);
    connect(this, &QAbstractButton::released, this, &PushButton::followState);
    if (SkinWindow* skin = SkinWindow::of(this))
        m_id = skin->addControl(this);
}

void PushButton::setTextColour(const QColor& colour)
{
    m_textColour = colour;
    update();
}

void PushButton::setFontSpec(const QString& face, int pixelSize, int style)
{
    // chromeFont turns an empty face into the default face and a non-positive size into 12 px.
    setFont(chromeFont(face, pixelSize, style));
}

bool PushButton::hitButton(const QPoint& pos) const
{
    // The whole rectangle is clickable, including the rounded corners left unpainted.
    return rect().contains(pos);
}

void PushButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    followState();
    QPushButton::enterEvent(event);
}

void PushButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    followState();
    QPushButton::leaveEvent(event);
}

void PushButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        followState();
    QPushButton::changeEvent(event);
}

void PushButton::followState()
{
    if (!isEnabled()) {
        // A disabled button jumps to Normal without a fade, so re-enabling it starts its next fade
        // from Normal.
        m_fade.jumpTo(StateFade::Face::Normal);
        return;
    }
    // Pressed takes precedence over hovered, and hovered over normal.
    m_fade.fadeTo(isDown() ? StateFade::Face::Pressed
                           : m_hovered ? StateFade::Face::Hovered : StateFade::Face::Normal);
}

void PushButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the one-pixel antialiased border on pixel centres inside the
    // widget; a 68 × 25 button strokes from (0.5, 0.5) to (67.5, 24.5).
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (!isEnabled()) {
        paintFace(p, r, kDisabledFace, kDisabledFace.border);
    } else {
        // The default button keeps a blue ring whatever its state.
        auto border = [this](const Face& face) { return isDefault() ? kDefaultRing : face.border; };
        // During a fade the old face is drawn opaque first; at alpha 51 the new face then covers
        // it at 0.2 opacity.
        if (m_fade.alpha() < 255)
            paintFace(p, r, faceOf(m_fade.from()), border(faceOf(m_fade.from())));
        p.setOpacity(m_fade.alpha() / 255.0);
        paintFace(p, r, faceOf(m_fade.to()), border(faceOf(m_fade.to())));
        // Opacity is reset so the text and focus frame are never faded.
        p.setOpacity(1);
    }

    p.setFont(font());
    p.setPen(isEnabled() ? m_textColour : kDisabledText);
    // The text moves one pixel right and down while the button is held.
    const QPoint shift = isDown() ? QPoint(1, 1) : QPoint();
    p.drawText(rect().translated(shift), Qt::AlignCenter | Qt::TextSingleLine, text());

    if (hasFocus()) {
        // The dotted frame is drawn aliased so it lands on whole pixels. It leaves a 3-pixel gap
        // on each side; for 68 × 25 it covers columns 3 … 64 and rows 3 … 21.
        p.setRenderHint(QPainter::Antialiasing, false);
        QPen dots(QColor(0, 0, 0, 160), 1, Qt::DotLine);
        p.setPen(dots);
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(3, 3, -4, -4));
    }
}

}  // namespace qw::chrome
