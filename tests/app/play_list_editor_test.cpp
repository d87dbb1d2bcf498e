// The background-music list editor with a recording saver: what it stores for what is typed,
// a store that fails, the note on entries that never play (also for huge lists), and use by
// keyboard alone.
#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <string>
#include <vector>

#include "app/play_list_editor.h"
#include "services/music_list.h"

using namespace qw;

namespace {

// Records every store and answers with the preset status.
struct RecordingSaver {
    // Each call appends one copy, so the size counts every store attempt, failed ones included.
    std::vector<QByteArray> stored;
    // Read on every call, so a test can flip it between two clicks on the same editor.
    bool fail = false;

    // The lambda captures this, so this RecordingSaver must outlive any editor holding the
    // returned saver.
    PlayListEditor::Saver make()
    {
        return [this](common::ByteSpan gbk) {
            // Copies the bytes into a QByteArray, so the record does not depend on the span's
            // buffer once the call returns.
            stored.emplace_back(reinterpret_cast<const char*>(gbk.data()), static_cast<qsizetype>(gbk.size()));
            // A default Status counts as success, as the tests that expect the saved signal show.
            return fail ? Status::ioError("disk full") : Status();
        };
    }
};

// Views the bytes without copying. For a temporary argument the view lasts to the end of the full
// expression, which covers the editor constructor it is passed to.
common::ByteSpan span(const QByteArray& bytes)
{
    return common::asBytes(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// "http://例子.cn/歌.mp3" in GBK.
const QByteArray kChineseGbk("http://\xC0\xFD\xD7\xD3.cn/\xB8\xE8.mp3");
// The same address as text, so one pair checks both decoding for display and encoding on store.
const QString kChinese = QStringLiteral("http://例子.cn/歌.mp3");

}  // namespace

class PlayListEditorTest : public QObject {
    Q_OBJECT
private slots:
    void showsStoredListAsLines();
    void storesWhatIsTyped_data();
    void storesWhatIsTyped();
    void failedStoreKeepsWindowAndText();
    void cancelStoresNothing();
    void noteNamesEntriesThatNeverPlay();
    void hugeListsGiveBoundedNote();
    void keyboardOnly();
    void openIsNonModalAndOwned();
};

// Stored CRLF breaks show as "\n" in the box, and the empty entry is still visible there. The
// store then collapses it: "A\r\n\r\nB\r\n" is shown as "A\n\nB\n" and stored as "A\r\nB\r\n".
void PlayListEditorTest::showsStoredListAsLines()
{
    RecordingSaver saver;
    const QByteArray stored = kChineseGbk + "\r\n\r\nhttp://b.cn/2.mp3\r\n";
    PlayListEditor editor(QByteArray(), span(stored), saver.make(), nullptr);
    QCOMPARE(editor.editBox()->toPlainText(), kChinese + QStringLiteral("\n\nhttp://b.cn/2.mp3\n"));
    QCOMPARE(editor.windowTitle(), QStringLiteral("只支持外连网络音乐地址,每行一个、可无限添加!"));
    // The window size and the box geometry are fixed pixel values.
    QCOMPARE(editor.size(), QSize(305, 169));
    QCOMPARE(editor.editBox()->geometry(), QRect(9, 38, 290, 81));
    // Both entries are http addresses, so nothing is named as unplayable.
    QVERIFY(editor.note().isEmpty());
    // Building the editor alone never stores.
    QVERIFY(saver.stored.empty());

    // Stored unchanged, the double break is made single: the empty entry is gone.
    editor.save();
    QCOMPARE(saver.stored.size(), std::size_t(1));
    QCOMPARE(saver.stored[0], kChineseGbk + "\r\nhttp://b.cn/2.mp3\r\n");
}

// A run of one or two breaks stores one CRLF. A run of three or more stores exactly two, so one
// empty entry survives. For example, "a\n\n\n\nb" becomes "a\r\n\r\nb".
void PlayListEditorTest::storesWhatIsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("lines") << QStringLiteral("http://a.cn/1.mp3\nhttp://b.cn/2.mp3")
                           << QByteArray("http://a.cn/1.mp3\r\nhttp://b.cn/2.mp3");
    QTest::newRow("double break") << QStringLiteral("a\n\nb") << QByteArray("a\r\nb");
    QTest::newRow("three breaks keep two") << QStringLiteral("a\n\n\nb") << QByteArray("a\r\n\r\nb");
    QTest::newRow("four breaks keep two") << QStringLiteral("a\n\n\n\nb") << QByteArray("a\r\n\r\nb");
    QTest::newRow("gbk") << kChinese + QStringLiteral("\n") << kChineseGbk + "\r\n";
    // A character that GBK cannot encode is stored as "?".
    QTest::newRow("outside gbk") << QStringLiteral("http://a.cn/😀") << QByteArray("http://a.cn/?");
    // An empty box replaces the old list with empty bytes; the saver is still called.
    QTest::newRow("cleared") << QString() << QByteArray();
}

void PlayListEditorTest::storesWhatIsTyped()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, stored);
    RecordingSaver saver;
    PlayListEditor editor(QByteArray(), span("http://old.cn/x.mp3"), saver.make(), nullptr);
    QSignalSpy saved(&editor, &PlayListEditor::saved);
    // Shown and exposed so the click reaches a real, visible button.
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.editBox()->setPlainText(typed);
    QTest::mouseClick(editor.okButton(), Qt::LeftButton);
    QCOMPARE(saver.stored.size(), std::size_t(1));
    QCOMPARE(saver.stored[0], stored);
    QCOMPARE(saved.count(), 1);

    // Clicked again while closing: stored once only.
    QTest::mouseClick(editor.okButton(), Qt::LeftButton);
    QCOMPARE(saver.stored.size(), std::size_t(1));
    // QTRY waits because hiding may complete in the event loop.
    QTRY_VERIFY(!editor.isVisible());
    QCOMPARE(editor.result(), int(QDialog::Accepted));
}

