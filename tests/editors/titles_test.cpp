// The title and illustration box in the main window, headless: begin, type, drag, commit, and
// the book reopened shows what was stored; the replace and cancel paths; a picture box dragged
// across the spine and sized from a handle; delete and merge from the menu.
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "app/main_window.h"
#include "bookfile/blank_book.h"
#include "bookfile/book_database.h"
#include "bookfile/book_schema.h"
#include "common/app_settings.h"
#include "common/edit_password.h"
#include "drawing/qt/qt_backend.h"
#include "editors/titles/overlay_editor.h"
#include "jet/file_system.h"
#include "resources/default_icon.h"

using namespace qw;

namespace {

// Scripted answers for every dialog the window raises. Each callback reads these fields when the
// dialog is called, not when make() runs, so a test can change openPath or yes between steps and
// the next dialog sees the new value. asked records open-dialog titles and yes/no questions in one
// list, in the order they came.
struct Answers {
    QString openPath;
    bool yes = true;
    QStringList asked;
    QStringList messages;
    std::int32_t colour = 255;  // red, as the colour picker's answer

    // The lambdas capture this, so they rely on m_answers, a member of the test object, outliving
    // every window a test creates.
    Dialogs make()
    {
        Dialogs d;
        d.openPath = [this](const QString& title, const QString&) {
            asked << title;
            return openPath;
        };
        d.message = [this](const QString& text, const QString&) { messages << text; };
        d.askYesNo = [this](const QString& text) {
            asked << text;
            return yes;
        };
        // Ok/Cancel questions are always accepted and are not recorded in asked.
        d.askOkCancel = [](const QString&, const QString&) { return true; };
        // Ignores the current colour and the click point, so any pick yields colour.
        d.pickColour = [this](std::int32_t, QPoint) { return colour; };
        // Keeps the family and sets 24 points and italic; the replace test expects the stored
        // style to go from the default ending ",16,1" to ",24,3" after this dialog.
        d.chooseFont = [](const QFont& f) -> std::optional<QFont> {
            QFont chosen = f;
            chosen.setPointSizeF(24);
            chosen.setItalic(true);
            return chosen;
        };
        return d;
    }
};

// One record read back from the book file; the title fields or picture are filled depending on
// which query produced it.
struct Row {
    int page = 0;
    QString position;
    QString title;
    int colour = 0;
    QString style;
    QByteArray picture;
};

// Opens the book file on its own connection, apart from any window, so the result is what was
// committed to disk. If the open fails it returns an empty list, so a later size check fails
// instead of the test crashing.
QList<Row> rows(const QString& book, const char* select)
{
    QList<Row> out;
    bookfile::BookDatabase db;
    if (!db.open(book.toStdString(), common::databasePassword()).ok())
        return out;
    auto rs = db.query(select);
    // Compares string contents, so any query other than kSelectTitles is read as an illustration
    // query.
    const bool titles = std::string(select) == bookfile::schema::kSelectTitles;
    // The loop stops as soon as the record set is not ok; the dereferences below assume every
    // column is present.
    for (rs->moveFirst(); rs.ok() && !rs->isAtEnd(); rs->moveNext()) {
        Row r;
        r.page = static_cast<int>(*rs->integer("页数"));
        r.position = QString::fromStdString(*rs->text("位置"));
        if (titles) {
            r.title = QString::fromStdString(*rs->text("标题"));
            r.colour = static_cast<int>(*rs->integer("颜色"));
            r.style = QString::fromStdString(*rs->text("样式"));
        } else {
            const auto b = *rs->bytes("插图");
            r.picture = QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<int>(b.size()));
        }
        out << r;
    }
    return out;
}

// A mouse event at a screen point, as the widget sees it where it stands now.
void sendMouse(QWidget* target, QEvent::Type type, QPoint global, Qt::MouseButtons buttons)
{
    // The local point is computed when the event is sent, so during a drag it follows the widget's
    // current position after earlier moves shifted it.
    const QPointF local = target->mapFromGlobal(QPointF(global));
    // The acting button is always Left; buttons carries what is still held, which is NoButton on
    // release.
    QMouseEvent e(type, local, QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &e);
}

