/*
 * Draws a check box itself: a rounded gradient box, a stroked tick and the text, while QCheckBox
 * keeps the checked state and click handling. Hover is tracked through enter and leave events and
 * lights the box, as a pressed button does. The box registers with its SkinWindow when it has one.
 */
#include "chrome/check_box.h"

#include <QPainter>
#include <QPainterPath>

#include "chrome/chrome_look.h"
#include "chrome/skin_window.h"

namespace qw::chrome {
namespace {

constexpr int kBoxSide = 13;
constexpr int kTextGap = 5;

}  // namespace

CheckBox::CheckBox(QWidget* parent, const QString& text, const QRect& rect, bool checked)
    : QCheckBox(text, parent)
{
    setGeometry(rect);
    setFont(chromeFont());
    setFocusPolicy(Qt::StrongFocus);
    setChecked(checked);
    if (SkinWindow* skin = SkinWindow::of(this))
        m_id = skin->addControl(this);
}

bool CheckBox::hitButton(const QPoint& pos) const
{
    // The whole widget counts as the button, so a click on the text toggles the box too.
    return rect().contains(pos);
}

void CheckBox::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QCheckBox::enterEvent(event);
}

void CheckBox::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QCheckBox::leaveEvent(event);
}

void CheckBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel offset puts the 1-pixel outline on pixel centres so it stays sharp; the box
    // is centred vertically.
    const QRectF box(0.5, (height() - kBoxSide) / 2 + 0.5, kBoxSide - 1, kBoxSide - 1);
    const bool active = isEnabled() && (m_hovered || isDown());
    QLinearGradient fill(0, box.top(), 0, box.bottom());
    fill.setColorAt(0, active ? QColor(222, 241, 252) : QColor(238, 238, 238));
    fill.setColorAt(1, Qt::white);
    p.setPen(QPen(active ? QColor(60, 127, 177) : QColor(112, 112, 112), 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, 2, 2);

    // A partly checked state draws the same tick as a checked one.
    if (checkState() != Qt::Unchecked) {
        QPainterPath tick;
        tick.moveTo(box.left() + 2.5, box.center().y());
        tick.lineTo(box.left() + 5, box.bottom() - 3);
        tick.lineTo(box.right() - 2.5, box.top() + 3);
        p.strokePath(tick, QPen(isEnabled() ? QColor(33, 80, 140) : QColor(150, 150, 150), 2,
                                Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }

    const QRect textRect(kBoxSide + kTextGap, 0, width() - kBoxSide - kTextGap, height());
    p.setFont(font());
    p.setPen(isEnabled() ? QColor(Qt::black) : QColor(160, 160, 160));
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    if (hasFocus()) {
        // The dotted focus frame is drawn without antialiasing and wraps only the space the text
        // takes.
        p.setRenderHint(QPainter::Antialiasing, false);
        const QRect used = p.boundingRect(textRect, Qt::AlignLeft | Qt::AlignVCenter, text());
        p.setPen(QPen(QColor(0, 0, 0, 140), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(used.adjusted(-1, 0, 1, -1));
    }
}

}  // namespace qw::chrome
