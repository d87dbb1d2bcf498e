/*
 * Fills each repainted area with the colour key, or with transparent pixels; Source mode writes
 * them instead of blending.
 */
#include "app/cover_label.h"

#include <QPaintEvent>
#include <QPainter>

#include "app/see_through.h"

namespace qw {

void CoverLabel::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(event->rect(), m_keyTransparent ? QColor(Qt::transparent) : QColor(kColourKeyRgb));
}

}  // namespace qw
