// The image editor: the flattening rules against the same layers painted directly, and the
// window driven from the main window over a real book (open and its refusals, a watermark moved,
// faded and scaled, a text layer, bad files, save into the book).
#include <QBuffer>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>

#include <zlib.h>

#include "app/app_texts.h"
#include "app/main_window.h"
#include "bookfile/blank_book.h"
#include "chrome/check_box.h"
#include "chrome/track_bar.h"
#include "editors/image/image_editor_window.h"
#include "editors/image/layer_canvas.h"
#include "jet/file_system.h"

using namespace qw;

namespace {

struct Answers {
    QString openPath;
    QStringList messages;
    Dialogs make()
    {
        Dialogs d;
        d.message = [this](const QString& text, const QString&) { messages << text; };
        d.openPath = [this](const QString&, const QString&) { return openPath; };
        d.chooseFont = [](const QFont& f) { return std::optional<QFont>(f); };
        d.pickColour = [](std::int32_t c, QPoint) { return c; };
        return d;
    }
};

QImage solid(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// Largest per-channel difference between two pictures of one size.
int maxDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

void pressKey(QWidget* w, int key, int times = 1)
{
    for (int i = 0; i < times; ++i) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
}

// A PNG whose header declares 20000 x 20000 pixels (its one row of data does not matter).
QByteArray hugePng()
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    solid(1, 1, Qt::red).save(&buffer, "PNG");
    for (int at : {16, 20}) {  // IHDR width and height, big-endian
        png[at] = 0;
        png[at + 1] = 0;
        png[at + 2] = static_cast<char>(20000 >> 8);
        png[at + 3] = static_cast<char>(20000 & 0xFF);
    }
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.constData() + 12), 17);
    for (int i = 0; i < 4; ++i)
        png[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
    return png;
}

}  // namespace

class ImageEditorTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    Answers m_answers;

    QString path(const QString& name) const { return m_dir.filePath(name); }
    std::unique_ptr<MainWindow> started(const QString& name)
    {
        auto w = std::make_unique<MainWindow>();
        w->setDialogs(m_answers.make());
        const QString book = path(name);
        if (!bookfile::writeBlankBook(jet::defaultFileSystem(), book.toStdString()).ok() ||
            !w->startUp(book, m_dir.path()))
            return nullptr;
        w->finishTurn();
        return w;
    }
    int illustrationRows(MainWindow& w, int page)
    {
        auto rs = w.session().database().query("select count(*) from 插图表 where 页数=" + std::to_string(page));
        return rs.ok() ? static_cast<int>(*rs->integer("Expr1000")) : -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("TMPDIR", m_dir.path().toUtf8());
    }

    void flatteningMatchesTheLayersPaintedDirectly()
    {
        const QSize size(120, 90);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(18);
        font.setBold(true);

        std::vector<CanvasLayer> layers(4);
        layers[0].picture = solid(120, 90, QColor(200, 180, 40));
        layers[1].layer = 1;
        layers[1].picture = solid(30, 20, QColor(0, 0, 255));
        layers[1].x = 10;
        layers[1].y = 50;
        layers[1].transparency = 50;
        layers[1].scaleX = 2000;  // 60 wide
        layers[1].scaleY = 500;   // 10 high
        layers[2].layer = 2;
        layers[2].text = QStringLiteral("水印 Ab");
        layers[2].picture = renderLayerText(layers[2].text, font, Qt::red);
        layers[2].x = 8;
        layers[2].y = 8;
        layers[3].layer = 3;  // invisible
        layers[3].picture = solid(120, 90, Qt::black);
        layers[3].transparency = 100;
        const QImage flat = composeLayers(layers, size, Qt::white);

        QImage direct(size, QImage::Format_RGB32);
        direct.fill(Qt::white);
        {
            QPainter p(&direct);
            p.fillRect(0, 0, 120, 90, QColor(200, 180, 40));
            p.setOpacity(0.5);
            p.fillRect(10, 50, 60, 10, QColor(0, 0, 255));
            p.setOpacity(1.0);
            p.setFont(font);
            p.setPen(Qt::red);
            p.drawText(QPoint(8, 8 + QFontMetrics(font).ascent()), layers[2].text);
        }
        QVERIFY2(maxDifference(flat, direct) <= 3, qPrintable(QString::number(maxDifference(flat, direct))));
        QVERIFY(flat.pixelColor(20, 55) != QColor(200, 180, 40));  // the blend is there at all

        // Out of the canvas, no width, huge positions: nothing drawn, nothing broken.
        layers[1].x = INT_MAX;
        layers[2].scaleX = 0;
        layers.resize(3);
        QImage bottomOnly(size, QImage::Format_RGB32);
        bottomOnly.fill(QColor(200, 180, 40));
        QCOMPARE(maxDifference(composeLayers(layers, size, Qt::white), bottomOnly), 0);

        LayerCanvas canvas;
        canvas.resize(size);
        const int id = canvas.addPicture(solid(10, 10, Qt::red), 0, 0);
        canvas.moveTo(id, INT_MAX, INT_MIN);
        QCOMPARE(canvas.object(id)->x, LayerCanvas::kPositionLimit);
        QCOMPARE(canvas.object(id)->y, -LayerCanvas::kPositionLimit);
        QCOMPARE(canvas.capture(QRect(QPoint(), size)).pixelColor(5, 5), QColor(Qt::white));
    }

    void openingIsRefusedForAFillerPageAndWithoutThePassword()
    {
        auto w = started(QStringLiteral("refusals.qwb"));
        QVERIFY(w);
        // Pages 1 … 6: spread 2 shows row page 3 and the filler 4.
        w->turnPage(true);
        w->finishTurn();
        QCOMPARE(w->engine().targetSpreadNumber(), 2);
        w->prepareMenu(w->width() * 0.75);
        w->openImageEditor();
        QCOMPARE(m_answers.messages.takeLast(), QString(texts::kAppendedPage));
        QVERIFY(!w->imageEditor());

        QVERIFY(w->session().changeEditPassword("", "pw", "pw").ok());
        QVERIFY(w->session().reload().ok());
        QSignalSpy asked(w.get(), &MainWindow::passwordRequested);
        w->prepareMenu(w->width() * 0.25);
        w->openImageEditor();
        QCOMPARE(asked.count(), 1);
        QVERIFY(!w->imageEditor());
    }

    void aWatermarkMovedFadedAndSavedBecomesThePagePicture()
    {
        auto w = started(QStringLiteral("watermark.qwb"));
        QVERIFY(w);
        bookfile::BookSession& session = w->session();
        QImage illustration = solid(16, 16, Qt::blue);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        illustration.save(&buffer, "PNG");
        const auto* b = reinterpret_cast<const std::byte*>(png.constData());
        QVERIFY(session.database()
                    .execute("insert into 插图表([页数],[位置],[插图]) values (?,?,?)",
                             {bookfile::Parameter(std::string("3")), bookfile::Parameter(std::string("100,120,16,16")),
                              bookfile::Parameter(common::Bytes(b, b + png.size()))})
                    .ok());
        QVERIFY(session.reload().ok());
        w->turnPage(true);
        w->finishTurn();
        w->prepareMenu(w->width() * 0.25);  // page 3
        w->openImageEditor();
        ImageEditorWindow* editor = w->imageEditor();
        QVERIFY(editor);
        QCOMPARE(editor->windowTitle(), QStringLiteral("图片编辑!"));
        QCOMPARE(editor->canvas()->size(), QSize(w->width() / 2, w->height()));
        QVERIFY(editor->compressBox()->isChecked());
        const int shown = 3 - session.settings().numberOffset;
        QCOMPARE(editor->layerList()->count(), 2);
        QCOMPARE(editor->layerList()->item(0)->text(), QStringLiteral("书页插图 %1").arg(shown));
        QCOMPARE(editor->layerList()->item(1)->text(), QStringLiteral("书页背景 %1").arg(shown));
        const CanvasLayer* illustrationLayer = editor->canvas()->object(editor->canvas()->objectAt(1));
        QCOMPARE(QPoint(illustrationLayer->x, illustrationLayer->y), QPoint(100, 120));

        // Files that are no picture, or too large to decode, add nothing.
        const auto writeFile = [this](const QString& name, const QByteArray& bytes) {
            QFile f(path(name));
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() ? path(name) : QString();
        };
        m_answers.openPath = writeFile(QStringLiteral("notes.png"), "not a picture");
        editor->watermarkButton()->click();
        QCOMPARE(editor->statusText(), QStringLiteral("提示：所选文件不是可识别的图片! "));
        m_answers.openPath = writeFile(QStringLiteral("huge.png"), hugePng());
        editor->watermarkButton()->click();
        QCOMPARE(editor->statusText(), QStringLiteral("提示：图片太大,无法作为图层! "));
        m_answers.openPath.clear();  // cancelled
        editor->watermarkButton()->click();
        QCOMPARE(editor->layerList()->count(), 2);

        QVERIFY(solid(20, 20, Qt::green).save(path(QStringLiteral("wm.png"))));
        m_answers.openPath = path(QStringLiteral("wm.png"));
        editor->watermarkButton()->click();
        QCOMPARE(editor->layerList()->count(), 3);
        QCOMPARE(editor->layerList()->item(0)->text(), QStringLiteral("wm.png"));
        QCOMPARE(editor->topLayer(), 2);

        pressKey(editor->canvas(), Qt::Key_Right, 5);
        pressKey(editor->layerList(), Qt::Key_Down, 3);  // the list passes arrows on
        QCOMPARE(editor->statusText(), QStringLiteral("图层坐标： 横.5   纵.3   宽.20   高.20"));
        editor->transparencySlider()->setValue(50);
        QCOMPARE(editor->transparencyCaption(), QStringLiteral("不透明度：50%"));
        editor->widthSlider()->setValue(100);
        QCOMPARE(editor->widthCaption(), QStringLiteral("图像缩放_宽：200%"));
        QCOMPARE(editor->statusText(), QStringLiteral("图层坐标： 横.5   纵.3   宽.40   高.20"));

        // A drag moves by the pointer's way from its first move after the press.
        QTest::mousePress(editor->canvas(), Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(editor->canvas(), QPoint(12, 11));
        QTest::mouseMove(editor->canvas(), QPoint(22, 16));
        QTest::mouseRelease(editor->canvas(), Qt::LeftButton, {}, QPoint(22, 16));
        const CanvasLayer* mark = editor->canvas()->object(editor->currentObject());
        QCOMPARE(QPoint(mark->x, mark->y), QPoint(15, 8));
        QCOMPARE(editor->widthCaption(), QStringLiteral("图像缩放_宽：200%"));

        editor->addTextButton()->click();
        QCOMPARE(editor->statusText(), QStringLiteral("提示：添加图层文本不能为空!"));
        editor->textBox()->setText(QStringLiteral("水印"));
        editor->addTextButton()->click();
        QCOMPARE(editor->layerList()->count(), 4);
        QCOMPARE(editor->layerList()->currentRow(), 0);
        QCOMPARE(editor->layerList()->item(0)->text(), QStringLiteral("水印"));
        QCOMPARE(editor->transparencySlider()->value(), 0);  // the controls follow the new layer
        QCOMPARE(editor->currentLayerCaption(), QStringLiteral("当前图层： 3"));

        // Selecting the watermark from the list shows its values.
        editor->layerList()->setCurrentRow(1);
        QCOMPARE(editor->transparencySlider()->value(), 50);
        QCOMPARE(editor->widthSlider()->value(), 100);
        QCOMPARE(editor->currentLayerCaption(), QStringLiteral("当前图层： 2"));

        editor->compressBox()->setChecked(false);
        const QImage composed = editor->canvas()->capture(QRect(QPoint(), editor->canvas()->size()));
        editor->saveButton()->click();
        QCOMPARE(editor->statusText(), QStringLiteral("图片数据保存成功!刷新或重启软件后生效。"));
        QCOMPARE(w->imageEditor(), editor);
        QCOMPARE(editor->layerList()->count(), 4);
        QCOMPARE(illustrationRows(*w, 3), 0);

        const common::Bytes stored = session.pagePicture(3);
        const QImage picture = QImage::fromData(reinterpret_cast<const uchar*>(stored.data()),
                                                static_cast<int>(stored.size()));
        QCOMPARE(picture.size(), composed.size());
        // The half-faded watermark over the page: green, yet not pure green.
        const QColor blended = composed.pixelColor(50, 25);
        QVERIFY(blended.green() > blended.red() && blended != QColor(Qt::green));
        for (QPoint at : {QPoint(50, 25), QPoint(105, 125), QPoint(200, 300)}) {
            const QRgb p = picture.pixel(at);
            const QRgb q = composed.pixel(at);
            QVERIFY2(std::abs(qRed(p) - qRed(q)) < 10 && std::abs(qGreen(p) - qGreen(q)) < 10 &&
                         std::abs(qBlue(p) - qBlue(q)) < 10,
                     qPrintable(QStringLiteral("at %1,%2").arg(at.x()).arg(at.y())));
        }
        // A save the session refuses says so and asks for the password; nothing is stored.
        QVERIFY(session.changeEditPassword("", "pw", "pw").ok());
        QVERIFY(session.reload().ok());
        QSignalSpy asked(w.get(), &MainWindow::passwordRequested);
        editor->saveButton()->click();
        QVERIFY(editor->statusText().startsWith(QStringLiteral("错误：图片数据保存失败! ")));
        QCOMPARE(asked.count(), 1);
        QCOMPARE(session.pagePicture(3), stored);

        editor->exitButton()->click();
        QTRY_VERIFY(!w->imageEditor());
    }
};

QTEST_MAIN(ImageEditorTest)
#include "image_editor_test.moc"
