// The viewer window headless: start-up and its fallback, the file commands with their failure
// paths, the menu's enabling rules and the page keys, plus the arithmetic behind the input.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QtTest>

#include <random>

#include "app/about_dialog.h"
#include "app/app_texts.h"
#include "app/change_password_dialog.h"
#include "app/password_prompt.h"
#include "app/settings_dialog.h"
#include "app/book_canvas.h"
#include "app/main_window.h"
#include "app/see_through.h"
#include "engine/viewer_rules.h"
#include "bookfile/blank_book.h"
#include "bookfile/book_database.h"
#include "common/app_settings.h"
#include "common/edit_password.h"
#include "drawing/qt/qt_backend.h"
#include "resources/default_icon.h"
#include "jet/file_system.h"
#include "tests/support/damaged_book.h"

using namespace qw;
using namespace qw::engine;

// Registering SeeThroughMode with the meta-type system lets it serve as a QTest data column, as
// QTest::addColumn and QFETCH need in the see-through tests below.
Q_DECLARE_METATYPE(qw::SeeThroughMode)

namespace {

// Answers the window's dialogs from presets and records what it said.
struct ScriptedDialogs {
    // Returned by the save dialog. An empty string is how a test scripts Cancel, which is what
    // leaves Save As unfinished in startUpFallsBackToABlankBook.
    QString savePath;
    // Returned by the single-file open dialog. Tests change it between calls, and each dialog
    // reads it only when it is called.
    QString openPath;
    QStringList openPaths;
    // The answer to every yes/no question. It is false until a test sets it, so an unsaved-book
    // question defaults to No.
    bool answerYes = false;
    // The answer to every OK/Cancel question. It is false until set, so a confirmation such as
    // deleting a page is cancelled by default.
    bool answerOk = false;
    // Each message text, in the order shown. Tests use takeLast() so that a later isEmpty() check
    // covers only what came after.
    QStringList messages;
    // Each dialog title or question, in the order asked. An OK/Cancel question is stored as title
    // and text joined with no separator.
    QStringList asked;

    // The lambdas capture this, so the ScriptedDialogs must outlive the window that holds them.
    // They read the fields at call time, so changing a preset after setDialogs still takes effect.
    Dialogs make()
    {
        Dialogs d;
        d.savePath = [this](const QString& title, const QString&) {
            asked << title;
            return savePath;
        };
        d.openPath = [this](const QString& title, const QString&) {
            asked << title;
            return openPath;
        };
        d.openPaths = [this](const QString& title, const QString&) {
            asked << title;
            return openPaths;
        };
        // The title and text are joined with no separator, which is why
        // pageCommandsFollowTheTargetPage compares against kConfirmDeleteTitle +
        // kConfirmDeletePage.
        d.askOkCancel = [this](const QString& title, const QString& text) {
            asked << title + text;
            return answerOk;
        };
        // Only the text is kept. The second argument is dropped, so tests compare message bodies
        // alone.
        d.message = [this](const QString& text, const QString&) { messages << text; };
        d.askYesNo = [this](const QString& text) {
            asked << text;
            return answerYes;
        };
        return d;
    }
};

// Gives an empty array when the file cannot be opened, so a missing file and an empty file compare
// equal here.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns the path on success and an empty string when saving fails. The format follows the file's
// suffix, which is PNG for every caller.
QString writePicture(const QString& path, int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path) ? path : QString();
}

// Encodes into an in-memory buffer as PNG and copies the bytes out through std::byte pointers. If
// encoding fails, the result is empty.
common::Bytes pngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const auto* p = reinterpret_cast<const std::byte*>(bytes.constData());
    return common::Bytes(p, p + bytes.size());
}

// A flat 200×150 single-colour image, which PNG stores in very little space.
common::Bytes bytesOfPicture(QRgb colour)
{
    QImage image(200, 150, QImage::Format_RGB32);
    image.fill(colour);
    return pngBytes(image);
}

// A picture too big to be kept inside its row, as photos are.
common::Bytes noisyPicture(int seed)
{
    QImage image(120, 90, QImage::Format_RGB32);
    // The seed is multiplied and offset so that each page number gives a different, reproducible
    // start state.
    std::uint32_t state = static_cast<std::uint32_t>(seed) * 2654435761u + 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // A linear congruential step in unsigned 32-bit arithmetic. Its wraparound is defined,
            // and each pixel takes the next state.
            state = state * 1103515245u + 12345u;
            // Shifting right by 8 leaves the top 24 bits for red, green and blue. The pixels are
            // therefore noise that PNG cannot compress much.
            image.setPixel(x, y, state >> 8);
        }
    return pngBytes(image);
}

// 编号 of each page row, in order.
QList<int> rowIds(const QString& book)
{
    // Stays empty when the database does not open, so an expected list such as {1, 2, 3} then
    // fails to compare.
    QList<int> ids;
    bookfile::BookDatabase db;
    if (!db.open(book.toStdString(), common::databasePassword()).ok())
        return ids;
    // No ORDER BY is given, so the list follows the order in which the recordset returns the rows.
    auto rs = db.query("select * from 数据表");
    // The loop stops at the end of the rows, or as soon as the recordset reports a failure.
    for (rs->moveFirst(); rs.ok() && !rs->isAtEnd(); rs->moveNext())
        ids << static_cast<int>(*rs->integer("编号"));
    return ids;
}

// Gives the book an edit password: its check block and its digest.
bool protectBook(const QString& book, const char* password)
{
    bookfile::BookDatabase db;
    if (!db.open(book.toStdString(), common::databasePassword()).ok())
        return false;
    // The check block is built from the default icon and the password, and goes into [ico] of the
    // 配置表 row whose 编号 is 1.
    const common::Bytes block = common::makeCheckBlock(resources::defaultIcon(), password);
    // The digest is stored as raw bytes in [字段3] of the 数据表 row whose 编号 is 1. The && skips this
    // update when the first one fails.
    const std::string digest = common::editPasswordDigest(password);
    const auto* d = reinterpret_cast<const std::byte*>(digest.data());
    return db.execute("update 配置表 set [ico]=? where 编号=1", {bookfile::Parameter(block)}).ok() &&
           db.execute("update 数据表 set [字段3]=? where 编号=1",
                      {bookfile::Parameter(common::Bytes(d, d + digest.size()))})
               .ok();
}