// A press at `from` (widget pixels), moves in steps to `to`, release: as a hand drags, the
// widget moving under it.
void drag(QWidget* target, QPoint from, QPoint to)
{
    // Both ends are mapped once, before the press, so the path is fixed on screen while the widget
    // moves under it, as with a real hand.
    const QPoint start = target->mapToGlobal(from);
    const QPoint end = target->mapToGlobal(to);
    sendMouse(target, QEvent::MouseButtonPress, start, Qt::LeftButton);
    // Four equal steps; at i = 4 the point is exactly end, so the last move matches the release
    // point.
    for (int i = 1; i <= 4; ++i)
        sendMouse(target, QEvent::MouseMove, start + (end - start) * i / 4, Qt::LeftButton);
    sendMouse(target, QEvent::MouseButtonRelease, end, Qt::NoButton);
}

// Text that keyClicks cannot give (it takes Latin-1 only), as an input method commits it.
void typeText(QWidget* target, const QString& text)
{
    // Each character goes as a key press with key code 0 carrying only its text, with no matching
    // release.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(target, &press);
    }
}

// A press and release at the widget's centre, with no movement between them.
void click(QWidget* target)
{
    const QPoint at = target->mapToGlobal(QPoint(target->width() / 2, target->height() / 2));
    sendMouse(target, QEvent::MouseButtonPress, at, Qt::LeftButton);
    sendMouse(target, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

// Looks the child up by object name and returns nullptr if none matches; callers dereference it at
// once, so a renamed child makes the test crash.
template <typename T>
T* child(QWidget* box, const char* name)
{
    return box->findChild<T*>(QString::fromUtf8(name));
}

QImage canvasImage(const MainWindow& w)
{
    // copy() gives the image its own pixel data, so snapshots such as before and resting stay
    // unchanged when the engine draws again.
    return drawing::qt::toQImage(*w.engine().canvas()).copy();
}

// Counts strongly red pixels in the rectangle, with both edges inclusive. QRect(52, 274, 200, 30)
// covers x 52..251 and y 274..303, or 6000 pixels. The thresholds also admit anti-aliased edges of
// red text.
int redPixels(const QImage& image, QRect area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            n += qRed(c) > 170 && qGreen(c) < 90 && qBlue(c) < 90;
        }
    return n;
}

}  // namespace

// Each case builds its own book file in the shared temporary directory and its own window, so no
// state carries between cases except m_answers.
class TitlesTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    Answers m_answers;

    // Returns an empty string if the blank book cannot be written; startUp then fails and
    // openOnSpreadTwo returns nullptr, which the QVERIFY(w) checks catch.
    QString writeBook(const QString& name)
    {
        const QString p = m_dir.filePath(name);
        return bookfile::writeBlankBook(jet::defaultFileSystem(), p.toStdString()).ok() ? p : QString();
    }
    // A window on `book`, shown, resting on spread 2 (pages 3 and 4), aimed at one side.
    std::unique_ptr<MainWindow> openOnSpreadTwo(const QString& book, bool right)
    {
        // show, finishTurn, turnPage(true), finishTurn: each turn is finished before the next
        // step. prepareMenu then takes an x position: 600 lies right of the spine at 401 and 100
        // lies left of it, which picks the page the later commands act on.
        auto w = std::make_unique<MainWindow>(SeeThroughMode::None);
        w->setDialogs(m_answers.make());
        if (!w->startUp(book, m_dir.path()))
            return nullptr;
        w->show();
        w->finishTurn();
        w->turnPage(true);
        w->finishTurn();
        w->prepareMenu(right ? 600 : 100);
        return w;
    }

