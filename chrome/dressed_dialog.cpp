/*
 * Builds a skinned dialog: it sets the title and the size (fixed unless resizable), then attaches
 * a SkinWindow with layer alpha -1, which leaves the opacity alone, and the standard band painter.
 */
#include "chrome/dressed_dialog.h"

#include "chrome/dialog_painter.h"

namespace qw::chrome {

DressedDialog::DressedDialog(const Dress& dress, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(dress.title);
    if (dress.resizable)
        resize(dress.size);
    else
        setFixedSize(dress.size);
    m_skin = new SkinWindow(this, dress.background, dress.chromeFlags, -1, !dress.resizable,
                            !dress.movable);
    m_skin->setBackgroundPainter(&paintStandardDialog);
}

}  // namespace qw::chrome
