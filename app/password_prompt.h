// "请输入密码!": asks for the edit password of the open book. Enter or "确 定" tries the text;
// the right one closes the prompt (accepted), a wrong one counts and says so, keeping the text.
// The count of wrong entries belongs to the program, not to one prompt: it is never reset.
#pragma once

#include <QLineEdit>

#include <functional>

#include "chrome/dressed_dialog.h"
#include "chrome/text_label.h"

namespace qw {

// A password box in a rounded frame at `rect`, showing '*' for every character.
QLineEdit* makePasswordBox(QWidget* parent, const QRect& rect);

class PasswordPrompt : public chrome::DressedDialog {
    Q_OBJECT
public:
    using Try = std::function<bool(const QString& password)>;

    // cover: the open book's front cover (encoded). failures: the program's count of wrong
    // entries, which must outlive the prompt.
    PasswordPrompt(const QByteArray& cover, Try tryPassword, int& failures, QWidget* parent = nullptr);

    QLineEdit* passwordBox() const { return m_box; }
    QString status() const { return m_status->text(); }
    void submit();

private:
    Try m_try;
    int& m_failures;
    QLineEdit* m_box = nullptr;
    chrome::TextLabel* m_status = nullptr;
};

}  // namespace qw
