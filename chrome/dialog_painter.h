// Background painters for skinned windows: translucent white bands with vertical alpha
// gradients over the background picture.
//
// The standard dialog painter (W × H window):
//   1. (0, 0, W, 32)       alpha 0 at the top to 200 at the bottom
//   2. (0, 33, W, H − 74)  alpha 210
//   3. (0, H − 40, W, 40)  alpha 150 to 100
// Each band is filled from one pixel left of and above its rectangle, one pixel wider and one
// higher, with the gradient mirrored beyond the rectangle; so band 1 covers rows 0 … 31, band 2
// rows 32 … H − 42 and band 3 rows H − 41 … H − 1, without a gap.
#pragma once

#include <QRect>

#include <array>

class QPainter;

namespace qw::chrome {

struct WhiteBand {
    QRect rect;
    int alphaTop = 0;
    int alphaBottom = 0;
};

// Paints `band` as described above; a band without height or width paints nothing.
void paintWhiteBand(QPainter& painter, const WhiteBand& band);

std::array<WhiteBand, 3> standardDialogBands(int width, int height);

// The standard dialog painter, in the shape SkinWindow::setBackgroundPainter takes.
void paintStandardDialog(QPainter& painter, int width, int height);

}  // namespace qw::chrome
