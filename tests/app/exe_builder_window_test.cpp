// The EXE builder window through the main window: its fields and defaults, a build that writes a
// reader holding the book, a build to a path that cannot be written (failure said, no file left),
// the icon box, and a reader executable opened as a book and saved as a new one.
#include <QDir>
#include <QFile>
#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#include "app/app_texts.h"
#include "app/exe_builder_window.h"
#include "app/main_window.h"
#include "bookfile/blank_book.h"
#include "bookfile/book_session_exe.h"
#include "exebuilder/pe_resources.h"
#include "jet/file_system.h"
#include "resources/default_icon.h"

using namespace qw;

namespace {

// The status lines the builder shows after a successful build and after a failed one. The tests
// compare them exactly.
constexpr const char* kBuilt = "提示：EXE图书编译完成!";
constexpr const char* kFailed = "提示：编译EXE图书失败!";

// Scripted replacements for the window's dialogs. Each call records its title and filter and
// returns whatever path is set at that moment, and an empty path acts as a cancelled dialog.
// Yes/no questions are always answered no.
struct ScriptedDialogs {
    QString savePath;
    QString openPath;
    QStringList messages;
    QStringList asked;
    QStringList filters;

    // The lambdas capture this, so the struct must outlive the window using them. Paths changed
    // after make() are still seen, because they are read through the pointer at each call.
    Dialogs make()
    {
        Dialogs d;
        d.savePath = [this](const QString& title, const QString& filter) {
            asked << title;
            filters << filter;
            return savePath;
        };
        d.openPath = [this](const QString& title, const QString& filter) {
            asked << title;
            filters << filter;
            return openPath;
        };
        d.message = [this](const QString& text, const QString&) { messages << text; };
        d.askYesNo = [](const QString&) { return false; };
        return d;
    }
};

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // An unreadable or missing path gives an empty array. That is how an absent reader program
    // shows up, and the tests that need one skip on it.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

common::ByteSpan spanOf(const QByteArray& a)
{
    // A view over the array's bytes, not a copy: it is valid only while that array lives
    // unchanged.
    return {reinterpret_cast<const std::byte*>(a.constData()), static_cast<std::size_t>(a.size())};
}

// A 32 x 32 icon of another colour than the default one, written by Qt's ICO writer.
QString writeIcon(const QString& path)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(qRgb(200, 30, 30));
    // An empty string tells the caller that the ICO could not be written.
    return image.save(path, "ICO") ? path : QString();
}

// The path comes from a build definition. Without it the path is empty, no reader bytes are
// loaded, and build tests skip.
QString stubReaderPath()
{
#ifdef QW_STUB_READER
    return QStringLiteral(QW_STUB_READER);
#else
    return QString();
#endif
}

}  // namespace

class ExeBuilderWindowTest : public QObject {
    Q_OBJECT

private:
    // One folder shared by all tests. Each test uses its own book and output names in it so that
    // they do not collide.
    QTemporaryDir m_dir;
    QByteArray m_reader;  // the stand-in reader program

    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Writes a blank book, then starts a main window on it with the scripted dialogs and the
    // reader bytes, using the temporary folder as the program folder. A null result means a setup
    // step failed, which the caller's QVERIFY(w) reports.
    std::unique_ptr<MainWindow> started(ScriptedDialogs& dialogs, const QString& bookName)
    {
        const QString book = path(bookName);
        if (!bookfile::writeBlankBook(jet::defaultFileSystem(), book.toStdString()).ok())
            return nullptr;
        auto w = std::make_unique<MainWindow>();
        w->setDialogs(dialogs.make());
        w->setReaderProgram(spanOf(m_reader));
        if (!w->startUp(book, m_dir.path()))
            return nullptr;
        w->finishTurn();
        return w;
    }
    // The builder opened from the right-click menu.
    ExeBuilderWindow* openBuilder(MainWindow& w)
    {
        // The menu is prepared before the action is looked up. A missing or disabled item gives
        // null instead of a builder.
        w.prepareMenu(10);
        QAction* item = w.action(texts::kMenuBuildExe);
        if (!item || !item->isEnabled())
            return nullptr;
        item->trigger();
        return w.exeBuilder();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The temporary folder is removed when the test object is destroyed, so unpacked readers
        // do not outlive the run.
        qputenv("TMPDIR", m_dir.path().toUtf8());  // unpacked readers go here
        m_reader = fileBytes(stubReaderPath());
    }

