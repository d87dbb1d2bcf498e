/*
 * Builds the "关于!" window on the dressed dialog frame: the book's cover scaled into a picture box
 * on the left, the program's name, home page and mail lines in a text label, a link to the home
 * page along the bottom, and an OK button that accepts the dialog. The same cover bytes go to the
 * frame and to the picture box. A cover that does not decode leaves a dark grey box instead.
 */
#include "app/about_dialog.h"

#include <QLabel>
#include <QPainter>

#include "app/app_texts.h"
#include "chrome/chrome_look.h"
#include "chrome/link_label.h"
#include "chrome/push_button.h"
#include "chrome/text_label.h"

namespace qw {

namespace {

// Fixed client size handed to the frame; the link and the OK button are placed from its bottom and
// right edges, so changing these moves them too.
constexpr int kWidth = 330;
constexpr int kHeight = 169;

// The product picture: the open book's cover in small, since the program carries no picture
// of its own for it.
QPixmap productPicture(const QByteArray& cover, QSize size)
{
    QImage picture = chrome::decodePicture(cover);
    // A null picture from the decoder would scale to nothing, so a dark fill of the requested size
    // keeps the box visible.
    if (picture.isNull()) {
        picture = QImage(size, QImage::Format_ARGB32_Premultiplied);
        picture.fill(QColor(38, 38, 38));
    }
    // IgnoreAspectRatio stretches the cover to exactly the box's 66x88, whatever the cover's own
    // proportions.
    return QPixmap::fromImage(picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

}  // namespace

AboutDialog::AboutDialog(const QByteArray& cover, QWidget* parent)
    : DressedDialog({QString::fromUtf8(texts::kAboutTitle), QSize(kWidth, kHeight), cover}, parent)
{
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("图片框_封面"));
    picture->setGeometry(13, 33, 66, 88);
    // The pixmap is sized from the label's geometry set on the line above, so the geometry must be
    // set first.
    picture->setPixmap(productPicture(cover, picture->size()));
    const QString about = QString::fromUtf8(texts::kAboutName) + QString::fromUtf8(texts::kProgramTitle) +
                          QStringLiteral("\n\n") + QString::fromUtf8(texts::kAboutHome) +
                          QString::fromUtf8(texts::kHomeAddress) + QStringLiteral("\n\n") +
                          QString::fromUtf8(texts::kAboutMail) + QString::fromUtf8(texts::kMailAddress);
    // Taller than the window it imitates: the three lines and their blank lines need 84 px here.
    new chrome::TextLabel(this, about, QRect(96, 40, 204, 84));
    // The home address is both part of the shown text and the link's target.
    auto* link = new chrome::LinkLabel(this, QString::fromUtf8(texts::kDownloadLink) + QString::fromUtf8(texts::kHomeAddress),
                                       QRect(10, kHeight - 28, 188, 20), QString::fromUtf8(texts::kHomeAddress));
    link->setColours(chrome::colourFromArgb(0xB40000FF), chrome::colourFromArgb(0xC8800000),
                     chrome::colourFromArgb(0xB40000FF));
    auto* ok = new chrome::PushButton(this, QString::fromUtf8(texts::kOk), QRect(kWidth - 82, kHeight - 33, 68, 25));
    ok->setDefault(true);
    connect(ok, &QAbstractButton::clicked, this, &QDialog::accept);
}

}  // namespace qw
