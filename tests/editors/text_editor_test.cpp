// The text editor window headless over a real ten-page book: the box lays out lines as the page
// draws them, the step / ask / save flow with its answers, undo and redo, the multi-page modes,
// and the refusals at opening.
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include "app/main_window.h"
#include "bookfile/blank_book.h"
#include "bookfile/book_reader.h"
#include "bookfile/text_pages.h"
#include "drawing/string_format.h"
#include "drawing/text_layout.h"
#include "editors/text/text_editor_window.h"
#include "engine/page_text.h"
#include "jet/file_system.h"

using namespace qw;

namespace {

struct Answers {
    QList<int> yesNoCancel;  // answered in order; Cancel when none is left
    QStringList asked;
    QStringList messages;
    Dialogs make()
    {
        Dialogs d;
        d.message = [this](const QString& text, const QString&) { messages << text; };
        d.askYesNoCancel = [this](const QString& text) {
            asked << text;
            return yesNoCancel.isEmpty() ? int(QMessageBox::Cancel) : yesNoCancel.takeFirst();
        };
        return d;
    }
};

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString trimmed(QString line)
{
    while (!line.isEmpty() && (line.back() == QChar(' ') || line.back() == QChar(0x3000) || line.back() == QChar('\t')))
        line.chop(1);
    return line;
}

}  // namespace

class TextEditorTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    Answers m_answers;
    std::unique_ptr<MainWindow> m_main;
    QString m_book;
    int L = 0;

    std::string pageText(int page) const
    {
        return m_main->engine().content().pageTexts[static_cast<std::size_t>(page - 1)];
    }
    // The editor on `page` (3 is the left page of spread 2, 4 its right page).
    TextEditorWindow* openOn(int page)
    {
        m_main->prepareMenu(page % 2 == 0 ? 700 : 100);
        m_main->openTextEditor();
        return m_main->textEditor();
    }
    void closeEditor()
    {
        if (TextEditorWindow* e = m_main->textEditor()) {
            m_answers.yesNoCancel = {QMessageBox::No};
            e->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

private slots:
    void init()
    {
        // A fresh ten-page book for every case: p<k> l<i> on line i of page 4 + k (page 3 is
        // the blank book's empty row), the last page one line short so no empty page follows.
        m_answers = Answers{};
        m_main = std::make_unique<MainWindow>();
        m_main->setDialogs(m_answers.make());
        const QString blank = m_dir.filePath("blank.qwb");
        QVERIFY(bookfile::writeBlankBook(jet::defaultFileSystem(), blank.toStdString()).ok());
        QVERIFY(m_main->startUp(blank, m_dir.path()));
        m_main->finishTurn();
        L = m_main->settings().linesPerPage;
        std::string novel;
        for (int k = 0; k < 10; ++k)
            for (int i = 0; i < L && (k < 9 || i < L - 1); ++i)
                novel += "p" + std::to_string(k) + " l" + std::to_string(i) + (k == 9 && i == L - 2 ? "" : "\r\n");
        const auto* bytes = reinterpret_cast<const std::byte*>(novel.data());
        QVERIFY(m_main->session().importNovel(common::ByteSpan(bytes, novel.size())).ok());
        m_book = m_dir.filePath(QStringLiteral("ten-%1.qwb").arg(QTest::currentTestFunction()));
        QVERIFY(m_main->session().saveAs(m_book.toStdString()).ok());
        QCOMPARE(m_main->session().lastRowPage(), 13);
        m_main->engine().jumpToSpread(2);  // pages 3 and 4
        m_main->engine().step();
    }
    void cleanup()
    {
        closeEditor();
        m_main.reset();
    }

    void boxShowsTheLinesThePageDraws()
    {
        TextEditorWindow* editor = openOn(4);
        QVERIFY(editor);
        QVERIFY(editor->isWindow());
        QCOMPARE(editor->windowModality(), Qt::WindowModal);
        const QString typed = QString::fromUtf8(
            "第一章，他说：“这是一个很长的句子，用来看看换行是否与书页一致。”然后继续写，直到超过一行的宽度为止。\n"
            "Latin words wrap at spaces, not inside words, unless a word is wider than the line: "
            "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz end.\n\n"
            "混合 mixed 文本 text，标点。");
        editor->editBox()->setPlainText(typed);
        QStringList shown = editor->shownLines();
        QVERIFY(shown.size() > 6);

        const engine::BookLook look = bookfile::lookOf(m_main->settings());
        const auto font = m_main->session().pageTextFont();
        drawing::RectF rect = engine::pageTextRect(look, 4, m_main->engine().pageWidthOf());
        rect.height = 0;  // every line, not only those the page has room for
        const std::string utf8 = typed.toStdString();
        const drawing::TextLayout drawn = drawing::layoutText(utf8, *font, rect, drawing::StringFormat{});
        QStringList pageLines;
        for (const auto& line : drawn.lines)
            pageLines << QString::fromStdString(utf8.substr(line.text.offset, line.text.length));
        QCOMPARE(shown.size(), pageLines.size());
        for (int k = 0; k < shown.size(); ++k)
            QCOMPARE(trimmed(shown[k]), trimmed(pageLines[k]));
        // And the preview the page gets is the same lines, made hard.
        QStringList hard = QString::fromStdString(bookfile::hardWrappedText(utf8, *font, rect.width))
                               .split(QStringLiteral("\r\n"));
        hard.removeLast();
        for (QString& s : shown)
            s = trimmed(s);
        QCOMPARE(hard, QStringList(shown));
    }

    void stepAskAndSaveFlow()
    {
        const QByteArray original = fileBytes(m_book);
        TextEditorWindow* editor = openOn(3);
        QVERIFY(editor);
        QCOMPARE(editor->page(), 3);
        QCOMPARE(editor->editBox()->toPlainText(), QString());
        editor->stepBack();
        QCOMPARE(editor->status(), QString::fromUtf8("当前编辑页:1 上一页已经没有了!"));

        // Typing previews without touching the file.
        editor->editBox()->setPlainText(QStringLiteral("typo fixed"));
        QCOMPARE(fileBytes(m_book), original);

        // Cancel keeps page, text and the change; No goes on without saving.
        m_answers.yesNoCancel = {QMessageBox::Cancel};
        editor->stepForward();
        QCOMPARE(m_answers.asked.value(0), QString::fromUtf8("内容已改变！是否保存!"));
        QCOMPARE(editor->page(), 3);
        QCOMPARE(editor->editBox()->toPlainText(), QStringLiteral("typo fixed"));
        QVERIFY(editor->changed());
        m_answers.yesNoCancel = {QMessageBox::No};
        editor->stepForward();
        QCOMPARE(editor->page(), 4);
        QCOMPARE(editor->status(), QString::fromUtf8("当前编辑页： 2/%1").arg(m_main->engine().pageCount() - 4));
        QVERIFY(editor->editBox()->toPlainText().startsWith(QStringLiteral("p0 l0\np0 l1")));
        QCOMPARE(fileBytes(m_book), original);

        // Yes saves page 4 before stepping on; stepping back shows the saved text, not the old.
        editor->editBox()->setPlainText(QStringLiteral("page four, new   "));
        m_answers.yesNoCancel = {QMessageBox::Yes};
        editor->stepForward();
        QCOMPARE(editor->page(), 5);
        QCOMPARE(m_main->engine().targetSpreadNumber(), 3);  // the book turned with the editor
        QCOMPARE(pageText(4), std::string("page four, new\r\n"));
        editor->stepBack();
        QCOMPARE(editor->editBox()->toPlainText(), QStringLiteral("page four, new\n"));
        QVERIFY(!editor->changed());

        // Closing with a change asks; Cancel keeps the window.
        editor->editBox()->setPlainText(QStringLiteral("unsaved"));
        m_answers.yesNoCancel = {QMessageBox::Cancel};
        QVERIFY(!editor->close());
        QVERIFY(m_main->textEditor());
        QCOMPARE(m_answers.asked.last(), QString::fromUtf8("文件内容已改变！是否保存？ "));
        m_answers.yesNoCancel = {QMessageBox::Yes};
        QVERIFY(editor->close());
        QCOMPARE(pageText(4), std::string("unsaved\r\n"));
    }

    void undoAndRedo()
    {
        TextEditorWindow* editor = openOn(4);
        QVERIFY(editor);
        QTextEdit* box = editor->editBox();
        box->setFocus();
        box->moveCursor(QTextCursor::End);
        const QString before = box->toPlainText();
        QTest::keyClicks(box, QStringLiteral("xyz"));
        QCOMPARE(box->toPlainText(), before + QStringLiteral("xyz"));
        QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(box->toPlainText(), before);
        QTest::keyClick(box, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(box->toPlainText(), before + QStringLiteral("xyz"));
        QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(box->toPlainText(), before + QStringLiteral("xyz"));
    }

    void multiPageModes()
    {
        TextEditorWindow* editor = openOn(4);
        QVERIFY(editor);
        editor->setMode(TextEditorWindow::FromPage);
        QCOMPARE(editor->status(), QString::fromUtf8("提示：当前模式保存时会自动从 2 页开始折分保存!"));
        QCOMPARE(editor->shownLines().size(), 10 * L + 1);  // and the empty line after the last break
        editor->stepForward();
        QCOMPARE(editor->firstShownLine(), L);
        QCOMPARE(editor->status(), QString::fromUtf8("当前编辑页：3/12"));
        editor->refresh();
        QCOMPARE(editor->firstShownLine(), L);

        // Forty more lines make new pages; the pages before the edited one stay.
        QTextCursor end(editor->editBox()->document());
        end.movePosition(QTextCursor::End);
        for (int i = 0; i < 40; ++i)
            end.insertText(QStringLiteral("more %1\n").arg(i));
        QVERIFY(editor->save());
        QCOMPARE(editor->status(), QString::fromUtf8("提示：保存成完! "));
        QCOMPARE(m_main->session().lastRowPage(), 13 + (40 + L - 1) / L);
        QCOMPARE(pageText(3), std::string());
        QVERIFY(pageText(4).starts_with("p0 l0"));
        QVERIFY(pageText(14).starts_with("more 0\r\n"));

        // The whole book, shortened to one page: the later pages lose their texts.
        editor->setMode(TextEditorWindow::WholeBook);
        QCOMPARE(editor->status(), QString::fromUtf8("提示：当前模式保存时会自动从 1 页开始折分保存!"));
        QVERIFY(editor->editBox()->toPlainText().startsWith(QString(L, QChar('\n')) + QStringLiteral("p0 l0\n")));
        editor->editBox()->setPlainText(QStringLiteral("all that is left"));
        QVERIFY(editor->save());
        QCOMPARE(pageText(3), std::string("all that is left\r\n") + [&] {
            std::string pad;
            for (int i = 1; i < L; ++i)
                pad += "\r\n";
            return pad;
        }());
        for (int page = 4; page <= m_main->session().lastRowPage(); ++page)
            QCOMPARE(pageText(page), std::string());

        editor->find();  // an empty search finds nothing
        editor->findBox()->setText(QStringLiteral("left"));
        editor->find();
        QCOMPARE(editor->status(), QString::fromUtf8("找到页数 1 带有文本 left"));
    }

    void openingIsRefusedWhenEditingIsNot()
    {
        QSignalSpy prompts(m_main.get(), &MainWindow::passwordRequested);
        // A book with an edit password asks for it instead.
        QVERIFY(m_main->session().changeEditPassword("", "pw", "pw").ok());
        QVERIFY(m_main->session().reload().ok());
        QVERIFY(!m_main->editUnlocked());
        m_main->openTextEditor();
        QVERIFY(!m_main->textEditor());
        QCOMPARE(prompts.count(), 1);
        QVERIFY(m_main->session().tryEditPassword("pw"));
        // A pending novel cannot be edited before it is saved.
        const std::string novel = "x\r\n";
        const auto* bytes = reinterpret_cast<const std::byte*>(novel.data());
        QVERIFY(m_main->session().importNovel(common::ByteSpan(bytes, novel.size())).ok());
        m_main->openTextEditor();
        QVERIFY(!m_main->textEditor());
        QCOMPARE(m_answers.messages.value(0), QString::fromUtf8("抱歉!当前不能编辑,必须保存后才能编辑文本! "));
        QCOMPARE(prompts.count(), 1);
    }
};

QTEST_MAIN(TextEditorTest)
#include "text_editor_test.moc"
