/*
 * Paints a button from three pictures and fades between them. Hover, press, release and enable
 * changes all go through followState, which points the StateFade at the face for the current
 * state. The fade's changed signal repaints, and paintEvent draws the old picture under the new
 * one at the fade's alpha. The constructor registers the button with its window's skin, if the
 * window has one, to get a control id.
 */
#include "chrome/image_button.h"

#include <QEvent>
#include <QPainter>

#include "chrome/skin_window.h"

namespace qw::chrome {

ImageButton::ImageButton(QWidget* parent, const QRect& rect, const QImage& normal,
                         const QImage& hovered, const QImage& pressed)
    : QAbstractButton(parent)
{
    setGeometry(rect);
    setFocusPolicy(Qt::StrongFocus);
    setPictures(normal, hovered, pressed);
    connect(&m_fade, &StateFade::changed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::pressed, this, &ImageButton::followState);
    connect(this, &QAbstractButton::released, this, &ImageButton::followState);
    if (SkinWindow* skin = SkinWindow::of(this))
        m_id = skin->addControl(this);
}

void ImageButton::setPictures(const QImage& normal, const QImage& hovered, const QImage& pressed)
{
    m_normal = normal;
    // Null hovered or pressed pictures reuse the normal one, so pictureOf returns a null image
    // only when the normal picture is null.
    m_hovered = hovered.isNull() ? normal : hovered;
    m_pressed = pressed.isNull() ? normal : pressed;
    update();
}

const QImage& ImageButton::pictureOf(StateFade::Face face) const
{
    switch (face) {
    case StateFade::Face::Hovered:
        return m_hovered;
    case StateFade::Face::Pressed:
        return m_pressed;
    case StateFade::Face::Normal:
        break;
    }
    return m_normal;
}

bool ImageButton::hitButton(const QPoint& pos) const
{
    // The whole rectangle counts as the button, including any transparent pixels of the pictures.
    return rect().contains(pos);
}

void ImageButton::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    followState();
    QAbstractButton::enterEvent(event);
}

void ImageButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    followState();
    QAbstractButton::leaveEvent(event);
}

void ImageButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        followState();
    QAbstractButton::changeEvent(event);
}

void ImageButton::followState()
{
    // A disabled button jumps to Normal without fading; paintEvent dims it to half opacity
    // instead.
    if (!isEnabled()) {
        m_fade.jumpTo(StateFade::Face::Normal);
        return;
    }
    // Pressed takes precedence over hovered, and hovered over normal.
    m_fade.fadeTo(isDown() ? StateFade::Face::Pressed
                           : m_hovering ? StateFade::Face::Hovered : StateFade::Face::Normal);
}

void ImageButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!isEnabled())
        p.setOpacity(0.5);
    const qreal base = p.opacity();
    // While a fade runs, the previous picture is drawn underneath at the base opacity. For
    // example, alpha 102 on an enabled button draws the new picture at 0.4 over the old.
    if (m_fade.alpha() < 255) {
        const QImage& from = pictureOf(m_fade.from());
        if (!from.isNull())
            p.drawImage(rect(), from);
    }
    const QImage& to = pictureOf(m_fade.to());
    if (!to.isNull()) {
        p.setOpacity(base * m_fade.alpha() / 255.0);
        p.drawImage(rect(), to);
    }
    if (hasFocus()) {
        // The focus frame ignores both the disabled dimming and the fade.
        p.setOpacity(1);
        p.setPen(QPen(QColor(0, 0, 0, 140), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

}  // namespace qw::chrome
