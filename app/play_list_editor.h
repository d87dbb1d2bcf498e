// "只支持外连网络音乐地址,每行一个、可无限添加!": the editor of the open book's background-music
// list, one address a line. "确 定" stores the box's text (line breaks as CR LF, every double
// break made single, GBK) and closes the window 188 ms later; when the store fails the window
// stays open with the text and says nothing. "取 消" and Esc close it unsaved.
//
// Entries the player will pass over (anything but http and https addresses) are kept as typed,
// but named in a note under the box, so that a list that will never sound does not look fine.
// The note is bounded whatever the list holds.
//
// Non-modal; its owner (the settings window) keeps it on top and deletes it with itself.
#pragma once

#include <QPointer>
#include <QTimer>

#include <functional>

#include "chrome/dressed_dialog.h"
#include "chrome/push_button.h"
#include "chrome/text_label.h"
#include "common/bytes.h"
#include "common/status.h"

class QPlainTextEdit;

namespace qw {

// The note on the entries of `editorText` that will never be played, one line each after a
// heading (at most services::kShownSkippedEntries of them, then how many more); empty when every
// entry is playable. Empty lines are not named: they are pauses, not addresses.
QString playListNote(const QString& editorText);

class PlayListEditor : public chrome::DressedDialog {
    Q_OBJECT
public:
    // Stores GBK text as the book's list.
    using Saver = std::function<Status(common::ByteSpan gbkText)>;

    static constexpr int kWidth = 305;
    static constexpr int kHeight = 169;
    static constexpr int kCloseDelayMs = 188;

    // cover: the open book's front cover (encoded), the window's background. storedList: the
    // list as the book holds it (GBK, CR LF).
    PlayListEditor(const QByteArray& cover, common::ByteSpan storedList, Saver save, QWidget* owner);

    // Shows an editor owned by `owner` that deletes itself when closed.
    static PlayListEditor* open(const QByteArray& cover, common::ByteSpan storedList, Saver save, QWidget* owner);

    QPlainTextEdit* editBox() const { return m_box; }
    QAbstractButton* okButton() const { return m_ok; }
    QAbstractButton* cancelButton() const { return m_cancel; }
    // The whole note (the label under the box shows its start).
    QString note() const { return m_note; }
    QString shownNote() const { return m_noteLabel->text(); }

    // "确 定".
    void save();
    // Brings the note up to the box's text now rather than after the typing pause.
    void refreshNote();

signals:
    // The list was stored; the window closes kCloseDelayMs later.
    void saved();

private:
    Saver m_save;
    QPlainTextEdit* m_box = nullptr;
    chrome::PushButton* m_ok = nullptr;
    chrome::PushButton* m_cancel = nullptr;
    chrome::TextLabel* m_noteLabel = nullptr;
    QTimer m_noteTimer;
    QString m_note;
    bool m_closing = false;
};

}  // namespace qw
