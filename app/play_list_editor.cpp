/*
 * Provides the background-music list editor and the note that names the entries the player will
 * skip. playListNote splits the box's text into lines, checks each one with
 * services::checkAddress, and keeps the first few skipped lines with their line numbers. It then
 * has services::checkPlayList shorten them and builds the heading, one line per shown entry, and a
 * count of the rest. PlayListEditor loads the stored GBK list into a plain-text box and refreshes
 * that note through a single-shot timer each time the text changes. "确 定" converts the box's text
 * to its stored form, passes it to the Saver, and accepts the window only when the store succeeds.
 */
#include "app/play_list_editor.h"

#include <QFontMetrics>
#include <QPlainTextEdit>

#include <string>
#include <string_view>
#include <vector>

#include "app/app_texts.h"
#include "chrome/chrome_look.h"
#include "chrome/frame_shape.h"
#include "common/gbk.h"
#include "services/music_list.h"

namespace qw {

namespace {

// Used both as the window title and as the accessible name of the edit box.
constexpr const char* kTitle = "只支持外连网络音乐地址,每行一个、可无限添加!";
// Our own: the note on entries the player passes over.
constexpr const char* kNoteHeading = "以下地址不会播放：";
// %1 is the line number in the box; %2 is the shortened entry followed by its reason text.
constexpr const char* kNoteLine = "第%1行：%2";
constexpr const char* kNoteMore = "……另有 %1 个";
constexpr const char* kNoHost = "（缺少主机名）";
constexpr const char* kBadCharacter = "（含控制字符或乱码）";
constexpr const char* kTooLong = "（地址过长）";

// After the last key of a burst, so that typing into a long list stays smooth.
constexpr int kNoteDelayMs = 300;

// Turns a skip reason into the bracketed suffix shown after an entry; any reason not listed here
// gets no suffix.
QString reasonText(services::SkipReason reason)
{
    switch (reason) {
    case services::SkipReason::NoHost:
        return QString::fromUtf8(kNoHost);
    case services::SkipReason::BadCharacter:
        return QString::fromUtf8(kBadCharacter);
    case services::SkipReason::TooLong:
        return QString::fromUtf8(kTooLong);
    default:
        return QString();
    }
}

}  // namespace

QString playListNote(const QString& editorText)
{
    // Storing only drops empty lines and changes line breaks, so the other lines of the box are
    // the stored entries, and their numbers here are the ones the user sees.
    const QByteArray utf8 = editorText.toUtf8();
    // The view points into `utf8`, which must stay alive until the loop ends.
    const std::string_view text(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    std::vector<std::string> shown;
    std::vector<int> shownLines;
    int skipped = 0;
    int line = 0;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        // Lines count from 1. A trailing line break yields one more, empty, final entry; it is
        // checked like any other line and is not counted when its reason is Empty.
        ++line;
        const std::string_view entry = text.substr(start, end - start);
        const services::SkipReason reason = services::checkAddress(entry).reason;
        if (reason != services::SkipReason::None && reason != services::SkipReason::Empty) {
            ++skipped;
            // Every skipped line is counted, but only the first kShownSkippedEntries are copied.
            // This keeps the note's size bounded however long the list is.
            if (static_cast<int>(shown.size()) < services::kShownSkippedEntries) {
                shown.emplace_back(entry);
                shownLines.push_back(line);
            }
        }
        if (end == text.size())
            break;
        start = end + 1;
    }
    if (skipped == 0)
        return QString();

    // The report shortens each entry for us.
    const services::PlayListReport report = services::checkPlayList(shown);
    QString note = QString::fromUtf8(kNoteHeading);
    for (std::size_t i = 0; i < report.shown.size(); ++i) {
        const services::SkippedEntry& e = report.shown[i];
        note += QLatin1Char('\n') + QString::fromUtf8(kNoteLine)
                                        .arg(shownLines[static_cast<std::size_t>(e.line - 1)])
                                        .arg(QString::fromStdString(e.text) + reasonText(e.reason));
    }
    // For example, 12 skipped lines with 5 of them shown add a final line counting 7 more.
    if (skipped > static_cast<int>(report.shown.size()))
        note += QLatin1Char('\n') + QString::fromUtf8(kNoteMore).arg(skipped - static_cast<int>(report.shown.size()));
    return note;
}

PlayListEditor::PlayListEditor(const QByteArray& cover, common::ByteSpan storedList, Saver save, QWidget* owner)
    : DressedDialog({QString::fromUtf8(kTitle), QSize(kWidth, kHeight), cover}, owner), m_save(std::move(save))
{
    // The box is 290 × 81 at (9, 38). The frame around it starts 5 px further up and left and is
    // 297 × 91, so the rounded outline clears the text.
    const QRect boxRect(9, 38, kWidth - 15, kHeight - 88);
    auto* frame = new chrome::FrameShape(this, QRect(boxRect.left() - 5, boxRect.top() - 5, boxRect.width() + 7,
                                                     boxRect.height() + 10),
                                         chrome::Shape::RoundedRectangle);
    frame->setOutline(1, chrome::colourFromArgb(0x3A800000));
    frame->setFill(chrome::colourFromArgb(0xC8FFFFFF));

    m_box = new QPlainTextEdit(this);
    m_box->setObjectName(QStringLiteral("编辑框1"));
    m_box->setAccessibleName(QString::fromUtf8(kTitle));
    m_box->setGeometry(boxRect);
    m_box->setFrameShape(QFrame::NoFrame);
    m_box->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    m_box->viewport()->setAutoFillBackground(false);
    // One address a line: a wrapped address would read as two.
    m_box->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab leaves the box for the buttons; an address holds no tab.
    m_box->setTabChangesFocus(true);
    // The list is decoded from GBK and its CR LF breaks become LF, so each stored entry is exactly
    // one line of the box.
    QString shown = QString::fromStdString(common::fromGbk(common::asText(storedList)));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_box->setPlainText(shown);

    // The label sits 9 px below the box, at y 127, and is 124 px wide, ending at x 133 just before
    // the OK button at x 137.
    m_noteLabel = new chrome::TextLabel(this, QString(), QRect(9, boxRect.bottom() + 9, kWidth - 168 - 13, 38),
                                        QColor(128, 0, 0));
    m_cancel = new chrome::PushButton(this, QString::fromUtf8(texts::kCancel), QRect(kWidth - 82, kHeight - 33, 68, 25));
    m_ok = new chrome::PushButton(this, QString::fromUtf8(texts::kOk), QRect(kWidth - 168, kHeight - 33, 68, 25));
    // Tab goes from the box to OK and then to Cancel, whatever order the widgets were made in.
    setTabOrder(m_box, m_ok);
    setTabOrder(m_ok, m_cancel);
    connect(m_ok, &QAbstractButton::clicked, this, &PlayListEditor::save);
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);

