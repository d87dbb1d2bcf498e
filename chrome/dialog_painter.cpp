/*
 * Paints the translucent white bands of a skinned dialog over its background. standardDialogBands
 * gives the three bands for a window size, and paintStandardDialog paints them top to bottom.
 */
#include "chrome/dialog_painter.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace qw::chrome {

void paintWhiteBand(QPainter& painter, const WhiteBand& band)
{
    const QRect& r = band.rect;
    if (r.width() <= 0 || r.height() <= 0)
        return;
    // Alphas are clamped to 0 … 255. The extra row above the rectangle lies outside the gradient
    // and takes its mirrored value.
    QLinearGradient gradient(0, r.top(), 0, r.top() + r.height());
    gradient.setSpread(QGradient::ReflectSpread);
    gradient.setColorAt(0, QColor(255, 255, 255, std::clamp(band.alphaTop, 0, 255)));
    gradient.setColorAt(1, QColor(255, 255, 255, std::clamp(band.alphaBottom, 0, 255)));
    painter.fillRect(QRect(r.x() - 1, r.y() - 1, r.width() + 1, r.height() + 1), gradient);
}

std::array<WhiteBand, 3> standardDialogBands(int width, int height)
{
    return {{
        {QRect(0, 0, width, 32), 0, 200},
        {QRect(0, 33, width, height - 74), 210, 210},
        {QRect(0, height - 40, width, 40), 150, 100},
    }};
}

void paintStandardDialog(QPainter& painter, int width, int height)
{
    for (const WhiteBand& band : standardDialogBands(width, height))
        paintWhiteBand(painter, band);
}

}  // namespace qw::chrome
