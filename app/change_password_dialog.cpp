/*
 * Lays out three password boxes, a hint label and OK/Cancel on the dressed frame. On OK it hands
 * the three texts to the session and reacts to the outcome the session reports. Only a successful
 * change closes the window; every other outcome keeps it open with the boxes as typed.
 */
#include "app/change_password_dialog.h"

#include "app/app_texts.h"
#include "app/password_prompt.h"
#include "bookfile/edit_password_change.h"
#include "chrome/chrome_look.h"
#include "chrome/push_button.h"

namespace qw {

namespace {

constexpr int kWidth = 309;
constexpr int kHeight = 158;
const QColor kButtonText(128, 0, 0);

// The QString is built from the view's size, not a terminator, since a string_view need not be
// null-terminated.
QString fromView(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

ChangePasswordDialog::ChangePasswordDialog(const QByteArray& cover, bookfile::BookSession& session,
                                           std::function<void(const QString&)> message, QWidget* owner)
    : DressedDialog({QString::fromUtf8(texts::kChangePasswordTitle), QSize(kWidth, kHeight), cover}, owner),
      m_session(session), m_message(std::move(message))
{
    new chrome::TextLabel(this, QString::fromUtf8(texts::kOldPasswordLabel), QRect(8, 33, 290, 18));
    new chrome::TextLabel(this, QString::fromUtf8(texts::kNewPasswordLabel), QRect(8, 63, 90, 18));
    new chrome::TextLabel(this, QString::fromUtf8(texts::kConfirmPasswordLabel), QRect(19, 92, 80, 18));
    m_old = makePasswordBox(this, QRect(95, 36, 122, 18));
    m_new = makePasswordBox(this, QRect(95, 64, 122, 18));
    m_confirm = makePasswordBox(this, QRect(95, 93, 122, 18));
    m_hint = new chrome::TextLabel(this, QString::fromUtf8(texts::kRemovePasswordHint), QRect(5, kHeight - 28, 168, 22),
                                   chrome::colourFromArgb(0xDC800000));
    auto* ok = new chrome::PushButton(this, QString::fromUtf8(texts::kOk), QRect(kWidth - 138, kHeight - 33, 62, 25));
    ok->setTextColour(kButtonText);
    ok->setDefault(true);
    auto* cancel =
        new chrome::PushButton(this, QString::fromUtf8(texts::kCancel), QRect(kWidth - 68, kHeight - 33, 62, 25));
    cancel->setTextColour(kButtonText);
    connect(ok, &QAbstractButton::clicked, this, &ChangePasswordDialog::submit);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    // Focus starts in the old-password box, the first of the three.
    m_old->setFocus();
}

void ChangePasswordDialog::submit()
{
    // Starting at NotWritten means a call that never sets the outcome leaves the window quietly
    // open.
    bookfile::PasswordChange outcome = bookfile::PasswordChange::NotWritten;
    (void)m_session.changeEditPassword(m_old->text().toStdString(), m_new->text().toStdString(),
                                       m_confirm->text().toStdString(), &outcome);
    const QString text = fromView(bookfile::passwordChangeText(outcome));
    switch (outcome) {
    // A mismatched confirmation replaces the removal hint in the label, with no message box.
    case bookfile::PasswordChange::ConfirmationDiffers:
        m_hint->setText(text);
        return;
    // The message is shown before accept(), so it appears while the window is still up.
    case bookfile::PasswordChange::Changed:
        m_message(text);
        accept();
        return;
    case bookfile::PasswordChange::NotWritten:
        return;  // the book keeps its password; the window stays for another try
    // A refused old password or an unusable new one is reported in a message box, and the window
    // stays open for correction.
    case bookfile::PasswordChange::OldPasswordRefused:
    case bookfile::PasswordChange::NewPasswordUnusable:
        m_message(text);
        return;
    }
}

}  // namespace qw
