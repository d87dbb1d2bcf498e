// DressedDialog: a dialog window dressed in the skin, the one place that does it. It is
// frameless, takes the background picture it is given (the open book's front cover), paints
// the standard dialog painter's bands (dialog_painter.h), and shows the icon and a close button
// in its title bar; it is not resizable and moves when its background is dragged. A dialog
// derives from it (or makes one) and adds only its controls and their logic:
//
//   DressedDialog dialog({"请输入密码!", QSize(280, 120), coverBytes});
//   auto* ok = new PushButton(&dialog, "确 定", QRect(280 - 82, 120 - 33, 68, 25));
//   ok->setDefault(true);
//   QObject::connect(ok, &QAbstractButton::clicked, &dialog, &QDialog::accept);
//
// Keys: Enter clicks the default button (or the focused push button), Esc and the close button
// reject the dialog; Tab moves through the controls in the order they were made.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QSize>
#include <QString>

#include "chrome/skin_window.h"

namespace qw::chrome {

struct Dress {
    QString title;
    QSize size;
    // An encoded picture; bytes that are not one leave a plain background.
    QByteArray background;
    int chromeFlags = kDialogChromeFlags;
    bool resizable = false;
    bool movable = true;
};

class DressedDialog : public QDialog {
    Q_OBJECT
public:
    explicit DressedDialog(const Dress& dress, QWidget* parent = nullptr);

    SkinWindow& skin() const { return *m_skin; }

private:
    SkinWindow* m_skin;
};

}  // namespace qw::chrome