    void fieldsAndDefaults()
    {
        ScriptedDialogs d;
        auto w = started(d, "fields.qwb");
        QVERIFY(w);
        ExeBuilderWindow* b = openBuilder(*w);
        QVERIFY(b);
        // The builder is a modeless child of the main window, so the main window stays usable
        // while it is open.
        QVERIFY(!b->isModal());
        QCOMPARE(b->parentWidget(), w.get());
        QCOMPARE(b->windowTitle(), QStringLiteral("生成可执行EXE图书!"));
        QCOMPARE(b->size(), QSize(ExeBuilderWindow::kWidth, ExeBuilderWindow::kHeight));
        const bookfile::ReaderFields defaults = bookfile::defaultReaderFields();
        using F = ExeBuilderWindow::Field;
        QVERIFY(b->field(F::Password)->text().isEmpty());
        QCOMPARE(b->field(F::Version)->text(), QStringLiteral("1,0,0,0"));
        QCOMPARE(b->field(F::Name)->text().toStdString(), defaults.version.name);
        QCOMPARE(b->field(F::Author)->text().toStdString(), defaults.version.author);
        QCOMPARE(b->field(F::Link)->text().toStdString(), defaults.version.link);
        QCOMPARE(b->field(F::Description)->text().toStdString(), defaults.version.description);
        QCOMPARE(b->field(F::Rights)->text().toStdString(), defaults.version.copyright);
        const QStringList about = b->aboutBox()->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(about.size(), 3);
        QVERIFY(about[0].contains(QStringLiteral("qwbook")));
        QCOMPARE(about[2], QStringLiteral("可用键盘方向键,←、 →进行快捷翻页,按下相应数字键+回车 可直达相应页数。"));
        // The default icon, shown at 32 x 32.
        QCOMPARE(b->icon().size(), qsizetype(resources::kDefaultIconBytes));
        QCOMPARE(b->iconBox()->size(), QSize(32, 32));
        QVERIFY(!b->iconBox()->pixmap().isNull());
        QCOMPARE(b->okButton()->text(), QStringLiteral("确 定"));
        QCOMPARE(b->cancelButton()->text(), QStringLiteral("取 消"));
        QVERIFY(b->status().isEmpty());
        // Opening it again brings up the same window.
        openBuilder(*w);
        // A second trigger returns the same builder instead of creating another.
        QCOMPARE(w->exeBuilder(), b);
    }

    // A path without extension gets ".exe"; the file is the reader program with the book in it.
    void buildWritesAReaderWithTheBook()
    {
        if (m_reader.isEmpty())
            QSKIP("no stand-in reader program (x86_64-w64-mingw32-gcc missing)");
        ScriptedDialogs d;
        auto w = started(d, "built.qwb");
        QVERIFY(w);
        ExeBuilderWindow* b = openBuilder(*w);
        QVERIFY(b);
        b->field(ExeBuilderWindow::Field::Author)->setText(QStringLiteral("作者甲"));
        d.savePath = path("reader");
        QSignalSpy finished(b, &ExeBuilderWindow::buildFinished);
        QTest::mouseClick(b->okButton(), Qt::LeftButton);
        // buildFinished fires once, with true, for a successful build. The dialog title and the
        // filter asked for are also checked.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toBool(), true);
        QCOMPARE(d.asked.last(), QStringLiteral("生成EXE文件保存位置"));
        QCOMPARE(d.filters.last(), QStringLiteral("EXE可执行文件(*.exe) (*.exe)"));
        QCOMPARE(b->status(), QString::fromUtf8(kBuilt));
        QVERIFY(b->isEnabled());
        QVERIFY(!b->building());

        const QByteArray exe = fileBytes(path("reader.exe"));
        // The output must be larger than the bare reader program, since it carries the book
        // appended to it.
        QVERIFY(exe.size() > m_reader.size());
        auto book = bookfile::readReaderBook(spanOf(exe));
        QVERIFY2(book.ok(), book.ok() ? "" : book.status().toString().c_str());
        QCOMPARE(static_cast<int>(book->pagePictures.size()), w->engine().pageCount());
        QCOMPARE(QString::fromStdString(book->settings.author), QStringLiteral("作者甲"));
        QVERIFY(QString::fromStdString(book->about).endsWith(QStringLiteral("回车 可直达相应页数。")));
        QVERIFY(QString::fromStdString(book->about).contains(QStringLiteral("\r\n")));
        // No icon chosen: the program's own stays.
        QVERIFY(exebuilder::findPeResource(spanOf(exe), exebuilder::kRtIcon, exebuilder::kIconId,
                                           exebuilder::kLanguageChinesePrc)
                    .status()
                    .code() == StatusCode::NotFound);

        // Cancelling the dialog changes nothing.
        d.savePath.clear();
        // An empty save path is a cancelled dialog: no build is attempted, no signal fires, and
        // the last status stays.
        QTest::mouseClick(b->okButton(), Qt::LeftButton);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(b->status(), QString::fromUtf8(kBuilt));
    }