void PlayListEditorTest::failedStoreKeepsWindowAndText()
{
    RecordingSaver saver;
    saver.fail = true;
    PlayListEditor editor(QByteArray(), span(""), saver.make(), nullptr);
    QSignalSpy saved(&editor, &PlayListEditor::saved);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    const QString typed = QStringLiteral("http://a.cn/1.mp3\n\n\nhttp://b.cn/2.mp3");
    editor.editBox()->setPlainText(typed);
    // A snapshot of the child widgets, compared after the failure to prove no control was added.
    const QList<QWidget*> before = editor.findChildren<QWidget*>();

    QTest::mouseClick(editor.okButton(), Qt::LeftButton);
    // The failing saver was called once, but the saved signal stays silent and the dialog stays
    // open.
    QCOMPARE(saver.stored.size(), std::size_t(1));
    QCOMPARE(saved.count(), 0);
    QVERIFY(editor.isVisible());
    QCOMPARE(editor.editBox()->toPlainText(), typed);
    // Says nothing: no message window, no new control.
    QCOMPARE(editor.findChildren<QWidget*>(), before);
    // Counts how often this editor appears among the top-level widgets.
    QCOMPARE(QApplication::topLevelWidgets().count(&editor), 1);
    // Any other top-level widget must be hidden, so no message window was raised.
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY2(w == &editor || !w->isVisible(), qPrintable(w->metaObject()->className()));

    // The failure left no close behind it: the next try stores and closes as usual.
    saver.fail = false;
    QTest::mouseClick(editor.okButton(), Qt::LeftButton);
    QCOMPARE(saver.stored.size(), std::size_t(2));
    // The retry stores the same text: three breaks kept as two CRLF.
    QCOMPARE(saver.stored[1], QByteArray("http://a.cn/1.mp3\r\n\r\nhttp://b.cn/2.mp3"));
    QCOMPARE(saved.count(), 1);
    QTRY_VERIFY(!editor.isVisible());
}