// sendEvent delivers the key synchronously, so the window has handled it before this returns. No
// key release is sent.
void pressKey(QWidget& w, int key)
{
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &e);
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // One temporary directory is shared by every test, so each test uses its own file names. The
    // directory is removed when the test object is destroyed.
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Returns an empty string when the blank book cannot be written. started() then hands that
    // empty string to startUp, which takes the fallback path.
    QString writeBook(const QString& name) const
    {
        const QString p = path(name);
        return bookfile::writeBlankBook(jet::defaultFileSystem(), p.toStdString()).ok() ? p : QString();
    }
    // A window started on a fresh book of its own.
    std::unique_ptr<MainWindow> started(ScriptedDialogs& dialogs, const QString& bookName)
    {
        auto w = std::make_unique<MainWindow>();
        w->setDialogs(dialogs.make());
        const QString book = writeBook(bookName);
        if (!w->startUp(book, m_dir.path()))
            return nullptr;
        w->finishTurn();
        return w;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // startUp's fallback book lands in TMPDIR, which is why startUpFallsBackToABlankBook
        // expects path("lsszk.qwb").
        qputenv("TMPDIR", m_dir.path().toUtf8());  // the fallback book goes here, not into /tmp
    }

    // "文件关联(.qwb)" writes the user's association for this very program and says so; a
    // failed write is shown with its cause instead of passing for success.
    void fileAssociationReportsSuccessAndFailure()
    {
        // qgetenv gives a null array for an unset variable. The restore at the end uses that to
        // unset, rather than set an empty value.
        const QByteArray oldData = qgetenv("XDG_DATA_HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
        const QString data = path("assoc/data"), config = path("assoc/config");
        qputenv("XDG_DATA_HOME", data.toUtf8());
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        ScriptedDialogs d;
        MainWindow w;
        w.setDialogs(d.make());
        w.associateFiles();
        // Both lookups go to the redirected XDG directories, so the test never touches the user's
        // real association files.
        QCOMPARE(d.messages, QStringList{QStringLiteral("文件关联成功!  ")});
        const QByteArray entry = fileBytes(data + "/applications/qwbook.desktop");
        QVERIFY2(entry.contains(QCoreApplication::applicationFilePath().toUtf8() + " %f"), entry.constData());
        QVERIFY(fileBytes(config + "/mimeapps.list").contains("application/x-qwbook=qwbook.desktop"));

        // A plain file named "mime" sits where a directory is expected under the data home, so
        // writing below it must fail. The message has to name that path.
        const QString blocked = path("assoc-blocked");
        QVERIFY(QDir().mkpath(blocked));
        QFile file(blocked + "/mime");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("XDG_DATA_HOME", blocked.toUtf8());
        d.messages.clear();
        w.associateFiles();
        QCOMPARE(d.messages.size(), 1);
        QVERIFY2(d.messages[0].startsWith(QStringLiteral("文件关联失败!  ")), qPrintable(d.messages[0]));
        QVERIFY2(d.messages[0].contains(blocked + "/mime"), qPrintable(d.messages[0]));

        // Restoration runs only if every check above passed, since a failed QCOMPARE returns from
        // the test early.
        qputenv("XDG_DATA_HOME", oldData);
        qputenv("XDG_CONFIG_HOME", oldConfig);
        if (oldData.isNull())
            qunsetenv("XDG_DATA_HOME");
        if (oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
    }

    void rules_data()
    {
        // One row per spread of an 8-page book. The flags are the expected enabled state of the
        // previous, next, text-editor and titles items.
        QTest::addColumn<int>("spread");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("previous");
        QTest::addColumn<bool>("next");
        QTest::addColumn<bool>("editor");
        QTest::addColumn<bool>("titles");
        // 8 pages: spreads 1 (front cover) … 4 (back cover).
        QTest::newRow("front cover") << 1 << false << false << true << false << false;
        // The inside spread 2 enables every item. The back cover (spread 4) keeps previous and
        // titles but has no next and no editor.
        QTest::newRow("inside") << 2 << false << true << true << true << true;
        QTest::newRow("back cover") << 4 << false << true << false << false << true;
        // With a novel pending, turning still works but the editor and titles stay disabled, even
        // on an inside spread.
        QTest::newRow("novel pending") << 2 << true << true << true << false << false;
    }
    void rules()
    {
        QFETCH(int, spread);
        QFETCH(bool, pending);
        // The page count is fixed at 8 for every row, so only the spread and the pending flag
        // vary.
        const MenuRules r = menuRulesFor(spread, 8, pending);
        QFETCH(bool, previous);
        QFETCH(bool, next);
        QFETCH(bool, editor);
        QFETCH(bool, titles);
        QCOMPARE(r.previous, previous);
        QCOMPARE(r.next, next);
        QCOMPARE(r.textEditor, editor);
        QCOMPARE(r.titles, titles);
    }

    void inputArithmetic()
    {
        // With a width of 802 the centre is 401. 401 itself counts as left, and 401.001 already
        // counts as right.
        QVERIFY(!isRightOfCentre(401, 802));  // the centre line is the left page
        QVERIFY(isRightOfCentre(401.001, 802));
        // Start 300, pointer 400 gives -10. Swapping the two points gives +10, and passing true as
        // the third argument flips the sign back to +10.
        QCOMPARE(dragFlipSpeed(300, 400, false, 20), -10);  // pointer 100 px right: turn on
        QCOMPARE(dragFlipSpeed(400, 300, false, 20), 10);
        QCOMPARE(dragFlipSpeed(300, 400, true, 20), 10);
        // 319 and 300 are 19 apart, below the threshold of 20, so the speed is 0.
        QCOMPARE(dragFlipSpeed(319, 300, false, 20), 0);  // less than 20 px apart: the page holds
        // 开始页数 0 (offset 2), 8 pages: 1 -> spread 2 (rounded from 1.5), 0 -> spread 1, past the
        // end -> the last open spread.
        QCOMPARE(std::lround(spreadForTypedPage(1, 2, 8)), 2L);
        // lround rounds 1.5 away from zero to 2, while a typed 0 lands exactly on spread 1.
        QCOMPARE(std::lround(spreadForTypedPage(0, 2, 8)), 1L);
        // Typed page 99 gives exactly 3.0. With 8 pages, spread 4 is the back cover, so 3 is the
        // last spread with both pages open.
        QCOMPARE(spreadForTypedPage(99, 2, 8), 3.0);
        // With the flag true the cover turns are at spreads 1 and 3. With it false they are at 2
        // and 4. Spread 2 and spread 3 respectively are not cover turns.
        QVERIFY(isCoverTurn(1, 8, true) && isCoverTurn(3, 8, true) && !isCoverTurn(2, 8, true));
        QVERIFY(isCoverTurn(2, 8, false) && isCoverTurn(4, 8, false) && !isCoverTurn(3, 8, false));
        // A positive speed is kept as it is. A negative one (-34) is replaced by the stored value
        // (50), and a zero stored value becomes 1.
        QCOMPARE(keptTurnSpeed(7, 50), 7);
        QCOMPARE(keptTurnSpeed(-34, 50), 50);
        QCOMPARE(keptTurnSpeed(0, 0), 1);  // a stored 程序速度 of 0 must not stall every turn
    }

    void seeThroughModeFollowsTheDesktop_data()
    {
        QTest::addColumn<bool>("onX11");
        QTest::addColumn<bool>("compositor");
        QTest::addColumn<SeeThroughMode>("mode");
        // Only X11 gets see-through at all: a window mask without a compositor, and per-pixel
        // alpha with one. Off X11 a reported compositor changes nothing.
        QTest::newRow("X11, no compositor") << true << false << SeeThroughMode::WindowMask;
        QTest::newRow("X11, compositor") << true << true << SeeThroughMode::PerPixelAlpha;
        QTest::newRow("no X11") << false << false << SeeThroughMode::None;
        QTest::newRow("no X11, compositor reported") << false << true << SeeThroughMode::None;
    }
    void seeThroughModeFollowsTheDesktop()
    {
        QFETCH(bool, onX11);
        QFETCH(bool, compositor);
        QFETCH(SeeThroughMode, mode);
        QCOMPARE(seeThroughModeFor(onX11, compositor), mode);
    }

    void keyCutFollowsTheCompositor()
    {
        // Without see-through nothing is cut. A window mask cuts by the mask, and per-pixel alpha
        // with a running compositor cuts input only.
        QCOMPARE(keyCutFor(SeeThroughMode::None, true), KeyCut::None);
        QCOMPARE(keyCutFor(SeeThroughMode::WindowMask, true), KeyCut::WindowMask);
        QCOMPARE(keyCutFor(SeeThroughMode::PerPixelAlpha, true), KeyCut::InputShape);
        // A translucent window whose compositor stopped would show its key pixels black.
        QCOMPARE(keyCutFor(SeeThroughMode::PerPixelAlpha, false), KeyCut::WindowMask);
    }

    void windowMaskCutsTheKeyButKeepsTheHintPanel()
    {
        ScriptedDialogs d;
        // The mode is passed to the constructor, so the window uses the mask path whatever the
        // test desktop reports.
        MainWindow w(SeeThroughMode::WindowMask);
        w.setDialogs(d.make());
        QVERIFY(w.startUp(writeBook("mask.qwb"), m_dir.path()));
        w.show();  // a hidden window's panels get no show and hide events
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.finishTurn();
        // The left quarter of the window is the blank page beside the closed cover at spread 1,
        // and the right quarter is the cover itself.
        const QPoint beside(w.width() / 4, w.height() / 2);
        QVERIFY(!w.mask().contains(beside));  // the blank page left of the closed cover
        QVERIFY(w.mask().contains(QPoint(w.width() * 3 / 4, w.height() / 2)));

        // Opening a second book is what brings the hint panel up. It is visible after finishTurn
        // because it stays up a little after the load.
        d.openPath = writeBook("mask-next.qwb");
        w.openBook();  // the hint panel stays up a little after the load
        w.finishTurn();
        auto* hint = w.findChild<QWidget*>(QStringLiteral("图片框_提示"));
        QVERIFY(hint && !hint->isHidden());
        // Four pixels inside the hint's top-left corner, checked to lie in the left half, where
        // the key would otherwise be cut away.
        const QPoint hintOverKey(hint->x() + 4, hint->y() + 4);
        QVERIFY(hintOverKey.x() < w.width() / 2);
        QVERIFY(w.mask().contains(hintOverKey));
        QVERIFY(!w.mask().contains(beside));
        // Hiding the panel must shrink the mask again, which shows that the mask follows the
        // panel's hide event.
        hint->hide();
        QVERIFY(!w.mask().contains(hintOverKey));
    }

    void onlyExactKeyPixelsAreSeeThrough()
    {
        // Every pixel starts as the key colour, then two are set to other colours.
        QImage canvas(4, 2, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(kColourKeyRgb);
        canvas.setPixel(1, 0, qRgb(230, 230, 254));
        canvas.setPixel(2, 1, qRgb(10, 20, 30));
        // Cropping to (1,0,3,2) gives a 3×2 image. shown(0,0) is canvas(1,0) and shown(1,1) is
        // canvas(2,1), the two non-key pixels.
        const QImage shown = keyMadeTransparent(canvas, QRect(1, 0, 3, 2));
        QCOMPARE(shown.size(), QSize(3, 2));
        QCOMPARE(shown.pixel(0, 0), qRgb(230, 230, 254));
        QCOMPARE(shown.pixel(1, 1), qRgb(10, 20, 30));
        // shown(1,0) is canvas(2,0) and shown(2,1) is canvas(3,1). Both are still the key, so both
        // have alpha 0.
        QCOMPARE(qAlpha(shown.pixel(1, 0)), 0);
        QCOMPARE(qAlpha(shown.pixel(2, 1)), 0);
        // The region is computed on the whole uncropped canvas, so it holds exactly the two 1×1
        // squares that are not the key.
        const QRegion catching = opaqueRegion(canvas);
        QCOMPARE(catching, QRegion(1, 0, 1, 1) + QRegion(2, 1, 1, 1));
    }

    // The closed front cover: the blank page left of it must vanish, cover label included.
    void closedBookShowsTheDesktopBesideTheCover_data()
    {
        QTest::addColumn<SeeThroughMode>("mode");
        QTest::addColumn<int>("besideAlpha");
        // With a compositor the pixel beside the cover is transparent. With a window mask it stays
        // opaque key colour, because the mask, not the pixels, does the cutting.
        QTest::newRow("compositor: alpha 0") << SeeThroughMode::PerPixelAlpha << 0;
        QTest::newRow("window mask: the key, cut by the mask") << SeeThroughMode::WindowMask << 255;
    }
    void closedBookShowsTheDesktopBesideTheCover()
    {
        QFETCH(SeeThroughMode, mode);
        QFETCH(int, besideAlpha);
        ScriptedDialogs d;
        MainWindow w(mode);
        w.setDialogs(d.make());
        // The mode's integer value goes into the file name, so the two rows do not share a book.
        QVERIFY(w.startUp(writeBook(QStringLiteral("see-through-%1.qwb").arg(static_cast<int>(mode))), m_dir.path()));
        w.finishTurn();
        pressKey(w, Qt::Key_Right);  // open and close again, so the cover label lies on the left
        w.finishTurn();
        pressKey(w, Qt::Key_Left);
        w.finishTurn();
        QCOMPARE(w.engine().currentSpreadNumber(), 1);
        // The conversion to ARGB32 makes qAlpha read straight alpha from the grab.
        const QImage shot = w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QRgb beside = shot.pixel(w.width() / 4, w.height() / 2);
        QCOMPARE(qAlpha(beside), besideAlpha);
        // Only the window-mask row checks the colour, since a fully transparent pixel's colour
        // carries no meaning.
        if (besideAlpha != 0)
            QCOMPARE(beside, kColourKeyRgb);
        QCOMPARE(qAlpha(shot.pixel(w.width() * 3 / 4, w.height() / 2)), 255);  // the cover
    }

    void startUpOpensTheNamedBook()
    {
        ScriptedDialogs d;
        auto w = started(d, "named.qwb");
        QVERIFY(w);
        QCOMPARE(w->currentBookPath(), path("named.qwb"));
        QCOMPARE(w->windowTitle(), path("named.qwb") + texts::kCaptionSeparator + texts::kProgramTitle);
        // A fresh blank book gives an 800×588 window and 6 pages, and needs no password, so
        // editing is unlocked.
        QCOMPARE(w->size(), QSize(800, 588));
        QCOMPARE(w->engine().pageCount(), 6);
        QVERIFY(w->editUnlocked());
        QVERIFY(!w->engineRunning());
        QVERIFY(d.messages.isEmpty());
    }

    void startUpFallsBackToABlankBook()
    {
        // The two arguments are an empty one and a path to a file that does not exist. Both must
        // end in the same fallback.
        for (const QString& argument : {QString(), path("missing.qwb")}) {
            ScriptedDialogs d;
            MainWindow w;
            w.setDialogs(d.make());
            // No argument and no lsszk.qwb beside the program, or a missing file.
            QVERIFY(w.startUp(argument, path("no-program-dir")));
            // The fallback is written under TMPDIR, which initTestCase pointed at the test
            // directory.
            QCOMPARE(w.currentBookPath(), path("lsszk.qwb"));
            QVERIFY(w.windowTitle().startsWith(texts::kUnsavedCaption));
            QVERIFY(d.messages.isEmpty());
            // Exit asks the unsaved question; Yes leads to Save As (cancelled) and keeps running.
            d.answerYes = true;
            // Yes leads to Save As. The empty savePath cancels it, so exitProgram returns false
            // and the book stays open.
            QVERIFY(!w.exitProgram());
            QCOMPARE(d.asked, QStringList({texts::kUnsavedQuestion, texts::kSaveDialogTitle}));
            QVERIFY(w.bookOpen());
        }
    }

    void startUpFailsWhenNoBookCanBeWritten()
    {
        const QByteArray saved = qgetenv("TMPDIR");
        // A TMPDIR that does not exist leaves nowhere to write the fallback, so startUp must fail.
        qputenv("TMPDIR", path("no/such/dir").toUtf8());
        ScriptedDialogs d;
        MainWindow w;
        w.setDialogs(d.make());
        QVERIFY(!w.startUp(path("missing.qwb"), path("nowhere")));
        // Restored straight after startUp, before any check that could return from the test early.
        qputenv("TMPDIR", saved);
        // Failing start-up shows exactly one message and leaves no book open.
        QCOMPARE(d.messages, QStringList({texts::kStartUpFailed}));
        QVERIFY(!w.bookOpen());
    }

    void openReplacesTheBookOrKeepsThePrevious()
    {
        ScriptedDialogs d;
        auto w = started(d, "first.qwb");
        QVERIFY(w);
        QFile junk(path("junk.qwb"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // 8192 bytes of 'x' make a file that exists but is no book. The next bad paths are a
        // missing file and a directory.
        junk.write(QByteArray(8192, 'x'));
        junk.close();
        for (const QString& bad : {path("junk.qwb"), path("absent.qwb"), m_dir.path()}) {
            d.openPath = bad;
            w->openBook();
            // takeLast also empties the list for the check after the loop. Each failure leaves the
            // first book, its path and its 6 pages in place.
            QCOMPARE(d.messages.takeLast(), QString(texts::kOpenFailed));
            QCOMPARE(w->currentBookPath(), path("first.qwb"));
            QVERIFY(w->bookOpen());
            QCOMPARE(w->engine().pageCount(), 6);
        }
        d.openPath = writeBook("second.qwb");
        w->openBook();
        QVERIFY(d.messages.isEmpty());
        QCOMPARE(w->currentBookPath(), path("second.qwb"));
        // The caption is the book's path, then the separator, then the program title, as at
        // start-up.
        QCOMPARE(w->windowTitle(), path("second.qwb") + texts::kCaptionSeparator + texts::kProgramTitle);
        // An empty path is the script's Cancel. The book must stay unchanged.
        d.openPath.clear();  // cancelled: nothing changes
        w->openBook();
        QCOMPARE(w->currentBookPath(), path("second.qwb"));
    }

    void openFailureKeepsThePreviousBookShown_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray blank = fileBytes(writeBook("blank-for-cutting.qwb"));
        // The blank book is larger than 8192 bytes, so the half cut and the 4096-byte cut are both
        // real truncations of it.
        QVERIFY(blank.size() > 8192);
        // A fixed seed keeps the noise row the same on every run.
        std::mt19937 random(20261213);
        QByteArray noise(64 * 1024, '\0');
        for (char& c : noise)
            c = static_cast<char>(random() & 0xFF);
        QTest::newRow("random bytes") << noise;
        QTest::newRow("text file") << QByteArray("这不是一本书。\r\nJust a novel.\r\n").repeated(500);
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("blank book cut in half") << blank.left(blank.size() / 2);
        QTest::newRow("blank book, header page only") << blank.left(4096);
        const QByteArray password = qgetenv("QWBOOK_DB_PASSWORD");
        // A book written under another database password. The previous value is restored straight
        // after, and unset again if it was unset before.
        qputenv("QWBOOK_DB_PASSWORD", "135791");
        const QByteArray otherPassword = fileBytes(writeBook("other-password.qwb"));
        password.isNull() ? qunsetenv("QWBOOK_DB_PASSWORD") : qputenv("QWBOOK_DB_PASSWORD", password);
        // The two books have the same size but different bytes, so only the password makes the
        // book unreadable.
        QVERIFY(otherPassword.size() == blank.size() && otherPassword != blank);
        QTest::newRow("book with another password") << otherPassword;
    }
    void openFailureKeepsThePreviousBookShown()
    {
        QFETCH(QByteArray, bytes);
        // The row's data tag goes into the file name, so each row writes its own bad file.
        const QString bad = path(QStringLiteral("bad-%1.qwb").arg(QTest::currentDataTag()));
        {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(bytes), bytes.size());
        }
        ScriptedDialogs d;
        auto w = started(d, "kept.qwb");
        QVERIFY(w);
        pressKey(*w, Qt::Key_Right);
        w->finishTurn();
        const QString caption = w->windowTitle();
        const int spread = w->engine().currentSpreadNumber();
        const int pages = w->engine().pageCount();
        // copy() takes a deep copy, so the reference stays fixed even if the image shares the
        // canvas's pixels.
        const QImage shown = drawing::qt::toQImage(*w->engine().canvas()).copy();
        QCOMPARE(spread, 2);

        d.openPath = bad;
        w->openBook();
        w->finishTurn();
        QCOMPARE(d.messages, QStringList({texts::kOpenFailed}));
        // The exact text is pinned here, so a change to the failure message shows up in this test.
        QCOMPARE(QString(texts::kOpenFailed), QString::fromUtf8("打开错误：无法识别图书数据！ "));
        QVERIFY(w->bookOpen());
        QCOMPARE(w->currentBookPath(), path("kept.qwb"));
        QCOMPARE(w->windowTitle(), caption);
        QCOMPARE(w->engine().currentSpreadNumber(), spread);
        QCOMPARE(w->engine().pageCount(), pages);
        QVERIFY(drawing::qt::toQImage(*w->engine().canvas()) == shown);
        // The bad file must be byte-for-byte unchanged after the attempt.
        QCOMPARE(fileBytes(bad), bytes);  // a failed open writes nothing into the file
    }

    // A damaged picture costs only its page: one that does not read names its page as the book
    // opens, one that fails to decode names its page when its spread is shown; both pages look
    // like pages without a picture and the window goes on.
    void damagedPicturesShowTheDefaultBackground()
    {
        ScriptedDialogs d;
        auto w = started(d, "damaged.qwb");
        QVERIFY(w);
        const QString damaged = path("damaged.qwb");
        // Pages 3 and 4 get distinct flat pictures. Their rows are then damaged in two different
        // ways.
        QVERIFY(w->session().replacePicture(3, bytesOfPicture(qRgb(200, 30, 30)), false, false).ok());
        QVERIFY(w->session().replacePicture(4, bytesOfPicture(qRgb(30, 200, 30)), false, false).ok());
        const QString plain = path("damaged-plain.qwb");
        // The undamaged copy later serves as the reference for what correct pages look like.
        QVERIFY(QFile::copy(damaged, plain));
        const QList<int> ids = rowIds(damaged);
        // A blank book plus the two pictures gives three rows. ids[1] and ids[2] are the rows
        // damaged below.
        QCOMPARE(ids.size(), 3);
        d.openPath = writeBook("damaged-other.qwb");  // lets go of the book before it is damaged
        w->openBook();
        w->finishTurn();
        // One row is broken so that it does not read, and the other gets content that reads but is
        // not a picture.
        QVERIFY(test::breakPictureRow(damaged.toStdString(), ids[1]));
        QVERIFY(test::storePicture(damaged.toStdString(), ids[2], test::packedNonPicture()));

        d.messages.clear();
        d.openPath = damaged;
        w->openBook();
        w->finishTurn();
        QCOMPARE(w->currentBookPath(), damaged);
        QCOMPARE(QString(texts::kDamagedPictures), QString::fromUtf8("以下书页的图片已损坏,将以默认背景显示："));

        // Pages 3 and 4 are each named once: when the open or the read-ahead of their spread
        // finds them, and at the latest when they are shown.
        pressKey(*w, Qt::Key_Right);
        w->finishTurn();
        QCOMPARE(w->engine().currentSpreadNumber(), 2);
        QStringList named;
        for (const QString& m : d.messages) {
            QVERIFY(m.startsWith(QString::fromUtf8(texts::kDamagedPictures)));
            // Each message is the header followed by page numbers separated by spaces. Sorting
            // makes the check independent of which page was reported first.
            named += m.mid(QString::fromUtf8(texts::kDamagedPictures).size()).split(' ', Qt::SkipEmptyParts);
        }
        named.sort();
        QCOMPARE(named, (QStringList{"3", "4"}));

        ScriptedDialogs dPlain;
        // A second window opens the undamaged copy and deletes the two pictures. Its spread 2 is
        // what the damaged book must look like.
        auto reference = started(dPlain, "damaged-reference.qwb");
        QVERIFY(reference);
        dPlain.openPath = plain;
        reference->openBook();
        QVERIFY(reference->session().deletePicture(3).ok());
        QVERIFY(reference->session().deletePicture(4).ok());
        pressKey(*reference, Qt::Key_Right);
        reference->finishTurn();
        QVERIFY(dPlain.messages.isEmpty());
        QVERIFY(drawing::qt::toQImage(*w->engine().canvas()) == drawing::qt::toQImage(*reference->engine().canvas()));

        // On through the book and back: each page is named once.
        d.messages.clear();
        pressKey(*w, Qt::Key_Right);
        w->finishTurn();
        pressKey(*w, Qt::Key_Left);
        w->finishTurn();
        QCOMPARE(w->engine().currentSpreadNumber(), 2);
        QVERIFY(d.messages.isEmpty());
        QVERIFY(w->bookOpen());
    }

    // A picture damaged in the file while the window has its book open (behind its back) costs
    // only its page: its spread shows it as a page without a picture, the page is named once,
    // and the window goes on turning.
    void picturesDamagedWhileOpenShowTheDefaultBackground()
    {
        ScriptedDialogs d;
        auto w = started(d, "damaged-while-open.qwb");
        QVERIFY(w);
        const QString book = path("damaged-while-open.qwb");
        // Adds pages 3 to 12 with noisy pictures, large enough that each has to be read from the
        // file.
        for (int page = 3; page <= 12; ++page) {
            QVERIFY(w->session().addPage().ok());
            const Status st = w->session().replacePicture(page, noisyPicture(page), false, false);
            QVERIFY2(st.ok(), st.toString().c_str());
        }
        const QString reference = path("damaged-while-open-reference.qwb");
        QVERIFY(QFile::copy(book, reference));

        // Opened afresh: only the first spreads are read.
        d.openPath = writeBook("damaged-while-open-other.qwb");
        w->openBook();
        d.openPath = book;
        w->openBook();
        w->finishTurn();
        QCOMPARE(w->currentBookPath(), book);
        constexpr int kPage = 9;  // spread 5, left
        // The row is damaged only while its picture is still unread, so the failure is met when
        // the spread is read, not taken from the cache.
        QVERIFY(!w->engine().pictures().cached(kPage));
        QVERIFY(test::breakPictureRow(book.toStdString(), w->session().recordIdOf(kPage)));

        d.messages.clear();
        // Four presses move from spread 1 to spread 5, where page 9 is shown.
        for (int spread = 2; spread <= 5; ++spread) {
            pressKey(*w, Qt::Key_Right);
            w->finishTurn();
        }
        QCOMPARE(w->engine().currentSpreadNumber(), 5);
        // Exactly one message: the header, then "9" and a trailing space.
        QCOMPARE(d.messages, QStringList{QString::fromUtf8(texts::kDamagedPictures) + "9 "});

        ScriptedDialogs dReference;
        auto expected = started(dReference, "damaged-while-open-expected.qwb");
        QVERIFY(expected);
        dReference.openPath = reference;
        expected->openBook();
        QVERIFY(expected->session().deletePicture(kPage).ok());
        // Turns the reference window on from wherever it stands to spread 5, so both canvases show
        // the same spread.
        for (int spread = expected->engine().currentSpreadNumber(); spread < 5; ++spread) {
            pressKey(*expected, Qt::Key_Right);
            expected->finishTurn();
        }
        QCOMPARE(expected->engine().currentSpreadNumber(), 5);
        QVERIFY(drawing::qt::toQImage(*w->engine().canvas()) == drawing::qt::toQImage(*expected->engine().canvas()));

        // The window goes on: on and back, and the page is not named again.
        pressKey(*w, Qt::Key_Right);
        w->finishTurn();
        pressKey(*w, Qt::Key_Left);
        w->finishTurn();
        QCOMPARE(w->engine().currentSpreadNumber(), 5);
        // The count is still 1 after turning on and back.
        QCOMPARE(d.messages.size(), 1);
        QVERIFY(w->bookOpen());
    }

    void newWritesABlankBookWithTheExtension()
    {
        ScriptedDialogs d;
        auto w = started(d, "before-new.qwb");
        QVERIFY(w);
        // No extension was typed, so ".qwb" is added. The caption is the bare path here, without
        // the program title used at start-up.
        d.savePath = path("mybook");
        w->newBook();
        QVERIFY(d.messages.isEmpty());
        QCOMPARE(w->currentBookPath(), path("mybook.qwb"));
        QCOMPARE(w->windowTitle(), path("mybook.qwb"));
        QVERIFY(QFile::exists(path("mybook.qwb")));
        // An upper-case ".QWB" counts as the extension and is kept as typed, with nothing
        // appended.
        d.savePath = path("UPPER.QWB");
        w->newBook();
        QCOMPARE(w->currentBookPath(), path("UPPER.QWB"));

        // The directory is missing, so the new book cannot be written. The message appears and the
        // book open before stays open.
        d.savePath = path("no/such/dir/x.qwb");
        w->newBook();
        QCOMPARE(d.messages, QStringList({texts::kNewFailed}));
        QCOMPARE(w->currentBookPath(), path("UPPER.QWB"));  // the open book stays
        QVERIFY(w->bookOpen());
    }

    void saveAsCopiesTheBook()
    {
        ScriptedDialogs d;
        auto w = started(d, "source.qwb");
        QVERIFY(w);
        d.savePath = path("copy");
        w->saveAs();
        QVERIFY(d.messages.isEmpty());
        QCOMPARE(w->currentBookPath(), path("copy.qwb"));
        QCOMPARE(w->windowTitle(), path("copy.qwb"));
        QVERIFY(w->bookOpen());
        // The copy must match the source byte for byte, and the window moves over to the copy.
        QCOMPARE(fileBytes(path("copy.qwb")), fileBytes(path("source.qwb")));

        d.savePath = path("no/such/dir/copy.qwb");
        w->saveAs();
        QCOMPARE(d.messages, QStringList({texts::kSaveFailed}));
        QCOMPARE(w->currentBookPath(), path("copy.qwb"));
        QVERIFY(w->bookOpen());
    }

    void menuFollowsTheSpread()
    {
        ScriptedDialogs d;
        auto w = started(d, "menu.qwb");
        QVERIFY(w);
        // The canvas is 2 pixels wider than the 800-pixel window. Half of it, 401, is the centre,
        // which counts as the left page.
        const int canvasWidth = 802;
        w->prepareMenu(canvasWidth / 2.0);
        QVERIFY(!w->targetRight());
        QVERIFY(!w->action(texts::kMenuPrevious)->isEnabled());
        QVERIFY(w->action(texts::kMenuNext)->isEnabled());

        // Blank book: 6 pages, the last spread is 3.
        for (int i = 0; i < 2; ++i) {
            // Right then Down: two forward turns from spread 1 reach spread 3, the last spread of
            // a 6-page book.
            pressKey(*w, i == 0 ? Qt::Key_Right : Qt::Key_Down);
            w->finishTurn();
        }
        QCOMPARE(w->engine().currentSpreadNumber(), 3);
        // 402 is one pixel right of centre, so the right page is the target.
        w->prepareMenu(canvasWidth / 2.0 + 1);
        QVERIFY(w->targetRight());
        QVERIFY(w->action(texts::kMenuPrevious)->isEnabled());
        QVERIFY(!w->action(texts::kMenuNext)->isEnabled());
        // Items of features this window does not have yet stay grey.
        QVERIFY(!w->action(texts::kMenuTextEditor)->isEnabled());
    }

    void keysTurnAndGoToTypedPages()
    {
        ScriptedDialogs d;
        auto w = started(d, "keys.qwb");
        QVERIFY(w);
        pressKey(*w, Qt::Key_Right);
        QVERIFY(w->engineRunning());
        w->finishTurn();
        QCOMPARE(w->engine().currentSpreadNumber(), 2);
        pressKey(*w, Qt::Key_Up);  // closing onto the front cover
        w->finishTurn();
        QCOMPARE(w->engine().currentSpreadNumber(), 1);
        // Typing "99" then Return goes past the end, to spread 2, the last open spread of the
        // 6-page book.
        pressKey(*w, Qt::Key_9);
        pressKey(*w, Qt::Key_9);
        pressKey(*w, Qt::Key_Return);  // past the end: the last open spread
        w->finishTurn();
        QCOMPARE(w->engine().currentSpreadNumber(), 2);
        // Key_Enter from the keypad is accepted like Return. A typed 0 gives spread 1.
        pressKey(*w, Qt::Key_0);
        pressKey(*w, Qt::Key_Enter);
        w->finishTurn();
        QCOMPARE(w->engine().currentSpreadNumber(), 1);
        // Once the last entry has been used, Return with nothing typed starts no turn.
        pressKey(*w, Qt::Key_Return);  // nothing typed: nothing happens
        QVERIFY(!w->engineRunning());
    }

    void flipModeMenuCarriesOneCheckMark()
    {
        ScriptedDialogs d;
        auto w = started(d, "modes.qwb");
        QVERIFY(w);
        QVERIFY(w->action(texts::kMenuDefaultMode)->isChecked());
        w->action("ms5")->trigger();
        QCOMPARE(w->flipMode(), engine::FlipMode::Blinds);
        QVERIFY(w->action("ms5")->isChecked());
        QVERIFY(!w->action(texts::kMenuDefaultMode)->isChecked());
        // Opening the closed book uses the curl even in mode 5.
        pressKey(*w, Qt::Key_Right);
        QVERIFY(!w->engine().transitionPlaying());
        w->finishTurn();
        QCOMPARE(w->engine().currentSpreadNumber(), 2);
    }

    void clicksOnTheCanvas()
    {
        ScriptedDialogs d;
        auto w = started(d, "mouse.qwb");
        QVERIFY(w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto* canvas = w->findChild<BookCanvas*>();
        QVERIFY(canvas);
        const QPoint right(canvas->width() * 3 / 4, canvas->height() / 2);
        const QPoint left(canvas->width() / 4, canvas->height() / 2);

        // In a transition mode a press alone does nothing; the release turns.
        w->setFlipMode(engine::FlipMode::WipeFromSpine);
        // With WipeFromSpine set, the press only records; the turn starts on the release over the
        // same right half.
        QTest::mousePress(canvas, Qt::LeftButton, {}, right);
        QVERIFY(!w->engineRunning());
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, right);
        QVERIFY(w->engineRunning());
        w->finishTurn();
        QCOMPARE(w->engine().currentSpreadNumber(), 2);

        // A click that closes the right-click menu and reaches the canvas turns nothing; the one
        // after it does.
        QTest::mouseRelease(canvas, Qt::RightButton, {}, right);
        QVERIFY(w->contextMenu()->isVisible());
        w->contextMenu()->hide();
        QTest::mouseClick(canvas, Qt::LeftButton, {}, left);
        QVERIFY(!w->engineRunning());
        QCOMPARE(w->engine().currentSpreadNumber(), 2);
        // Only the second left click turns, going back from spread 2 to 1.
        QTest::mouseClick(canvas, Qt::LeftButton, {}, left);
        w->finishTurn();
        QCOMPARE(w->engine().currentSpreadNumber(), 1);

        // Closed by a click that Qt keeps to itself (or by Esc or a chosen item): the next click
        // on the canvas is the user's own and turns.
        QTest::mouseRelease(canvas, Qt::RightButton, {}, right);
        w->contextMenu()->hide();
        // processEvents lets the window see the menu close before the next click, so that click
        // counts as the user's own.
        QCoreApplication::processEvents();
        QTest::mouseClick(canvas, Qt::LeftButton, {}, right);
        QVERIFY(w->engineRunning());
        w->finishTurn();
        QCOMPARE(w->engine().currentSpreadNumber(), 2);

        // In the default mode a press on the right half starts the curl forward.
        w->setFlipMode(engine::FlipMode::Curl);
        QTest::mousePress(canvas, Qt::LeftButton, {}, right);
        QVERIFY(w->engineRunning());
        // In curl mode the press alone starts the turn, aimed at spread 3, before any release.
        QCOMPARE(w->engine().targetSpreadNumber(), 3);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, right);
    }

    // A drag takes its speed from the pointer, whatever speed the last turn left behind.
    void dragStartsAtThePointersSpeed()
    {
        ScriptedDialogs d;
        auto w = started(d, "drag.qwb");
        QVERIFY(w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto* canvas = w->findChild<BookCanvas*>();
        pressKey(*w, Qt::Key_Right);
        w->finishTurn();
        QCOMPARE(w->engine().currentSpreadNumber(), 2);

        // A drag that ended with the pointer behind the corner leaves a negative speed.
        w->engine().setFlipSpeed(-34);
        const QPoint midRight(canvas->width() * 3 / 4, canvas->height() / 2);
        QTest::mousePress(canvas, Qt::LeftButton, {}, midRight);
        // The press sets a positive speed from the pointer position, whatever was set before.
        QVERIFY(w->engine().flipSpeed() > 0);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, midRight);
        w->finishTurn();
        QCOMPARE(w->engine().currentSpreadNumber(), 3);

        // Pressed right at the corner the page holds until the pointer moves away.
        w->engine().setFlipSpeed(50);
        // Five pixels from the left edge on spread 3 starts a backward curl toward 2, but with
        // speed 0 it holds still.
        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(5, canvas->height() / 2));
        QVERIFY(w->engineRunning());
        QCOMPARE(w->engine().flipSpeed(), 0);
        QCOMPARE(w->engine().targetSpreadNumber(), 2);
    }

    // A drag pulled back leaves a negative speed; the turns that keep the last speed must still
    // move, and a stalled curl must finish at a key.
    void keyTurnsMoveWhateverSpeedADragLeft_data()
    {
        QTest::addColumn<int>("fromSpread");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("toSpread");
        // Each row starts with a speed of -34 and must still reach its target through keys alone.
        QTest::newRow("opening the closed book") << 1 << QList<int>{Qt::Key_Right} << 2;
        QTest::newRow("closing onto the front cover") << 2 << QList<int>{Qt::Key_Left} << 1;
        QTest::newRow("typed page") << 1 << QList<int>{Qt::Key_1, Qt::Key_Return} << 2;
    }
    void keyTurnsMoveWhateverSpeedADragLeft()
    {
        QFETCH(int, fromSpread);
        QFETCH(QList<int>, keys);
        QFETCH(int, toSpread);
        ScriptedDialogs d;
        auto w = started(d, QStringLiteral("kept-%1.qwb").arg(QTest::currentDataTag()));
        QVERIFY(w);
        // Only the row that starts at spread 2 needs a forward turn first.
        if (fromSpread == 2) {
            pressKey(*w, Qt::Key_Right);
            w->finishTurn();
        }
        QCOMPARE(w->engine().currentSpreadNumber(), fromSpread);
        w->engine().setFlipSpeed(-34);
        for (int key : keys)
            pressKey(*w, key);
        w->finishTurn();
        QCOMPARE(w->engine().currentSpreadNumber(), toSpread);
    }

    void keyFinishesACurlStalledByADrag()
    {
        ScriptedDialogs d;
        auto w = started(d, "stalled.qwb");
        QVERIFY(w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto* canvas = w->findChild<BookCanvas*>();
        // Pressed and released five pixels from the right edge, the curl starts with speed 0 and
        // stays stalled.
        const QPoint atCorner(canvas->width() - 5, canvas->height() / 2);
        QTest::mousePress(canvas, Qt::LeftButton, {}, atCorner);  // released level: speed 0
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, atCorner);
        QVERIFY(w->engineRunning());
        QCOMPARE(w->engine().flipSpeed(), 0);
        // The key must complete the stalled turn to spread 2 and leave the engine idle.
        pressKey(*w, Qt::Key_Right);
        w->finishTurn();
        QVERIFY(!w->engineRunning());
        QCOMPARE(w->engine().currentSpreadNumber(), 2);
    }

    void layoutFollowsTheWindowSize()
    {
        ScriptedDialogs d;
        auto w = started(d, "layout.qwb");
        QVERIFY(w);
        w->show();
        // A size of 801×600 is resized after show. The layout is checked once the window is
        // exposed.
        w->resize(801, 600);
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // The canvas extends one pixel beyond each edge of the window, giving 803×602.
        QCOMPARE(w->findChild<BookCanvas*>()->geometry(), QRect(-1, -1, 803, 602));
        QCOMPARE(w->findChild<QWidget*>(QStringLiteral("透明标签_随意拖动"))->geometry(), QRect(309, 0, 188, 52));
        QCOMPARE(w->findChild<QWidget*>(QStringLiteral("图片框_提示"))->pos(), QPoint(316, 276));
    }

    void lockedBookRefusesTurnsAndDamagedBooksDoNotOpen()
    {
        const QString locked = writeBook("locked.qwb");
        const QString damaged = writeBook("damaged.qwb");
        QVERIFY(protectBook(locked, "abc"));
        {
            bookfile::BookDatabase db;
            QVERIFY(db.open(damaged.toStdString(), common::databasePassword()).ok());
            // Setting [宽] to "0" leaves the settings row unusable while the file is still a valid
            // database.
            QVERIFY(db.execute("update 配置表 set [宽]=? where 编号=1", {bookfile::Parameter(std::string("0"))}).ok());
        }
        ScriptedDialogs d;
        MainWindow w;
        w.setDialogs(d.make());
        QVERIFY(w.startUp(locked, m_dir.path()));
        w.finishTurn();
        QVERIFY(!w.editUnlocked());
        // The spy counts password requests. A locked book must ask instead of turning.
        QSignalSpy asked(&w, &MainWindow::passwordRequested);
        pressKey(w, Qt::Key_Right);
        pressKey(w, Qt::Key_1);
        pressKey(w, Qt::Key_Return);
        // Of the three keys, two make turn requests, and each asks for the password. Neither
        // starts the engine.
        QCOMPARE(asked.count(), 2);
        QVERIFY(!w.engineRunning());
        QCOMPARE(w.engine().currentSpreadNumber(), 1);

        // A Jet file whose settings row is unusable is reported like a file that is no book.
        d.openPath = damaged;
        w.openBook();
        QCOMPARE(d.messages, QStringList({texts::kOpenFailed}));
        QCOMPARE(w.currentBookPath(), locked);
        QVERIFY(w.bookOpen());
        // The failed open also leaves the window at the 800×588 of the book that stays open.
        QCOMPARE(w.size(), QSize(800, 588));
    }

    void pageCommandsFollowTheTargetPage()
    {
        ScriptedDialogs d;
        auto w = started(d, "pages.qwb");
        QVERIFY(w);
        const QString book = path("pages.qwb");
        // Spread 1, right side: the cover can only be replaced.
        w->prepareMenu(w->width() * 0.75);
        w->deletePage();
        // Deleting the cover is refused with a message, and no question is asked.
        QCOMPARE(d.messages.takeLast(), QString(texts::kCoverNotDeletable));
        w->addPage();  // rows 1, 2, 3; the view turns to the spread of the new page
        w->finishTurn();
        QCOMPARE(rowIds(book), QList<int>({1, 2, 3}));
        QCOMPARE(w->engine().currentSpreadNumber(), 2);
        // Spread 2 shows pages 3 and 4 (rows 2 and 3). Deleting asks first; Cancel keeps it.
        w->prepareMenu(w->width() * 0.75);
        w->deletePage();
        // answerOk is still false, so the question is answered Cancel and all three rows remain.
        QCOMPARE(d.asked.takeLast(), QString(texts::kConfirmDeleteTitle) + texts::kConfirmDeletePage);
        QCOMPARE(rowIds(book), QList<int>({1, 2, 3}));
        d.answerOk = true;
        w->deletePage();
        w->finishTurn();
        QCOMPARE(rowIds(book), QList<int>({1, 2}));
        // After the delete the page count is still 6, so the spread keeps a page with no row of
        // its own.
        QCOMPARE(w->engine().pageCount(), 6);
        // Now page 4 is the filler: no row of its own, not the last spread.
        w->prepareMenu(w->width() * 0.75);
        w->deletePicture();
        // That page has no row, so deleting its picture is refused with a message.
        QCOMPARE(d.messages.takeLast(), QString(texts::kAppendedPage));
        QVERIFY(d.messages.isEmpty());
    }

    void pictureCommandsStoreOrRefuse()
    {
        ScriptedDialogs d;
        auto w = started(d, "pictures.qwb");
        QVERIFY(w);
        const QString book = path("pictures.qwb");
        QFile text(path("notes.txt"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a picture\n");
        text.close();
        const QByteArray before = fileBytes(book);
        // The cover asks about the band; a file that is no picture changes nothing.
        w->prepareMenu(w->width() * 0.75);
        d.openPath = path("notes.txt");
        w->replacePicture(false);
        QCOMPARE(d.asked.takeLast(), QString(texts::kCoverEffectQuestion));
        QCOMPARE(d.messages.takeLast(), QString(texts::kNotAPicture) + path("notes.txt"));
        QCOMPARE(fileBytes(book), before);

        // Three pictures as halves: six rows, the hint counting the rows.
        d.openPaths = {writePicture(path("a.png"), 64, 32, qRgb(200, 0, 0)),
                       writePicture(path("b.png"), 64, 32, qRgb(0, 200, 0)), path("notes.txt"),
                       writePicture(path("c.png"), 64, 32, qRgb(0, 0, 200))};
        w->importPictures(true);
        QCOMPARE(rowIds(book).size(), 2 + 6);
        // The hint text holds the final count, 6, while the panel is no longer shown.
        QVERIFY(!w->hintShown());
        QCOMPARE(w->hintText(), QString(texts::kHintImportProgress) + QStringLiteral("6"));
        QVERIFY(d.messages.takeLast().startsWith(QString(texts::kPicturesSkipped)));
        // The blank book's 6 pages become 12 with the 6 imported halves.
        QCOMPARE(w->engine().pageCount(), 12);
    }

    void lockedBookRefusesPageCommands()
    {
        const QString locked = writeBook("locked-pages.qwb");
        QVERIFY(protectBook(locked, "abc"));
        const QByteArray before = fileBytes(locked);
        ScriptedDialogs d;
        MainWindow w;
        w.setDialogs(d.make());
        QVERIFY(w.startUp(locked, m_dir.path()));
        QVERIFY(!w.editUnlocked());
        QSignalSpy asked(&w, &MainWindow::passwordRequested);
        d.openPaths = {writePicture(path("locked.png"), 8, 8, qRgb(1, 2, 3))};
        d.answerOk = true;
        // Each of the three commands asks for the password instead of running, so no dialog opens
        // and the file is unchanged.
        w.addPage();
        w.importPictures(false);
        w.prepareMenu(w.width() * 0.25);
        w.replacePicture(false);
        QCOMPARE(asked.count(), 3);
        QVERIFY(d.asked.isEmpty());  // no dialog was even shown
        QCOMPARE(fileBytes(locked), before);
    }

    void novelIsShownUnsavedThenSaved()
    {
        ScriptedDialogs d;
        auto w = started(d, "novel-base.qwb");
        QVERIFY(w);
        QFile novel(path("novel.txt"));
        QVERIFY(novel.open(QIODevice::WriteOnly));
        for (int i = 0; i < 95; ++i)
            novel.write(QStringLiteral("第%1行%2\r\n").arg(i + 1).arg(i == 50 ? QStringLiteral("🌊") : QString()).toUtf8());
        novel.close();
        d.openPath = path("novel.txt");
        w->importNovel();
        QVERIFY(w->novelPending());
        // The novel is only shown at this point. The base book file still matches a fresh blank
        // one.
        QCOMPARE(w->engine().pageCount(), 8);  // blank, cover, 4 text pages, back cover, blank
        QCOMPARE(w->action(texts::kMenuSaveAs)->text(), QString(texts::kMenuSaveAsPending));
        QVERIFY(!w->action(texts::kMenuPages)->isEnabled());
        QCOMPARE(fileBytes(path("novel-base.qwb")), fileBytes(writeBook("novel-compare.qwb")));

        d.savePath = path("novel-book");
        w->saveAs();  // the wave has no GBK form: asked first, and No keeps the novel unsaved
        // The count argument is 1 because one character lies outside GBK. answerYes is false, so
        // No keeps the novel unsaved and writes no file.
        QCOMPARE(d.asked.takeLast(), QString::fromUtf8(texts::kOutsideGbkQuestion).arg(1));
        QVERIFY(w->novelPending());
        QVERIFY(!QFile::exists(path("novel-book.qwb")));
        d.answerYes = true;
        w->saveAs();
        QVERIFY(d.messages.isEmpty());
        QVERIFY(!w->novelPending());
        QCOMPARE(w->currentBookPath(), path("novel-book.qwb"));
        QCOMPARE(w->action(texts::kMenuSaveAs)->text(), QString(texts::kMenuSaveAs));
        QVERIFY(w->action(texts::kMenuPages)->isEnabled());
        // The saved book holds six rows. The text of page index 3 starts with the novel's first
        // lines.
        QCOMPARE(rowIds(path("novel-book.qwb")), QList<int>({1, 2, 3, 4, 5, 6}));
        QVERIFY(QString::fromStdString(w->engine().content().pageTexts[3]).startsWith(QStringLiteral("第1行\r\n第2行")));
    }

    void exportsWriteThePageAndTheWindow()
    {
        ScriptedDialogs d;
        auto w = started(d, "exports.qwb");
        QVERIFY(w);
        w->prepareMenu(w->width() * 0.75);  // the cover
        d.savePath = path("cover");
        w->exportPagePicture();
        // ".jpg" is added to the typed name, and the file holds the cover picture's stored bytes
        // exactly.
        QCOMPARE(d.messages.takeLast(), QString(texts::kPictureSaved) + path("cover.jpg"));
        const common::Bytes cover = w->session().pagePicture(2);
        QCOMPARE(fileBytes(path("cover.jpg")),
                 QByteArray(reinterpret_cast<const char*>(cover.data()), static_cast<qsizetype>(cover.size())));

        d.savePath = path("window.BMP.old");  // holds ".bmp" after its first character: kept
        w->exportWindowPicture();
        QCOMPARE(d.messages.takeLast(), QString(texts::kPictureSaved) + path("window.BMP.old"));
        // "BM" is the BMP signature, so the window was saved as BMP under the name as typed.
        QVERIFY(fileBytes(path("window.BMP.old")).startsWith("BM"));
        d.savePath = path("shot");
        w->exportWindowPicture();
        // The message names "shot" as typed, while the image is read back from shot.bmp, at the
        // window's size.
        QCOMPARE(d.messages.takeLast(), QString(texts::kPictureSaved) + path("shot"));
        const QImage shot(path("shot.bmp"));
        QCOMPARE(shot.size(), w->size());
    }

    void passwordPromptUnlocksAProtectedBook()
    {
        const QString locked = writeBook("prompted.qwb");
        QVERIFY(protectBook(locked, "abc"));
        ScriptedDialogs d;
        MainWindow w;
        w.setDialogs(d.make());
        QVERIFY(w.startUp(locked, m_dir.path()));
        w.finishTurn();
        // A turn on a locked book opens the prompt and leaves the view at spread 1.
        pressKey(w, Qt::Key_Right);
        PasswordPrompt* prompt = w.passwordPrompt();
        QVERIFY(prompt && prompt->isVisible());
        QCOMPARE(prompt->windowTitle(), QString::fromUtf8(texts::kPasswordPromptTitle));
        QCOMPARE(w.engine().currentSpreadNumber(), 1);
        // Wrong twice, counted; the typed text stays.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            prompt->passwordBox()->setText(QStringLiteral("abd"));
            // Return submits. Each wrong try shows its number and keeps the typed text for
            // correction.
            QTest::keyClick(prompt->passwordBox(), Qt::Key_Return);
            QCOMPARE(prompt->status(), QString::number(attempt) + QString::fromUtf8(texts::kWrongPassword));
            QCOMPARE(prompt->passwordBox()->text(), QStringLiteral("abd"));
        }
        QVERIFY(!w.editUnlocked());
        prompt->passwordBox()->setText(QStringLiteral("abc"));
        QTest::keyClick(prompt->passwordBox(), Qt::Key_Return);
        // QTRY_VERIFY waits for the accepted prompt to be deleted, which happens after the event
        // loop runs.
        QTRY_VERIFY(!w.passwordPrompt());  // accepted and gone
        QVERIFY(w.editUnlocked());
        pressKey(w, Qt::Key_Right);
        w.finishTurn();
        QCOMPARE(w.engine().currentSpreadNumber(), 2);

        // The count belongs to the program: a new prompt goes on from it.
        w.reloadBook();
        QVERIFY(!w.editUnlocked());
        pressKey(w, Qt::Key_Left);
        QVERIFY(w.passwordPrompt());
        // Submitting the new prompt's text counts as the third wrong try, and the prompt stays
        // open until it is rejected.
        w.passwordPrompt()->submit();
        QCOMPARE(w.passwordPrompt()->status(), QString::number(3) + QString::fromUtf8(texts::kWrongPassword));
        w.passwordPrompt()->reject();
    }

    void aboutOpensFromTheHelpMenu()
    {
        ScriptedDialogs d;
        auto w = started(d, "about.qwb");
        QVERIFY(w);
        QAction* about = w->action(texts::kMenuAbout);
        QVERIFY(about && about->isEnabled());
        about->trigger();
        QVERIFY(w->aboutDialog() && w->aboutDialog()->isVisible());
        QCOMPARE(w->aboutDialog()->windowTitle(), QString::fromUtf8(texts::kAboutTitle));
        // Escape closes the dialog. The window's pointer to it becomes null once it is gone.
        QTest::keyClick(w->aboutDialog(), Qt::Key_Escape);
        QTRY_VERIFY(!w->aboutDialog());
    }

    void musicFollowsTheSpreadAndTheMenu()
    {
        const QString book = writeBook("music.qwb");
        {
            bookfile::BookDatabase db;
            QVERIFY(db.open(book.toStdString(), common::databasePassword()).ok());
            // Two entries separated by CRLF, stored as raw bytes in [背景音乐] of the 配置表 row whose 编号
            // is 1.
            const std::string list = "http://127.0.0.1:9/a.wav\r\nfile:///etc/passwd";
            QVERIFY(db.execute("update 配置表 set [背景音乐]=? where 编号=1",
                               {bookfile::Parameter(common::Bytes(reinterpret_cast<const std::byte*>(list.data()),
                                                                  reinterpret_cast<const std::byte*>(list.data()) + list.size()))})
                        .ok());
        }
        ScriptedDialogs d;
        MainWindow w;
        w.setDialogs(d.make());
        QVERIFY(w.startUp(book, m_dir.path()));
        w.finishTurn();
        QVERIFY(!w.musicTimerActive());  // silent on the cover
        pressKey(w, Qt::Key_Right);
        w.finishTurn();
        // The music timer runs past the cover and stops back on it. The menu item toggles it and
        // changes its text each time.
        QVERIFY(w.musicTimerActive());  // past the cover the list starts
        QAction* music = w.action(texts::kMenuMusic);
        QVERIFY(music->isEnabled());
        QCOMPARE(music->text(), QString::fromUtf8(texts::kMenuMusic));
        music->trigger();
        QVERIFY(!w.musicTimerActive());
        QCOMPARE(music->text(), QStringLiteral("打开音乐(&B)"));
        music->trigger();
        QVERIFY(w.musicTimerActive());
        pressKey(w, Qt::Key_Left);
        w.finishTurn();
        QVERIFY(!w.musicTimerActive());  // back on the cover
    }

    void changePasswordWindowSetsChangesAndRemoves()
    {
        ScriptedDialogs d;
        auto w = started(d, "change.qwb");
        QVERIFY(w);
        QStringList said;
        // Each call builds a fresh dialog on the window's session, types into the three boxes, and
        // returns the dialog's result and hint.
        auto change = [&](const QString& old, const QString& next, const QString& confirm) {
            auto dialog = std::make_unique<ChangePasswordDialog>(QByteArray(), w->session(),
                                                                 [&](const QString& t) { said << t; });
            dialog->show();
            dialog->oldBox()->setText(old);
            dialog->newBox()->setText(next);
            dialog->confirmBox()->setText(confirm);
            QTest::keyClick(dialog->confirmBox(), Qt::Key_Return);  // Enter is "确 定"
            return std::make_pair(dialog->result(), dialog->hint());
        };
        // The confirmation differs: the hint says so, nothing is written.
        const QByteArray before = fileBytes(path("change.qwb"));
        // Mismatched new passwords produce a hint, and the book file stays byte-identical.
        QCOMPARE(change("", "abc", "abd").second, QStringLiteral("新密码和确认新密码不相同! "));
        QCOMPARE(fileBytes(path("change.qwb")), before);
        // Setting a password from none takes an empty old password. After reloading, the book is
        // locked.
        QCOMPARE(change("", "abc", "abc").first, int(QDialog::Accepted));
        QCOMPARE(said.takeLast(), QStringLiteral("编辑密码更新成功! "));
        w->reloadBook();
        QVERIFY(!w->editUnlocked());  // locked again until the password is entered
        // A wrong old password is reported through the callback, and the password stays unchanged.
        change("wrong", "x", "x");
        QCOMPARE(said.takeLast(), QStringLiteral("错误：原编辑密码错误! "));
        // Empty new and confirm boxes remove the password, so the reloaded book is unlocked.
        QCOMPARE(change("abc", "", "").first, int(QDialog::Accepted));  // removed
        w->reloadBook();
        QVERIFY(w->editUnlocked());
    }

    void settingsWindowResizesTheBook()
    {
        ScriptedDialogs d;
        auto w = started(d, "settings.qwb");
        QVERIFY(w);
        QAction* item = w->action(texts::kMenuSettings);
        QVERIFY(item && item->isEnabled());
        item->trigger();
        SettingsDialog* dialog = w->settingsDialog();
        QVERIFY(dialog && dialog->isVisible());
        dialog->box(bookfile::SettingsField::WindowWidth)->setText(QStringLiteral("700"));
        dialog->box(bookfile::SettingsField::WindowHeight)->setText(QStringLiteral("500"));
        dialog->okButton()->click();
        QTRY_VERIFY(!w->settingsDialog());
        QVERIFY(d.messages.isEmpty());
        // The window takes exactly 700×500. The canvas is 2 pixels wider, so each page is 702/2 =
        // 351.
        QCOMPARE(w->size(), QSize(700, 500));
        QCOMPARE(w->engine().pageWidthOf(), 702 / 2);
        // A refused value says why and leaves the book as it was.
        const QByteArray before = fileBytes(path("settings.qwb"));
        item->trigger();
        // A non-numeric width is refused with one message. The dialog stays open and the file is
        // untouched.
        w->settingsDialog()->box(bookfile::SettingsField::WindowWidth)->setText(QStringLiteral("wide"));
        w->settingsDialog()->okButton()->click();
        QCOMPARE(d.messages.size(), 1);
        QVERIFY(w->settingsDialog()->isVisible());
        QCOMPARE(fileBytes(path("settings.qwb")), before);
        w->settingsDialog()->reject();
    }

    void exitCompactsAnOrdinaryBook()
    {
        ScriptedDialogs d;
        auto w = started(d, "exit.qwb");
        QVERIFY(w);
        // A book with nothing unsaved exits without any question and closes.
        QVERIFY(w->exitProgram());
        QVERIFY(d.asked.isEmpty());
        QVERIFY(!w->bookOpen());
        MainWindow again;
        again.setDialogs(d.make());
        // A second window starting on the same file shows that the book is still usable after the
        // exit.
        QVERIFY(again.startUp(path("exit.qwb"), m_dir.path()));  // still a sound book
        QCOMPARE(again.currentBookPath(), path("exit.qwb"));
    }
};

// QTEST_MAIN creates the application object and runs each private slot, in declaration order.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
