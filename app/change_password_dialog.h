// "修改密码!": sets, changes or removes the edit password of the open book. The old password (or
// the master password), the new one and its confirmation; an empty new password removes the
// protection. What the session says is shown: the confirmation hint in the window's label, the
// other outcomes in a message box.
#pragma once

#include <QLineEdit>

#include <functional>

#include "bookfile/book_session.h"
#include "chrome/dressed_dialog.h"
#include "chrome/text_label.h"

namespace qw {

class ChangePasswordDialog : public chrome::DressedDialog {
    Q_OBJECT
public:
    // message(text): a message box with the default title.
    ChangePasswordDialog(const QByteArray& cover, bookfile::BookSession& session,
                         std::function<void(const QString&)> message, QWidget* owner = nullptr);

    QLineEdit* oldBox() const { return m_old; }
    QLineEdit* newBox() const { return m_new; }
    QLineEdit* confirmBox() const { return m_confirm; }
    QString hint() const { return m_hint->text(); }
    void submit();

private:
    bookfile::BookSession& m_session;
    std::function<void(const QString&)> m_message;
    QLineEdit* m_old = nullptr;
    QLineEdit* m_new = nullptr;
    QLineEdit* m_confirm = nullptr;
    chrome::TextLabel* m_hint = nullptr;
};

}  // namespace qw
