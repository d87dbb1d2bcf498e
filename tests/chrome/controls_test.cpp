// The custom controls: the push button's fade, the text label's lines, the link label's
// addresses, the track bar's mouse and keys, the animation box's frames.
#include <QDesktopServices>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QtTest>

#include "chrome/animation_box.h"
#include "chrome/link_label.h"
#include "chrome/push_button.h"
#include "chrome/text_label.h"
#include "chrome/track_bar.h"
#include "tests/chrome/chrome_test_registry.h"

using namespace qw::chrome;

namespace {

// Stands in for the browser: records what the desktop was asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Every address the desktop was asked to open, in order; each link row clears it first, so its
    // size counts only that row's opens.
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this slot by the name given to setUrlHandler, so it has to stay a
    // slot that takes a QUrl.
    void open(const QUrl& url) { opened << url; }
};

// Handlers go on the refused schemes too, so a label that opened one of them would show up in the
// recorder.
const char* const kSchemes[] = {"http", "https", "file", "ftp", "mailto", "javascript"};

// Sends the enter or leave event straight to the widget, so no real pointer is needed; the enter
// point (5, 5) lies inside the button.
void hover(QWidget& w, bool in)
{
    if (in) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), w.mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(&w, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&w, &leave);
    }
}

}  // namespace

class ControlsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void pushButtonFades();
    void textLabelBreaksOnlyAtLineBreaks_data();
    void textLabelBreaksOnlyAtLineBreaks();
    void linkLabelOpensOnlyWebAddresses_data();
    void linkLabelOpensOnlyWebAddresses();
    void trackBarFollowsMouseAndKeys_data();
    void trackBarFollowsMouseAndKeys();
    void animationBoxSteps_data();
    void animationBoxSteps();

private:
    UrlRecorder m_browser;
};

void ControlsTest::initTestCase()
{
    for (const char* scheme : kSchemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_browser, "open");
}

void ControlsTest::cleanupTestCase()
{
    // The handlers point at m_browser, which is destroyed with the test object, so they are
    // removed at the end.
    for (const char* scheme : kSchemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

// Entering starts a five-tick fade to the hover face (the face at the left edge, away from the
// text, is the one compared); leaving fades back the same way.
void ControlsTest::pushButtonFades()
{
    QWidget window;
    window.resize(120, 60);
    PushButton button(&window, QStringLiteral("确 定"), QRect(10, 10, 68, 25));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Column 4 at row 12 sits at the button's left edge, halfway down its 25-pixel height, where
    // no text is drawn.
    auto faceRed = [&button] { return button.grab().toImage().pixelColor(4, 12).red(); };

    const int normal = faceRed();
    QVERIFY(!button.fade().running());
    hover(button, true);
    QVERIFY(button.fade().running());
    // The fade starts at alpha 0, so right after entering the face still looks normal.
    QCOMPARE(button.fade().alpha(), 0);
    QCOMPARE(faceRed(), normal);

    button.fade().step();
    button.fade().step();
    // Each tick adds StateFade::kAlphaStep; three more ticks reach 255 and stop the fade, so five
    // ticks make the whole change.
    QCOMPARE(button.fade().alpha(), 2 * StateFade::kAlphaStep);
    const int halfway = faceRed();
    for (int tick = 0; tick < 3; ++tick)
        button.fade().step();
    QCOMPARE(button.fade().alpha(), 255);
    QVERIFY(!button.fade().running());
    const int hovered = faceRed();
    // Hovering darkens the red by more than 20, and after two ticks the face lies strictly between
    // the two ends.
    QVERIFY2(hovered < normal - 20, qPrintable(QStringLiteral("%1 vs %2").arg(hovered).arg(normal)));
    QVERIFY2(halfway < normal && halfway > hovered, qPrintable(QString::number(halfway)));

    button.fade().step();  // a stray tick after the end changes nothing
    QCOMPARE(faceRed(), hovered);

    hover(button, false);
    QVERIFY(button.fade().running());
    // Leaving also takes five ticks and ends on the normal face.
    for (int tick = 0; tick < 5; ++tick)
        button.fade().step();
    QVERIFY(!button.fade().running());
    QCOMPARE(faceRed(), normal);

    // Disabled: the disabled face at once, no fade.
    hover(button, true);
    button.setEnabled(false);
    QVERIFY(!button.fade().running());
}

void ControlsTest::textLabelBreaksOnlyAtLineBreaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("flags");  // 0: the default
    QTest::addColumn<bool>("secondLine");
    // By default only an explicit line break gives a second line; the long line stays on one line
    // unless TextWordWrap is asked for.
    QTest::newRow("line break") << "名称：\n主页：" << 0 << true;
    QTest::newRow("long line, not wrapped") << "名称 名称 名称 名称 名称 名称 名称 名称" << 0 << false;
    QTest::newRow("long line, word wrap asked")
        << "名称 名称 名称 名称 名称 名称 名称 名称" << int(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap) << true;
}

void ControlsTest::textLabelBreaksOnlyAtLineBreaks()
{
    QFETCH(QString, text);
    QFETCH(int, flags);
    QFETCH(bool, secondLine);
    QWidget window;
    window.resize(80, 40);
    // A white, filled background lets any pixel darker than grey 128 count as ink.
    window.setPalette(QPalette(Qt::white));
    window.setAutoFillBackground(true);
    TextLabel label(&window, text, QRect(0, 0, 80, 40));
    if (flags != 0)
        label.setTextFlags(flags);
    const QImage shot = window.grab().toImage();
    const int lineHeight = QFontMetrics(label.font()).lineSpacing();
    bool inked = false;
    // Rows from one line spacing plus one downward belong to a second line, and one dark pixel
    // there is enough.
    for (int y = lineHeight + 1; y < 40 && !inked; ++y) {
        for (int x = 0; x < 80 && !inked; ++x)
            inked = qGray(shot.pixel(x, y)) < 128;
    }
    QCOMPARE(inked, secondLine);
}

void ControlsTest::linkLabelOpensOnlyWebAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("opened");  // empty: nothing is opened
    QTest::newRow("http") << "http://www.example.com/" << "http://www.example.com/";
    QTest::newRow("https, capital scheme") << "HTTPS://example.com/a?b=1" << "https://example.com/a?b=1";
    QTest::newRow("www without scheme") << "www.example.com" << "http://www.example.com";
    QTest::newRow("file") << "file:///etc/passwd" << "";
    QTest::newRow("javascript") << "javascript:alert(1)" << "";
    QTest::newRow("mailto") << "mailto:someone@example.com" << "";
    QTest::newRow("ftp") << "ftp://example.com/" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("http without host") << "http://" << "";
}

