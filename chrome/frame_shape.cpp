/*
 * Draws an outline shape on a skinned window's surface. The constructor registers the shape with
 * the window's skin and stacks it just above the surface. place() grows the widget by half the pen
 * width, and paintEvent builds the path offset by that same margin.
 */
#include "chrome/frame_shape.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "chrome/skin_window.h"

namespace qw::chrome {

FrameShape::FrameShape(QWidget* parent, const QRect& rect, Shape shape)
    : QWidget(parent), m_rect(rect), m_shape(shape)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    place();
    if (SkinWindow* skin = SkinWindow::of(this)) {
        m_id = skin->addControl(this);
        skin->placeOnSurface(this);
    } else {
        // Without a skin it is only lowered under its siblings.
        lower();
    }
}

void FrameShape::setOutline(int width, const QColor& colour)
{
    m_outlineWidth = std::max(0, width);
    m_outline = colour;
    place();
    update();
}

void FrameShape::setFill(const QColor& colour)
{
    m_fill = colour;
    update();
}

// Room for half the pen on every side, plus the pixel the right and bottom edges fall in.
void FrameShape::place()
{
    // Example: width 3 gives margin 2, so a rect (10, 10, 100, 50) becomes a widget at (8, 8)
    // sized 105 × 55.
    const int margin = (m_outlineWidth + 1) / 2;
    setGeometry(m_rect.adjusted(-margin, -margin, margin + 1, margin + 1));
}

void FrameShape::paintEvent(QPaintEvent*)
{
    const int margin = (m_outlineWidth + 1) / 2;
    // The extra 0.5 centres the pen on pixel centres, so a one-pixel outline stays sharp under
    // antialiasing.
    const QRectF r(margin + 0.5, margin + 0.5, m_rect.width(), m_rect.height());
    QPainterPath path;
    switch (m_shape) {
    case Shape::Rectangle:
        path.addRect(r);
        break;
    case Shape::RoundedRectangle:
        path.addRoundedRect(r, kCornerRadius, kCornerRadius);
        break;
    case Shape::Ellipse:
        path.addEllipse(r);
        break;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The default fill colour is invalid, so there is no fill. A width of 0 or a transparent
    // outline draws no outline.
    if (m_fill.isValid() && m_fill.alpha() > 0)
        p.fillPath(path, m_fill);
    if (m_outlineWidth > 0 && m_outline.alpha() > 0)
        p.strokePath(path, QPen(m_outline, m_outlineWidth));
}

}  // namespace qw::chrome