void PlayListEditorTest::cancelStoresNothing()
{
    RecordingSaver saver;
    PlayListEditor editor(QByteArray(), span("http://a.cn/1.mp3"), saver.make(), nullptr);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.editBox()->setPlainText(QStringLiteral("changed"));
    QTest::mouseClick(editor.cancelButton(), Qt::LeftButton);
    // Cancel hides the dialog at once; the edited text is discarded.
    QVERIFY(!editor.isVisible());
    QVERIFY(saver.stored.empty());
}

void PlayListEditorTest::noteNamesEntriesThatNeverPlay()
{
    RecordingSaver saver;
    const QByteArray stored = "http://a.cn/1.mp3\r\nfile:///home/me/song.mp3\r\n\r\n"
                              "javascript:alert(1)\r\nHTTPS://b.cn/2.mp3\r\nhttp://\r\n  \r\n";
    PlayListEditor editor(QByteArray(), span(stored), saver.make(), nullptr);
    const QString note = editor.note();
    QCOMPARE(note.split(QLatin1Char('\n')),
             QStringList({QStringLiteral("以下地址不会播放："), QStringLiteral("第2行：file:///home/me/song.mp3"),
                          QStringLiteral("第4行：javascript:alert(1)"), QStringLiteral("第6行：http://（缺少主机名）")}));
    // The shown note is a shorter form with a single break: the header, then the start of the
    // first entry.
    QVERIFY(editor.shownNote().startsWith(QStringLiteral("以下地址不会播放：\n第2行：file:///")));
    QVERIFY(editor.shownNote().count(QLatin1Char('\n')) == 1);

    // Kept as typed, not dropped.
    editor.save();
    QCOMPARE(saver.stored.size(), std::size_t(1));
    QVERIFY(saver.stored[0].contains("file:///home/me/song.mp3\r\n"));
    QVERIFY(saver.stored[0].contains("javascript:alert(1)\r\n"));

    // The note follows the box.
    editor.editBox()->setPlainText(QStringLiteral("http://a.cn/1.mp3\n\n\nhttps://b.cn/2.mp3\n"));
    // The test calls refreshNote after each setPlainText before reading the note.
    editor.refreshNote();
    // Three breaks and a lower-case https scheme produce no note.
    QVERIFY(editor.note().isEmpty());
    QVERIFY(editor.shownNote().isEmpty());
    editor.editBox()->setPlainText(QStringLiteral("http://a.cn/1.mp3\nftp://c.cn/3.mp3"));
    editor.refreshNote();
    QCOMPARE(editor.note(), QStringLiteral("以下地址不会播放：\n第2行：ftp://c.cn/3.mp3"));
}

void PlayListEditorTest::hugeListsGiveBoundedNote()
{
    QByteArray stored;
    for (int i = 1; i <= 10000; ++i)
        stored += "file:///music/" + QByteArray::number(i) + ".mp3\r\n";
    // A 100 KiB address; it is named as too long in the note but must still be stored.
    const QByteArray longAddress = "http://a.cn/" + QByteArray(100 * 1024, 'x');
    stored += longAddress;
    RecordingSaver saver;
    PlayListEditor editor(QByteArray(), span(stored), saver.make(), nullptr);

    const QStringList lines = editor.note().split(QLatin1Char('\n'));
    // The note has the header, kShownSkippedEntries entries, and one line counting the rest. The
    // rest is 10001 minus the shown count, because the 10000 file entries and the long address are
    // all named.
    QCOMPARE(lines.size(), 1 + services::kShownSkippedEntries + 1);
    QCOMPARE(lines[1], QStringLiteral("第1行：file:///music/1.mp3"));
    QCOMPARE(lines.last(), QStringLiteral("……另有 %1 个").arg(10001 - services::kShownSkippedEntries));
    QCOMPARE(editor.shownNote().count(QLatin1Char('\n')), 1);

    // The long address alone: named, shortened, and stored whole.
    editor.editBox()->setPlainText(QString::fromLatin1(longAddress));
    editor.refreshNote();
    QCOMPARE(editor.note().split(QLatin1Char('\n')).size(), 2);
    // The note stays under 200 characters although the address exceeds 100 KiB.
    QVERIFY(editor.note().size() < 200);
    QVERIFY(editor.note().endsWith(QStringLiteral("…（地址过长）")));
    editor.save();
    QCOMPARE(saver.stored.size(), std::size_t(1));
    // Stored whole, with no trailing CRLF because none was typed.
    QCOMPARE(saver.stored[0], longAddress);
}