private slots:
    // TMPDIR is set before any window starts, so files the code places in the process temp
    // location during these cases fall inside m_dir.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("TMPDIR", m_dir.path().toUtf8());
    }

    // The window lives in an inner scope and is destroyed before rows() reads the file, so the
    // reopened window starts only from what was stored.
    void titleTypedDraggedCommittedAndShownAfterReopening()
    {
        const QString book = writeBook("title.qwb");
        {
            auto w = openOnSpreadTwo(book, false);
            QVERIFY(w);
            QCOMPARE(w->lastReachedSpread(), 2);
            const QImage before = canvasImage(*w);
            w->beginTitle();
            OverlayEditor* box = w->overlayEditor();
            QVERIFY(box && box->editing());
            QCOMPARE(box->mode(), OverlayEditor::Mode::Title);
            // The default box sits at (52, 312); the preview is drawn 38 pixels higher, at y 274.
            QCOMPARE(box->geometry(), QRect(52, 312, 280, 32));
            QCOMPARE(box->titleText(), QStringLiteral("请输入标题内容!"));
            click(child<QPushButton>(box, "按钮_颜色"));
            QCOMPARE(box->titleColour(), 255);
            box->titleEdit()->clear();
            QTest::keyClicks(box->titleEdit(), "Chapter ");
            typeText(box->titleEdit(), QStringLiteral("第一章"));
            // The preview stands 38 pixels above the box, in the chosen colour.
            QVERIFY(redPixels(canvasImage(*w), QRect(52, 274, 200, 30)) > 20);
            QCOMPARE(redPixels(before, QRect(52, 274, 200, 30)), 0);

            // The drag moves by (30, -100), so the box's top-left goes from (52, 312) to (82, 212)
            // and the preview to y 212 - 38 = 174.
            drag(box, QPoint(100, 20), QPoint(130, -80));
            QCOMPARE(box->geometry().topLeft(), QPoint(82, 212));
            QVERIFY(redPixels(canvasImage(*w), QRect(82, 174, 200, 30)) > 20);
            // The engine's redraw of the resting book keeps the preview.
            w->engine().step();
            w->overlayEditor()->restingBookDrawn();
            QVERIFY(redPixels(canvasImage(*w), QRect(82, 174, 200, 30)) > 20);

            click(child<QLabel>(box, "透明标签_确定"));
            QVERIFY(!box->editing());
            QVERIFY(m_answers.messages.isEmpty());
        }
        const QList<Row> titles = rows(book, bookfile::schema::kSelectTitles);
        QCOMPARE(titles.size(), 1);
        QCOMPARE(titles[0].page, 3);
        // The stored position is the preview's top-left, (82, 174), not the box's (82, 212).
        QCOMPARE(titles[0].position, QStringLiteral("82,174"));
        QCOMPARE(titles[0].title, QStringLiteral("Chapter 第一章"));
        QCOMPARE(titles[0].colour, 255);
        QCOMPARE(titles[0].style, QStringLiteral("宋体,16,1"));

        auto again = openOnSpreadTwo(book, false);
        QVERIFY(again);
        // pageOverlays is zero-based, so index 2 holds page 3.
        QCOMPARE(QString::fromStdString(again->engine().content().pageOverlays[2].title), QStringLiteral("Chapter 第一章"));
        QVERIFY(redPixels(canvasImage(*again), QRect(82, 174, 200, 30)) > 20);
        // "添加标题" on that page takes its text over, not its place.
        again->beginTitle();
        QCOMPARE(again->overlayEditor()->titleText(), QStringLiteral("Chapter 第一章"));
        QCOMPARE(again->overlayEditor()->geometry().topLeft(), QPoint(52, 312));
    }

    void replaceDeclinedStoresNothingAndCancelRemovesThePreview()
    {
        const QString book = writeBook("replace.qwb");
        auto w = openOnSpreadTwo(book, true);
        QVERIFY(w);
        const QImage resting = canvasImage(*w);
        w->beginTitle();
        OverlayEditor* box = w->overlayEditor();
        // On the right page the box keeps the same 52-pixel offset, measured from the spine at
        // 401.
        QCOMPARE(box->x(), 401 + 52);
        click(child<QLabel>(box, "透明标签_字体"));  // italic 24 from the font dialog
        box->setTitleText(QStringLiteral("first"));
        click(child<QLabel>(box, "透明标签_确定"));
        QList<Row> titles = rows(book, bookfile::schema::kSelectTitles);
        QCOMPARE(titles.size(), 1);
        QCOMPARE(titles[0].page, 4);
        // Stored relative to the right page: x 52 rather than 453, and y 312 - 38 = 274.
        QCOMPARE(titles[0].position, QStringLiteral("52,274"));
        QCOMPARE(titles[0].style, QStringLiteral("宋体,24,3"));

        // Too long for the book: said, and the box stays open with the text.
        w->beginTitle();
        // One character over the 50 the message names; the box keeps the same pointer across
        // beginTitle, so one OverlayEditor is reused.
        box->setTitleText(QString(51, QLatin1Char('x')));
        m_answers.messages.clear();
        click(child<QLabel>(box, "透明标签_确定"));
        QCOMPARE(m_answers.messages.size(), 1);
        QVERIFY(m_answers.messages[0].contains(QStringLiteral("at most 50")));
        QVERIFY(box->editing());
        QCOMPARE(box->titleText().size(), 51);
        QCOMPARE(rows(book, bookfile::schema::kSelectTitles)[0].title, QStringLiteral("first"));

        // Declining the replace question leaves the stored "first" untouched; yes is restored
        // afterwards for the cancel path.
        m_answers.yes = false;
        m_answers.asked.clear();
        w->beginTitle();
        w->overlayEditor()->setTitleText(QStringLiteral("second"));
        click(child<QLabel>(box, "透明标签_确定"));
        QCOMPARE(m_answers.asked, QStringList{QStringLiteral("当前书页已有标题,确定替换？ ")});
        titles = rows(book, bookfile::schema::kSelectTitles);
        QCOMPARE(titles.size(), 1);
        QCOMPARE(titles[0].title, QStringLiteral("first"));
        m_answers.yes = true;

        w->beginTitle();
        box->setTitleText(QStringLiteral("preview only"));
        QVERIFY(canvasImage(*w) != resting);
        click(child<QLabel>(box, "透明标签_取消"));
        QVERIFY(!box->editing());
        // The turn is finished before the file is checked, so cancelling has stored nothing.
        w->finishTurn();
        QCOMPARE(rows(book, bookfile::schema::kSelectTitles)[0].title, QStringLiteral("first"));
    }

    void pictureBoxSizedAndDraggedAcrossTheSpine()
    {
        const QString book = writeBook("picture.qwb");
        QImage image(300, 100, QImage::Format_RGB32);
        image.fill(qRgb(255, 0, 0));
        const QString picture = m_dir.filePath("red.png");
        QVERIFY(image.save(picture));
        auto w = openOnSpreadTwo(book, false);
        QVERIFY(w);

        m_answers.openPath = m_dir.filePath("missing.png");
        w->beginIllustration();
        QVERIFY(!w->overlayEditor() || !w->overlayEditor()->editing());
        QVERIFY(m_answers.messages.last().startsWith(QStringLiteral("无法读取文件：")));
        const QString text = m_dir.filePath("text.png");
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("no picture");
        f.close();
        m_answers.openPath = text;
        w->beginIllustration();
        QVERIFY(m_answers.messages.last().startsWith(QStringLiteral("无法识别的图片文件：")));

        m_answers.openPath = picture;
        w->beginIllustration();
        OverlayEditor* box = w->overlayEditor();
        QVERIFY(box->editing());
        QCOMPARE(box->mode(), OverlayEditor::Mode::Illustration);
        // 338 by 188 is the default picture box; the picture is 300 by 100, so the box size does
        // not come from the image size.
        QCOMPARE(box->geometry(), QRect(52, 312, 338, 188));
        // Sized from the bottom-right handle, then the handles follow the new size.
        QWidget* corner = child<QWidget>(box, "透明标签_右下");
        // The corner handle is 5 by 5 in the box's bottom-right: 338 - 5 = 333 and 188 - 5 = 183.
        QCOMPARE(corner->geometry(), QRect(333, 183, 5, 5));
        // Dragging the handle by (-138, -88) gives 338 - 138 = 200 by 188 - 88 = 100.
        drag(corner, QPoint(2, 2), QPoint(2 - 138, 2 - 88));
        QCOMPARE(box->size(), QSize(200, 100));
        QCOMPARE(corner->geometry(), QRect(195, 95, 5, 5));
        // The bottom handle spans the width between the two corners: 200 - 2 * 5 = 190.
        QCOMPARE(child<QWidget>(box, "透明标签_下")->geometry(), QRect(5, 95, 190, 5));
        // Moved so that it starts 100 pixels before the spine (401).
        drag(box, QPoint(50, 50), QPoint(50 + 249, 50 - 212));
        QCOMPARE(box->geometry(), QRect(301, 100, 200, 100));
        click(child<QLabel>(box, "透明标签_确定"));

        // The box is stored as two rows, one per page: 100 pixels from x 301 on page 3, and 100
        // pixels from x 0 on page 4.
        const QList<Row> parts = rows(book, bookfile::schema::kSelectIllustrations);
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0].page, 3);
        QCOMPARE(parts[0].position, QStringLiteral("301,100,100,100"));
        QCOMPARE(parts[1].page, 4);
        QCOMPARE(parts[1].position, QStringLiteral("0,100,100,100"));
        // Shown on both pages of the spread.
        w->finishTurn();
        const QImage shown = canvasImage(*w);
        QVERIFY(redPixels(shown, QRect(320, 120, 60, 60)) > 3000);
        QVERIFY(redPixels(shown, QRect(420, 120, 60, 60)) > 3000);
    }

    void deleteAndMergeFromTheMenu()
    {
        const QString book = writeBook("merge.qwb");
        auto w = openOnSpreadTwo(book, false);
        QVERIFY(w);
        // The title and picture are stored through the session, not the box, so merge and delete
        // act on rows already in the file.
        QVERIFY(w->session().storeTitle({3, 60, 100}, "merge me", 255, {}, {}).ok());
        QVERIFY(w->session().storeIllustration(bookfile::illustrationOnPage(3, 100, 300, 80, 80), [] {
            QImage red(10, 10, QImage::Format_RGB32);
            red.fill(qRgb(255, 0, 0));
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            red.save(&buffer, "PNG");
            return common::Bytes(reinterpret_cast<const std::byte*>(bytes.constData()),
                                 reinterpret_cast<const std::byte*>(bytes.constData()) + bytes.size());
        }(), {}).ok());
        w->finishTurn();

        // Declining the delete question must leave the title row in place.
        m_answers.yes = false;
        w->deleteTitle();
        QCOMPARE(m_answers.asked.last(), QStringLiteral("删除当前书页标题!! 是否确定？ "));
        QCOMPARE(rows(book, bookfile::schema::kSelectTitles).size(), 1);
        m_answers.yes = true;

        // Merging removes both rows from the file, while the red square stays visible in the page
        // picture.
        w->mergeOverlays();
        w->finishTurn();
        QCOMPARE(rows(book, bookfile::schema::kSelectTitles).size(), 0);
        QCOMPARE(rows(book, bookfile::schema::kSelectIllustrations).size(), 0);
        // Now part of the page picture, still shown.
        QVERIFY(redPixels(canvasImage(*w), QRect(110, 310, 60, 60)) > 2000);

        m_answers.messages.clear();
        // With nothing left on the page, a second merge only reports; the delete after it still
        // raises its question.
        w->mergeOverlays();
        QCOMPARE(m_answers.messages, QStringList{QStringLiteral("错误：当前页数没发现标题或插图! ")});
        w->deleteIllustration();
        QCOMPARE(m_answers.asked.last(), QStringLiteral("删除当前书页插图!! 是否确定？ "));
    }

    void aLockedBookAsksForThePasswordFirst()
    {
        const QString book = writeBook("locked.qwb");
        {
            // The inner scope closes this connection before the window opens the same file. The
            // check block and digest for "secret" are written straight into row 1 of two tables.
            bookfile::BookDatabase db;
            QVERIFY(db.open(book.toStdString(), common::databasePassword()).ok());
            const std::string digest = common::editPasswordDigest("secret");
            const auto* d = reinterpret_cast<const std::byte*>(digest.data());
            QVERIFY(db.execute("update 配置表 set [ico]=? where 编号=1",
                               {bookfile::Parameter(common::makeCheckBlock(resources::defaultIcon(), "secret"))})
                        .ok());
            QVERIFY(db.execute("update 数据表 set [字段3]=? where 编号=1",
                               {bookfile::Parameter(common::Bytes(d, d + digest.size()))})
                        .ok());
        }
        auto w = std::make_unique<MainWindow>(SeeThroughMode::None);
        w->setDialogs(m_answers.make());
        QVERIFY(w->startUp(book, m_dir.path()));
        QVERIFY(!w->editUnlocked());
        QSignalSpy asked(w.get(), &MainWindow::passwordRequested);
        w->beginTitle();
        w->beginIllustration();
        w->mergeOverlays();
        // Each of the three commands emits passwordRequested instead of opening the box.
        QCOMPARE(asked.count(), 3);
        QVERIFY(!w->overlayEditor() || !w->overlayEditor()->editing());
        m_answers.asked.clear();
        w->deleteTitle();
        w->deleteIllustration();
        // Both deletes also ask for the password and raise no confirmation question.
        QCOMPARE(asked.count(), 5);
        QVERIFY(m_answers.asked.isEmpty());  // no delete question before the password
    }
};

QTEST_MAIN(TitlesTest)
#include "titles_test.moc"