    m_noteTimer.setSingleShot(true);
    m_noteTimer.setInterval(kNoteDelayMs);
    connect(&m_noteTimer, &QTimer::timeout, this, &PlayListEditor::refreshNote);
    // Every text change restarts the single-shot timer, so the note is recomputed only once typing
    // has paused for kNoteDelayMs. qOverload picks the argument-less start().
    connect(m_box, &QPlainTextEdit::textChanged, &m_noteTimer, qOverload<>(&QTimer::start));
    // Runs at once so that a stored list which is already unplayable shows its note as soon as the
    // window opens.
    refreshNote();
    m_box->setFocus();
}

PlayListEditor* PlayListEditor::open(const QByteArray& cover, common::ByteSpan storedList, Saver save, QWidget* owner)
{
    // The window deletes itself on close, so the returned pointer must not be used after that.
    auto* editor = new PlayListEditor(cover, storedList, std::move(save), owner);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->show();
    return editor;
}

void PlayListEditor::save()
{
    // A second click while the window is closing would store the list twice.
    if (m_closing || !m_save)
        return;
    // Converts the box's text into the stored form (CR LF breaks, GBK) before handing it to the
    // Saver.
    const std::string stored = services::storedTextFromEditor(m_box->toPlainText().toStdString());
    // When the store fails, m_closing stays false, so the user can change the text and press OK
    // again.
    if (!m_save(common::asBytes(stored)).ok())
        return;
    m_closing = true;
    emit saved();
    // The window stays visible for kCloseDelayMs after saved() is emitted, then accepts.
    QTimer::singleShot(kCloseDelayMs, this, &QDialog::accept);
}

void PlayListEditor::refreshNote()
{
    // Stops a pending timeout, so a direct call is not followed by a second, identical refresh.
    m_noteTimer.stop();
    m_note = playListNote(m_box->toPlainText());
    m_noteLabel->setToolTip(m_note);
    m_noteLabel->setAccessibleDescription(m_note);
    if (m_note.isEmpty()) {
        m_noteLabel->clear();
        return;
    }
    // The heading and as many of the entries as the line holds; the tooltip has them all.
    const QString firstEntries = m_note.section(QLatin1Char('\n'), 1).replace(QLatin1Char('\n'), QStringLiteral("  "));
    const QString line = QFontMetrics(m_noteLabel->font()).elidedText(firstEntries, Qt::ElideRight, m_noteLabel->width());
    m_noteLabel->setText(QString::fromUtf8(kNoteHeading) + QLatin1Char('\n') + line);
}

}  // namespace qw
