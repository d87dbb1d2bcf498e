/*
 * Builds a label that paints its own text in its stored colour and text flags instead of through
 * QLabel's drawing, lets mouse events pass to the widget under it, and registers with its window's
 * skin when there is one.
 */
#include "chrome/text_label.h"

#include <QPainter>

#include "chrome/chrome_look.h"
#include "chrome/skin_window.h"

namespace qw::chrome {

TextLabel::TextLabel(QWidget* parent, const QString& text, const QRect& rect, const QColor& colour)
    : QLabel(parent), m_colour(colour)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setGeometry(rect);
    setFont(chromeFont());
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without a skin the id stays 0.
    if (SkinWindow* skin = SkinWindow::of(this))
        m_id = skin->addControl(this);
}

void TextLabel::setTextColour(const QColor& colour)
{
    m_colour = colour;
    update();
}

void TextLabel::setTextFlags(int flags)
{
    m_flags = flags;
    update();
}

void TextLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    p.setPen(m_colour);
    p.drawText(rect(), m_flags, text());
}

}  // namespace qw::chrome
