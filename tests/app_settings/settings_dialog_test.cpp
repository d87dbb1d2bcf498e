// The settings window over a real book file: what "确 定" writes, what a refused field, "取 消"
// and Esc leave behind (the file byte for byte), the default backgrounds from one picture, and
// the rectangle preview that closing removes from the book.
#include <QFile>
#include <QFontInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "app/settings_dialog.h"
#include "bookfile/blank_book.h"
#include "bookfile/book_reader.h"
#include "bookfile/book_session.h"
#include "chrome/chrome_look.h"
#include "drawing/qt/qt_backend.h"
#include "engine/book_engine.h"
#include "jet/file_system.h"

using namespace qw;
using bookfile::SettingsField;

// Lets SettingsField serve as a QTest data column in aRefusedFieldWritesNothing_data.
Q_DECLARE_METATYPE(qw::bookfile::SettingsField)

namespace {

// Returns an empty array when the file cannot be opened, so a comparison still has a value to work
// with.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Wraps the stored bytes in a QByteArray of the same size so chrome::decodePicture can turn them
// into an image.
QImage decoded(const common::Bytes& bytes)
{
    return chrome::decodePicture(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<qsizetype>(bytes.size())));
}

// True when each of red, green and blue differs by at most 23. For example, 220 against 200
// passes, while 220 against 196 fails. This leaves room for the colour shifts that re-encoding a
// picture can cause.
bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) < 24 && std::abs(qGreen(a) - qGreen(b)) < 24 &&
        std::abs(qBlue(a) - qBlue(b)) < 24;
}

// An open book with the engine it loads into.
struct OpenBook {
    // The three parts are built in order, and each later one is made from the earlier ones.
    std::unique_ptr<drawing::Backend> backend;
    std::unique_ptr<engine::BookEngine> engine;
    std::unique_ptr<bookfile::BookSession> session;

    // Returns false when the Qt backend cannot be created or the session cannot open the file.
    // Calling it again replaces all three objects.
    bool open(const QString& path)
    {
        auto made = drawing::qt::createQtBackend();
        if (!made.ok())
            return false;
        backend = std::move(*made);
        engine = std::make_unique<engine::BookEngine>(*backend);
        session = std::make_unique<bookfile::BookSession>(*backend, *engine);
        return session->open(path.toStdString()).ok();
    }
};

}  // namespace

class SettingsDialogTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_path;
    OpenBook m_book;
    QStringList m_messages;
    QString m_chosenFile;
    // Left empty, pickFont hands the dialog no font.
    std::optional<QFont> m_chosenFont;
    std::optional<std::int32_t> m_chosenColour;
    // Counts calls of the repaintBook hook, which fire as the dialog previews typed values on the
    // book.
    int m_repaints = 0;
    QStringList m_opened;  // the windows the buttons asked for

    // Hooks that only record. openPath ignores its arguments and returns m_chosenFile. pickColour
    // returns m_chosenColour, or the colour it was offered when none is set, so an unset colour
    // leaves the value as it was. pickFont returns m_chosenFont, which may be empty.
    SettingsDialogHooks hooks()
    {
        SettingsDialogHooks h;
        h.message = [this](const QString& text) { m_messages << text; };
        h.openPath = [this](const QString&, const QString&) { return m_chosenFile; };
        h.pickColour = [this](std::int32_t colour) { return m_chosenColour.value_or(colour); };
        h.pickFont = [this](const QFont&) { return m_chosenFont; };
        h.repaintBook = [this] { ++m_repaints; };
        h.changePassword = [this] { m_opened << QStringLiteral("password"); };
        h.editPlayList = [this] { m_opened << QStringLiteral("music"); };
        return h;
    }
    std::unique_ptr<SettingsDialog> shown()
    {
        auto d = std::make_unique<SettingsDialog>(*m_book.session, *m_book.backend, QByteArray(), hooks());
        d->show();
        return d;
    }
    // The settings as a fresh session reads them from the file.
    bookfile::BookSettings stored()
    {
        m_book.session->close();
        OpenBook again;
        if (!again.open(m_path))
            return {};
        return again.session->settings();
    }
    static void setText(SettingsDialog& d, SettingsField field, const QString& text)
    {
        QLineEdit* box = d.box(field);
        // Selecting everything first makes the typed text replace the old value. Typing goes
        // through key events, so the dialog's reactions to input run, such as StartPage rewriting
        // "-1".
        box->selectAll();
        QTest::keyClicks(box, text);
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // init runs before every test function, and a random name gives each one a fresh blank
        // book.
        m_path = m_dir.filePath(QString("book%1.qwb").arg(QRandomGenerator::global()->generate()));
        QVERIFY(bookfile::writeBlankBook(jet::defaultFileSystem(), m_path.toStdString()).ok());
        QVERIFY(m_book.open(m_path));
        m_messages.clear();
        m_chosenFile.clear();
        m_chosenFont.reset();
        m_chosenColour.reset();
        m_repaints = 0;
        m_opened.clear();
    }

    void enterWritesTheChangedValues()
    {
        const bookfile::BookSettings before = m_book.session->settings();
        auto d = shown();
        // On opening, the dialog's fields match settingsFormOf the stored settings, and the
        // caption reads "name size style".
        QCOMPARE(d->form(), bookfile::settingsFormOf(before));
        QCOMPARE(d->fontCaption(), QString::fromStdString(before.font.name + " " +
                                                          std::to_string(before.font.sizePoints) + " " +
                                                          before.font.style));

        // The font dialog gives back the installed face standing in for the stored name.
        QFont chosen(QFontInfo(QFont(QString::fromStdString(before.font.name))).family());
        chosen.setPointSize(14);
        m_chosenFont = chosen;
        d->pickFont();
        // Each pick reads m_chosenColour at call time, so the value is set just before the
        // matching pick.
        m_chosenColour = 0x123456;
        d->pickShadowColour();
        m_chosenColour = 0x0000FF;
        d->pickFontColour();
        setText(*d, SettingsField::WindowWidth, "700");
        d->pageShadowBox()->setChecked(!before.font.pageShadow);
        // Return in a field accepts the dialog the same way "确 定" does.
        QTest::keyClick(d->box(SettingsField::WindowWidth), Qt::Key_Return);

        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join('\n')));
        QCOMPARE(d->result(), int(QDialog::Accepted));
        // The open session already holds the new width before stored() reads the file again.
        QCOMPARE(m_book.session->settings().windowWidth, 700);
        const bookfile::BookSettings after = stored();
        QCOMPARE(after.windowWidth, 700);
        QCOMPARE(after.windowHeight, before.windowHeight);
        QCOMPARE(after.font.name, before.font.name);
        QCOMPARE(after.font.sizePoints, 14);
        QCOMPARE(after.font.style, before.font.style);
        QCOMPARE(after.font.pageShadow, !before.font.pageShadow);
        QCOMPARE(after.shadowColour, 0x123456);
        QCOMPARE(after.font.colour, 0x0000FF);
        QCOMPARE(after.textRect.width, before.textRect.width);
        // A new window size re-encodes the backgrounds at the new page size.
        const QImage left = decoded(after.leftBackground);
        // Each background is half as wide as canvasSideFor of the width and as tall as
        // canvasSideFor of the height.
        QCOMPARE(left.size(), QSize(bookfile::canvasSideFor(700) / 2, bookfile::canvasSideFor(before.windowHeight)));
    }

    void aChosenFaceReplacesTheName()
    {
        auto d = shown();
        QFont chosen(QStringLiteral("DejaVu Sans"));
        // If QFontInfo reports another family, the face fell back to something else, and the test
        // cannot show the name being replaced.
        if (QFontInfo(chosen).family() != chosen.family())
            QSKIP("DejaVu Sans is not installed");
        chosen.setPointSize(9);
        chosen.setBold(true);
        m_chosenFont = chosen;
        d->pickFont();
        // Choosing bold puts "加粗" into the caption's style part, and that is what gets stored.
        QCOMPARE(d->fontCaption(), QStringLiteral("DejaVu Sans 9 加粗"));
        d->okButton()->click();
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join('\n')));
        const bookfile::BookSettings after = stored();
        QCOMPARE(after.font.name, std::string("DejaVu Sans"));
        QCOMPARE(after.font.style, std::string("加粗"));
    }

    void aRefusedFieldWritesNothing_data()
    {
        QTest::addColumn<SettingsField>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // Each row breaks one field's rule: letters, a value below the range, a number too big for
        // any integer, a fraction, an empty field, and 51 copies of one character against a limit
        // of 50.
        QTest::newRow("letters") << SettingsField::WindowWidth << "abc" << "错误：界面宽度应为 16 到 8192 的整数! ";
        QTest::newRow("negative") << SettingsField::DragSpeed << "-5" << "错误：鼠标翻页速度应为 10 到 50 的整数! ";
        QTest::newRow("huge") << SettingsField::WindowHeight << "99999999999999999999999"
                              << "错误：界面高度应为 16 到 8192 的整数! ";
        QTest::newRow("fraction") << SettingsField::TextHeight << "500.5"
                                  << "错误：正文位置的高应为 1 到 8192 的整数! ";
        QTest::newRow("empty") << SettingsField::NumberX << "" << "错误：页数显示位置的左应为 0 到 8192 的整数! ";
        QTest::newRow("long pattern") << SettingsField::NumberPattern << QString(51, QChar(0x9875))
                                      << "错误：页数样式不能超过 50 个字符! ";
    }
    void aRefusedFieldWritesNothing()
    {
        QFETCH(SettingsField, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        const QByteArray before = fileBytes(m_path);
        auto d = shown();
        setText(*d, SettingsField::WindowWidth, "640");  // a valid change that must not land either
        // Setting the text directly, rather than typing it, makes the field hold exactly the
        // refused text.
        d->box(field)->setText(text);
        d->okButton()->click();
        QCOMPARE(m_messages, QStringList{message});
        // The dialog stays open, the field keeps what was refused, and the book file stays the
        // same byte for byte.
        QVERIFY(d->isVisible());
        QCOMPARE(d->box(field)->text(), text);
        QCOMPARE(fileBytes(m_path), before);
    }

    void cancelAndEscWriteNothing_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("取 消") << false;
        QTest::newRow("Esc") << true;
    }
    void cancelAndEscWriteNothing()
    {
        QFETCH(bool, escape);
        // One engine step draws a page to compare against. copy() gives an image that later
        // drawing on the canvas cannot change.
        m_book.engine->step();
        const QImage book = drawing::qt::toQImage(*m_book.engine->canvas()).copy();
        const QByteArray before = fileBytes(m_path);
        auto d = shown();
        setText(*d, SettingsField::WindowWidth, "500");
        setText(*d, SettingsField::TextLeft, "30");
        // Typing into the fields sends repaints to the book, and the canvas then shows the
        // preview.
        QVERIFY(m_repaints > 0);
        QVERIFY(drawing::qt::toQImage(*m_book.engine->canvas()) != book);  // the text rectangle shows
        setText(*d, SettingsField::NumberX, "40");
        QVERIFY(drawing::qt::toQImage(*m_book.engine->canvas()) != book);  // now the page number's

        if (escape)
            QTest::keyClick(d->box(SettingsField::TextLeft), Qt::Key_Escape);
        else
            d->cancelButton()->click();
        QCOMPARE(d->result(), int(QDialog::Rejected));
        QVERIFY(!d->isVisible());
        QVERIFY(m_messages.isEmpty());
        // After closing, the canvas must again match the picture taken before the dialog opened,
        // so the preview has been removed.
        QVERIFY(drawing::qt::toQImage(*m_book.engine->canvas()) == book);
        QCOMPARE(fileBytes(m_path), before);
    }

    void backgroundsFromOnePicture()
    {
        // A 200x100 picture with a red left half (x below 100) and a blue right half.
        QImage picture(200, 100, QImage::Format_RGB32);
        picture.fill(qRgb(220, 20, 20));
        for (int y = 0; y < 100; ++y)
            for (int x = 100; x < 200; ++x)
                picture.setPixel(x, y, qRgb(20, 20, 220));
        m_chosenFile = m_dir.filePath("halves.png");
        QVERIFY(picture.save(m_chosenFile));
        const bookfile::BookSettings before = m_book.session->settings();

        auto d = shown();
        d->chooseBothBackgrounds();
        // Sampling at (50, 50) shows that the left background took the red half and the right one
        // took the blue half.
        QVERIFY(near(d->leftBackground().pixel(50, 50), qRgb(220, 20, 20)));
        QVERIFY(near(d->rightBackground().pixel(50, 50), qRgb(20, 20, 220)));
        d->okButton()->click();
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join('\n')));

        const bookfile::BookSettings after = stored();
        // The stored backgrounds are re-encoded at the page size for the current window, not at
        // the picture's size.
        const QSize page(bookfile::canvasSideFor(before.windowWidth) / 2, bookfile::canvasSideFor(before.windowHeight));
        const QImage left = decoded(after.leftBackground);
        const QImage right = decoded(after.rightBackground);
        QCOMPARE(left.size(), page);
        QCOMPARE(right.size(), page);
        QVERIFY(near(left.pixel(page.width() / 2, page.height() / 2), qRgb(220, 20, 20)));
        QVERIFY(near(right.pixel(page.width() / 2, page.height() / 2), qRgb(20, 20, 220)));
    }

    void aFileThatIsNoPictureChangesNothing()
    {
        // The name ends in .png, but the content is plain text, so it cannot be decoded as a
        // picture.
        m_chosenFile = m_dir.filePath("notes.png");
        QFile f(m_chosenFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("just text");
        f.close();
        auto d = shown();
        const QImage shownLeft = d->leftBackground();
        d->chooseBackground(false);
        d->chooseBothBackgrounds();
        // Each of the two attempts gives one message, and the first message ends with the rejected
        // path.
        QCOMPARE(m_messages.size(), 2);
        QVERIFY(m_messages[0].endsWith(m_chosenFile));
        QVERIFY(d->leftBackground() == shownLeft);
    }

    void passwordAndMusicButtonsOpenTheirWindows()
    {
        auto d = shown();
        // Clicks the first button whose caption matches and returns true. It returns false when no
        // button has that caption.
        auto click = [&](const char* caption) {
            for (QAbstractButton* b : d->findChildren<QAbstractButton*>())
                if (b->text() == QString::fromUtf8(caption))
                    return b->click(), true;
            return false;
        };
        QVERIFY(click("设置编辑密码"));
        QVERIFY(click("添加背景音乐"));
        QCOMPARE(m_opened, (QStringList{"password", "music"}));
        QVERIFY(d->isVisible());
    }

    void startPageNeverNegativeOrEmpty()
    {
        auto d = shown();
        QLineEdit* start = d->box(SettingsField::StartPage);
        setText(*d, SettingsField::StartPage, "-1");
        // A negative start page typed into the field becomes "0", and clearing the field also
        // leaves "0".
        QCOMPARE(start->text(), QStringLiteral("0"));
        start->clear();
        QCOMPARE(start->text(), QStringLiteral("0"));
        setText(*d, SettingsField::StartPage, "3");
        QCOMPARE(start->text(), QStringLiteral("3"));
    }
};

QTEST_MAIN(SettingsDialogTest)
#include "settings_dialog_test.moc"