// Type a list, Enter for a new line, Tab to "确 定", Enter stores; Esc leaves unsaved.
void PlayListEditorTest::keyboardOnly()
{
    RecordingSaver saver;
    PlayListEditor editor(QByteArray(), span(""), saver.make(), nullptr);
    editor.show();
    // Activation gives the editor keyboard focus. Its first focus lands on the edit box.
    QApplication::setActiveWindow(&editor);
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    QCOMPARE(QApplication::focusWidget(), editor.editBox());
    QTest::keyClicks(editor.editBox(), QStringLiteral("http://a.cn/1.mp3"));
    // Return inserts a line in the box rather than pressing the default button; nothing is stored
    // yet.
    QTest::keyClick(editor.editBox(), Qt::Key_Return);
    QTest::keyClicks(editor.editBox(), QStringLiteral("http://b.cn/2.mp3"));
    QVERIFY(saver.stored.empty());
    // Tab leaves the box instead of inserting a tab character, moving focus to the OK button and
    // then to Cancel.
    QTest::keyClick(editor.editBox(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), editor.okButton());
    QTest::keyClick(editor.okButton(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), editor.cancelButton());
    QTest::keyClick(editor.cancelButton(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), editor.okButton());
    // Return on the focused OK button stores the two lines joined by one CRLF.
    QTest::keyClick(editor.okButton(), Qt::Key_Return);
    QCOMPARE(saver.stored.size(), std::size_t(1));
    QCOMPARE(saver.stored[0], QByteArray("http://a.cn/1.mp3\r\nhttp://b.cn/2.mp3"));
    QTRY_VERIFY(!editor.isVisible());

    // A second editor shares the same saver, so the count must stay at 1 after Escape.
    PlayListEditor second(QByteArray(), span("http://a.cn/1.mp3"), saver.make(), nullptr);
    second.show();
    QApplication::setActiveWindow(&second);
    QVERIFY(QTest::qWaitForWindowActive(&second));
    QTest::keyClicks(second.editBox(), QStringLiteral("x"));
    // Escape closes the dialog without calling the saver, even after an edit.
    QTest::keyClick(second.editBox(), Qt::Key_Escape);
    QVERIFY(!second.isVisible());
    QCOMPARE(saver.stored.size(), std::size_t(1));
}

void PlayListEditorTest::openIsNonModalAndOwned()
{
    QWidget owner;
    owner.show();
    RecordingSaver saver;
    // QPointer turns null once the editor is deleted, which the end of the test relies on.
    QPointer<PlayListEditor> editor = PlayListEditor::open(QByteArray(), span(""), saver.make(), &owner);
    QVERIFY(editor->isVisible());
    QVERIFY(editor->isWindow());
    QCOMPARE(editor->parentWidget(), &owner);
    // open shows a separate window, parented to the owner, that does not block the owner.
    QVERIFY(!editor->isModal());
    QCOMPARE(editor->windowModality(), Qt::NonModal);
    QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
    // Cancel leads to deletion of the editor, not just hiding. QTRY allows for deletion being
    // deferred to the event loop.
    QTRY_VERIFY(editor.isNull());
}

// Creates the QApplication and runs every private slot as a test.
QTEST_MAIN(PlayListEditorTest)
#include "play_list_editor_test.moc"
