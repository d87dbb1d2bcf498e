// "生成可执行EXE图书!": the fields of a reader executable (reading password, version record
// texts, about text, icon) and its "确 定", which asks where to write it and has the book session
// build it there. The window only asks and shows: the session writes the reader, its resources
// and the icon, and says how it went; the window shows that in its status line.
//
// While a build runs the whole window is disabled and the status line says so, with the share
// done beside it; the build gives the event loop a turn between its steps, so both windows keep
// painting (input waits until it is over). Every outcome enables the window again.
//
// The icon box 图片框_ico holds the bytes of an ICO file: the built-in default icon until the user
// picks another with a left-button release on it. A file that is no icon is refused with a
// message and the previous icon stays.
//
// Modeless, owned by the main window; one thread.
#pragma once

#include <QByteArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <functional>

#include "bookfile/book_session.h"
#include "chrome/animation_box.h"
#include "chrome/dressed_dialog.h"
#include "chrome/text_label.h"
#include "common/bytes.h"

class QAbstractButton;

namespace qw {

struct ExeBuilderHooks {
    // title, filter (Qt's form) -> the chosen file; empty when cancelled.
    std::function<QString(const QString& title, const QString& filter)> openPath;
    std::function<QString(const QString& title, const QString& filter)> savePath;
    // A message box with the default title.
    std::function<void(const QString& text)> message;
};

class ExeBuilderWindow : public chrome::DressedDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 420;
    static constexpr int kHeight = 364;
    static constexpr int kIconSide = 32;

    // The single-line fields, in the window's order (Tab walks them so, then the about box).
    enum class Field { Password, Version, Name, Author, Link, Description, Rights };
    static constexpr int kFieldCount = 7;

    // The session and the reader program's bytes (bookfile/reader_program.h; empty when this build
    // carries none) must outlive the window. Empty hooks take the standard dialogs.
    ExeBuilderWindow(bookfile::BookSession& session, common::ByteSpan readerProgram, ExeBuilderHooks hooks,
                     QWidget* parent = nullptr);

    QLineEdit* field(Field f) const { return m_fields[static_cast<int>(f)]; }
    QPlainTextEdit* aboutBox() const { return m_about; }
    QLabel* iconBox() const { return m_iconBox; }
    // The ICO file the reader gets.
    const QByteArray& icon() const { return m_icon; }
    QString status() const { return m_status->text(); }
    QString progressText() const { return m_progress->text(); }
    QAbstractButton* okButton() const { return m_ok; }
    QAbstractButton* cancelButton() const { return m_cancel; }
    bool building() const { return m_building; }

    // 图片框_ico's release: the file dialog, then the chosen icon (or a message and the old one).
    void chooseIcon();
    // "确 定": the save dialog, then the build; nothing happens when the dialog is cancelled.
    void build();

signals:
    void buildStarted();
    // A build ended; ok when the book is in the written file (the icon may still have failed).
    void buildFinished(bool ok);

private:
    void buildFields();
    void buildIconBox();
    void buildFooter();
    void showIcon();
    void showProgress(int done, int total);

    bookfile::BookSession& m_session;
    common::ByteSpan m_readerProgram;
    ExeBuilderHooks m_hooks;
    QLineEdit* m_fields[kFieldCount] = {};
    QPlainTextEdit* m_about = nullptr;  // 编辑框_关于
    QLabel* m_iconBox = nullptr;        // 图片框_ico
    chrome::TextLabel* m_status = nullptr;
    chrome::TextLabel* m_progress = nullptr;
    chrome::AnimationBox* m_busy = nullptr;
    QAbstractButton* m_ok = nullptr;
    QAbstractButton* m_cancel = nullptr;
    QByteArray m_icon;
    bool m_building = false;
};

}  // namespace qw