void ControlsTest::linkLabelOpensOnlyWebAddresses()
{
    QFETCH(QString, address);
    QFETCH(QString, opened);
    m_browser.opened.clear();
    QWidget window;
    window.resize(220, 40);
    LinkLabel link(&window, QStringLiteral("E书下载请关注; ") + address, QRect(10, 10, 188, 20), address);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The click marks the link visited even when its address is refused.
    QVERIFY(!link.visited());

    QTest::mouseClick(&link, Qt::LeftButton);
    QVERIFY(link.visited());
    if (opened.isEmpty()) {
        QVERIFY(m_browser.opened.isEmpty());
    } else {
        QCOMPARE(m_browser.opened.size(), 1);
        QCOMPARE(m_browser.opened[0], QUrl(opened));
    }

    // Enter on the focused link opens it as a click does.
    link.setFocus();
    QTest::keyClick(&link, Qt::Key_Return);
    // Enter opens the same address again, so a web address now counts two opens and a refused one
    // still none.
    QCOMPARE(m_browser.opened.size(), opened.isEmpty() ? 0 : 2);
}

void ControlsTest::trackBarFollowsMouseAndKeys_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("value");
    // 150 pixels wide, 0 … 100: the thumb's centre runs from x 6 to x 143.
    QTest::newRow("left end") << 0 << 0;
    QTest::newRow("first thumb centre") << 6 << 0;
    QTest::newRow("middle") << 75 << 50;
    QTest::newRow("last thumb centre") << 143 << 100;
    QTest::newRow("right end") << 149 << 100;
}

void ControlsTest::trackBarFollowsMouseAndKeys()
{
    QFETCH(int, x);
    QFETCH(int, value);
    QWidget window;
    window.resize(180, 40);
    // The bar starts at 37, a value no row expects, so every click changes the value and emits
    // exactly one valueChanged.
    TrackBar bar(&window, QRect(10, 10, 150, 20), 0, 100, 37);
    QSignalSpy moved(&bar, &QAbstractSlider::valueChanged);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // y 10 is the vertical middle of the 20-pixel bar.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(x, 10));
    QCOMPARE(bar.value(), value);
    QCOMPARE(moved.count(), 1);
    // The click releases the thumb, so the slider is not left pressed.
    QVERIFY(!bar.isSliderDown());

    bar.setFocus();
    // Home goes to the minimum, Right moves one step up, End goes to the maximum.
    QTest::keyClick(&bar, Qt::Key_Home);
    QCOMPARE(bar.value(), 0);
    QTest::keyClick(&bar, Qt::Key_Right);
    QCOMPARE(bar.value(), 1);
    QTest::keyClick(&bar, Qt::Key_End);
    QCOMPARE(bar.value(), 100);
}

void ControlsTest::animationBoxSteps_data()
{
    QTest::addColumn<int>("stripWidth");
    QTest::addColumn<int>("frameCount");
    QTest::addColumn<int>("frames");  // as shown
    // A count of zero or less, a strip narrower than the count (3 pixels for 4 frames) or no strip
    // at all falls back to one frame.
    QTest::newRow("four frames") << 64 << 4 << 4;
    QTest::newRow("no frame count") << 64 << 0 << 1;
    QTest::newRow("negative count") << 64 << -3 << 1;
    QTest::newRow("more frames than pixels") << 3 << 4 << 1;
    QTest::newRow("empty strip") << 0 << 4 << 1;
}

void ControlsTest::animationBoxSteps()
{
    QFETCH(int, stripWidth);
    QFETCH(int, frameCount);
    QFETCH(int, frames);
    QImage strip;
    if (stripWidth > 0) {
        strip = QImage(stripWidth, 16, QImage::Format_ARGB32_Premultiplied);
        strip.fill(Qt::green);
    }
    QWidget window;
    AnimationBox box(&window, QRect(0, 0, 16, 16), strip, frameCount);
    QCOMPARE(box.frameCount(), frames);
    // The box keeps running only when it has more than one frame.
    QCOMPARE(box.running(), frames > 1);
    QCOMPARE(box.frame(), 0);
    // Stepping as many times as there are frames wraps back to 0: with 4 frames the box shows 1,
    // 2, 3, then 0.
    for (int i = 1; i <= frames; ++i) {
        box.step();
        QCOMPARE(box.frame(), i % frames);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    box.grab();  // paints without a strip or with a degenerate one
}

// Registers a runner from a static initialiser, so main runs this class with the others.
QW_CHROME_TEST_CLASS(ControlsTest);

#include "controls_test.moc"
