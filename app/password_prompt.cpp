/*
 * Builds a small password dialog on a cover-dressed frame: a rounded, half-transparent frame
 * behind a borderless, transparent line edit that shows '*' for each character, a status label and
 * a default OK button. submit passes the typed text to the caller's try function. On success the
 * dialog is accepted; on failure the caller's failure counter goes up and is shown with the
 * wrong-password text. makePasswordBox is also available for other dialogs.
 */
#include "app/password_prompt.h"

#include <QProxyStyle>

#include "app/app_texts.h"
#include "chrome/chrome_look.h"
#include "chrome/frame_shape.h"
#include "chrome/push_button.h"

namespace qw {

namespace {

constexpr int kWidth = 280;
constexpr int kHeight = 120;

// Password boxes show every typed character as '*'.
class StarEchoStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

}  // namespace

QLineEdit* makePasswordBox(QWidget* parent, const QRect& rect)
{
    // The frame extends 5 px left, 3 px right and 2 px above and below the edit rect. It is
    // created before the edit, so the edit is stacked above it.
    auto* frame = new chrome::FrameShape(parent, rect.adjusted(-5, -2, 3, 2), chrome::Shape::RoundedRectangle);
    frame->setOutline(1, chrome::colourFromArgb(0x3A800000));
    frame->setFill(chrome::colourFromArgb(0xE4FFFFFF));
    auto* box = new QLineEdit(parent);
    auto* style = new StarEchoStyle;
    // setStyle does not take ownership, so parenting the style to the box makes it deleted along
    // with the box.
    style->setParent(box);
    box->setStyle(style);
    box->setEchoMode(QLineEdit::Password);
    box->setFrame(false);
    box->setAttribute(Qt::WA_TranslucentBackground);
    box->setStyleSheet(QStringLiteral("background: transparent;"));
    box->setGeometry(rect);
    return box;
}

// m_failures refers to the caller's counter, which must outlive the prompt and keeps its count
// across prompts.
PasswordPrompt::PasswordPrompt(const QByteArray& cover, Try tryPassword, int& failures, QWidget* parent)
    : DressedDialog({QString::fromUtf8(texts::kPasswordPromptTitle), QSize(kWidth, kHeight), cover}, parent),
      m_try(std::move(tryPassword)), m_failures(failures)
{
    new chrome::TextLabel(this, QString::fromUtf8(texts::kPasswordLabel), QRect(30, 41, 64, 18));
    m_box = makePasswordBox(this, QRect(93, 44, 112, 18));
    m_status = new chrome::TextLabel(this, QString(), QRect(12, 88, 144, 24));
    auto* ok = new chrome::PushButton(this, QString::fromUtf8(texts::kOk), QRect(kWidth - 82, kHeight - 33, 68, 25));
    ok->setDefault(true);
    connect(ok, &QAbstractButton::clicked, this, &PasswordPrompt::submit);
    m_box->setFocus();
}

void PasswordPrompt::submit()
{
    if (m_try(m_box->text())) {
        accept();
        return;
    }
    ++m_failures;
    // On the third wrong try, for example, the label shows "3" followed by the wrong-password
    // text.
    m_status->setText(QString::number(m_failures) + QString::fromUtf8(texts::kWrongPassword));
}

}  // namespace qw