    void unwritablePathFailsAndLeavesNoFile_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("missing folder") << QStringLiteral("no/such/folder/r.exe");
        QTest::newRow("a folder") << QStringLiteral("taken.exe");
    }
    void unwritablePathFailsAndLeavesNoFile()
    {
        if (m_reader.isEmpty())
            QSKIP("no stand-in reader program (x86_64-w64-mingw32-gcc missing)");
        QFETCH(QString, target);
        // Created in both rows, though only the second row's target names this folder. Writing a
        // file where a folder already stands must fail.
        QVERIFY(QDir().mkpath(path("taken.exe")));
        ScriptedDialogs d;
        auto w = started(d, "unwritable.qwb");
        QVERIFY(w);
        ExeBuilderWindow* b = openBuilder(*w);
        d.savePath = path(target);
        b->build();
        QCOMPARE(b->status(), QString::fromUtf8(kFailed));
        QVERIFY(b->isEnabled());
        // Neither the target nor a ".part" file is left behind after the failure.
        QVERIFY(!QFileInfo(path(target)).isFile());
        QVERIFY(!QFileInfo::exists(path(target) + ".part"));
        // An unwritable path is reported only through the status line, with no message box, unlike
        // a missing reader program below.
        QVERIFY(d.messages.isEmpty());
    }

    // A build without a reader program fails and says why.
    void buildWithoutReaderProgramSaysSo()
    {
        ScriptedDialogs d;
        auto w = started(d, "no-reader.qwb");
        QVERIFY(w);
        // Clears the reader bytes after start-up, so the build has no program to copy.
        w->setReaderProgram({});
        w->prepareMenu(10);
        w->action(texts::kMenuBuildExe)->trigger();
        ExeBuilderWindow* b = w->exeBuilder();
        d.savePath = path("none.exe");
        b->build();
        QCOMPARE(b->status(), QString::fromUtf8(kFailed));
        // This failure also shows exactly one message, and no output file is created.
        QCOMPARE(d.messages.size(), 1);
        QVERIFY(!QFileInfo::exists(path("none.exe")));
    }

    void iconChoice()
    {
        ScriptedDialogs d;
        auto w = started(d, "icon.qwb");
        QVERIFY(w);
        ExeBuilderWindow* b = openBuilder(*w);
        const QByteArray defaultIcon = b->icon();

        // Cancelled, then a file that is no icon: the default stays, the second is named.
        QTest::mouseClick(b->iconBox(), Qt::LeftButton);
        QCOMPARE(d.asked.last(), QStringLiteral("自定义ICO图标,规格最好为32*32大小"));
        QCOMPARE(d.filters.last(), QStringLiteral("ICO图标(*.ico) (*.ico)"));
        QCOMPARE(b->icon(), defaultIcon);
        QFile junk(path("junk.ico"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not an icon at all");
        junk.close();
        d.openPath = path("junk.ico");
        QTest::mouseClick(b->iconBox(), Qt::LeftButton);
        // A file that is not a valid icon is refused: the default stays, and one message names the
        // file.
        QCOMPARE(b->icon(), defaultIcon);
        QCOMPARE(d.messages.size(), 1);
        QVERIFY(d.messages[0].contains(path("junk.ico")));

        d.openPath = writeIcon(path("red.ico"));
        QVERIFY(!d.openPath.isEmpty());
        QTest::mouseClick(b->iconBox(), Qt::LeftButton);
        // A valid icon is kept as its exact file bytes, and the box shows it: the centre pixel is
        // the red it was filled with.
        QCOMPARE(b->icon(), fileBytes(d.openPath));
        QCOMPARE(b->iconBox()->pixmap().toImage().pixelColor(16, 16), QColor(200, 30, 30));

        if (m_reader.isEmpty())
            QSKIP("no stand-in reader program (x86_64-w64-mingw32-gcc missing)");
        // The upper-case ".EXE" counts as the extension, so no second ".exe" is appended.
        d.savePath = path("icon.EXE");  // an upper-case extension keeps the name
        b->build();
        QCOMPARE(b->status(), QString::fromUtf8(kBuilt));
        const QByteArray exe = fileBytes(path("icon.EXE"));
        auto image = exebuilder::findPeResource(spanOf(exe), exebuilder::kRtIcon, exebuilder::kIconId,
                                                exebuilder::kLanguageChinesePrc);
        QVERIFY(image.ok());
        const auto expected = exebuilder::firstIconImage(spanOf(b->icon()));
        QVERIFY(expected.ok());
        // The icon resource written into the program must equal the first image of the chosen icon
        // file, byte for byte.
        QVERIFY(std::equal(image->begin(), image->end(), expected->begin(), expected->end()));
    }

    // A reader opens as a book (Open, and the command line); Save As writes a new book; a
    // program that is no reader is refused and the book stays.
    void readerOpensAsABookAndSavesAs()
    {
        if (m_reader.isEmpty())
            QSKIP("no stand-in reader program (x86_64-w64-mingw32-gcc missing)");
        ScriptedDialogs d;
        auto w = started(d, "source.qwb");
        QVERIFY(w);
        QVERIFY(w->session().addPage().ok());  // six pages become eight
        w->finishTurn();
        const int pages = w->engine().pageCount();
        ExeBuilderWindow* b = openBuilder(*w);
        d.savePath = path("roundtrip.exe");
        b->build();
        QCOMPARE(b->status(), QString::fromUtf8(kBuilt));
        b->close();

        ScriptedDialogs d2;
        auto other = started(d2, "other.qwb");
        QVERIFY(other);
        d2.openPath = path("roundtrip.exe");
        // Opening the built program loads its book with the same page count. The window title
        // marks it unsaved and names the program's path.
        other->openBook();
        QVERIFY(d2.filters.last().contains(QStringLiteral("*.exe")));
        QVERIFY2(d2.messages.isEmpty(), qPrintable(d2.messages.join('\n')));
        QCOMPARE(other->engine().pageCount(), pages);
        QVERIFY(other->readerBookOpen());
        QVERIFY(other->windowTitle().startsWith(texts::kUnsavedCaption));
        QVERIFY(other->windowTitle().contains(path("roundtrip.exe")));
        // The book is unpacked to a temporary file, which becomes the current path until it is
        // saved.
        const QString unpacked = other->currentBookPath();
        QVERIFY(QFileInfo::exists(unpacked));

        d2.savePath = path("saved");
        other->saveAs();
        // Save As adds ".qwb" to a path without an extension and switches the window to the saved
        // book.
        QCOMPARE(other->currentBookPath(), path("saved.qwb"));
        QVERIFY(!other->readerBookOpen());
        QVERIFY(!QFileInfo::exists(unpacked));  // the temporary book goes once saved
        d2.openPath = path("saved.qwb");
        other->openBook();
        QCOMPARE(other->engine().pageCount(), pages);

        // A Windows program that carries no book.
        d2.openPath = stubReaderPath();
        // The bare reader program carries no book: opening it fails with one message, and the
        // saved book stays open.
        other->openBook();
        QCOMPARE(d2.messages.size(), 1);
        QVERIFY(d2.messages[0].startsWith(QString::fromUtf8(texts::kOpenReaderFailed)));
        QCOMPARE(other->currentBookPath(), path("saved.qwb"));
        QVERIFY(other->bookOpen());

        // From the command line.
        ScriptedDialogs d3;
        MainWindow fromArgument;
        fromArgument.setDialogs(d3.make());
        // A reader program passed at start-up opens the same way as through Open, without any
        // message.
        QVERIFY(fromArgument.startUp(path("roundtrip.exe"), path("no-program-dir")));
        QVERIFY(d3.messages.isEmpty());
        QVERIFY(fromArgument.readerBookOpen());
        QCOMPARE(fromArgument.engine().pageCount(), pages);
    }
};

QTEST_MAIN(ExeBuilderWindowTest)
#include "exe_builder_window_test.moc"
