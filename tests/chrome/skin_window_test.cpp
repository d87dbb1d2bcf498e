// The dressed dialog by its pixels and its input: the three bands over the cover, the cover's
// fallbacks, the title-bar buttons the chrome flags select, the window shape, the keyboard,
// and dragging the window by its background.
#include <QBuffer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include "chrome/dressed_dialog.h"
#include "chrome/frame_shape.h"
#include "chrome/push_button.h"
#include "chrome/skin_window.h"
#include "chrome/text_label.h"
#include "tests/chrome/chrome_test_registry.h"

using namespace qw::chrome;

namespace {

// Encodes an image of one colour as PNG bytes, the form a cover takes; the image is 8 × 8 unless a
// size is given.
QByteArray solidPng(QColor colour, QSize size = QSize(8, 8))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A BMP header that declares 20000 × 20000 pixels and carries none.
QByteArray hugeBmpHeader()
{
    // The 54 bytes are the 14-byte file header and the 40-byte info header; the file size and the
    // pixel offset both say 54, so no pixel data follows.
    QByteArray b(54, '\0');
    // Writes v little-endian, the byte order BMP fields use.
    auto put32 = [&b](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, 20000);
    put32(22, 20000);
    // One colour plane and 24 bits per pixel.
    b[26] = 1;
    b[28] = 24;
    return b;
}

QImage render(QWidget& w)
{
    // Converting to RGB32 makes pixelColor read one format whatever grab returns.
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class SkinWindowTest : public QObject {
    Q_OBJECT
private slots:
    void bandsOverTheCover_data();
    void bandsOverTheCover();
    void coverThatIsNoPictureLeavesPlainSurface_data();
    void coverThatIsNoPictureLeavesPlainSurface();
    void frameShapeLiesUnderTheBoxItSurrounds();
    void titleButtons_data();
    void titleButtons();
    void closeButtonRejects();
    void shapeHasRoundCorners();
    void keyboard();
    void dragOnBackground_data();
    void dragOnBackground();
    void titleDoubleClick_data();
    void titleDoubleClick();
};

// White bands over a blue cover: each pixel reads (a, a, 255) for a band alpha a. Band 1 runs
// from alpha 0 to 200 over rows 0 … 31, band 2 is 210 from row 32 (one row above its
// rectangle) to H − 42, band 3 runs from 150 to 100 over rows H − 41 … H − 1.
void SkinWindowTest::bandsOverTheCover_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("alpha");
    // A 280 × 120 dialog; x 3 is left of the icon, x 279 the last column.
    QTest::newRow("top band, first row") << 3 << 0 << 3;
    QTest::newRow("top band, middle") << 3 << 16 << 103;
    QTest::newRow("top band, last row") << 3 << 31 << 197;
    // Band 2 spans rows 32 … 78, since H − 42 is 78 for H 120.
    QTest::newRow("middle band, first row") << 3 << 32 << 210;
    QTest::newRow("middle band, centre") << 140 << 60 << 210;
    QTest::newRow("middle band, last column") << 279 << 60 << 210;
    QTest::newRow("middle band, last row") << 3 << 78 << 210;
    // The bottom band covers rows 79 … 119: row 79 gives 150 − 50 × 0.5 / 41 ≈ 149, and row 119
    // gives about 101.
    QTest::newRow("bottom band, first row") << 3 << 79 << 149;
    QTest::newRow("bottom band, middle") << 3 << 99 << 126;
    QTest::newRow("bottom band, last row") << 279 << 119 << 101;
}

void SkinWindowTest::bandsOverTheCover()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, alpha);
    DressedDialog dialog({QStringLiteral("请输入密码!"), QSize(280, 120), solidPng(Qt::blue)});
    const QImage shot = render(dialog);
    QCOMPARE(shot.size(), QSize(280, 120));
    const QColor pixel = shot.pixelColor(x, y);
    // Red and green may be off by 2 for rounding; white over blue keeps blue at 255 whatever the
    // alpha.
    QVERIFY2(qAbs(pixel.red() - alpha) <= 2 && qAbs(pixel.green() - alpha) <= 2 && pixel.blue() == 255,
             qPrintable(QStringLiteral("pixel (%1, %2) is %3, expected (%4, %4, 255)")
                            .arg(x).arg(y).arg(pixel.name()).arg(alpha)));
}

void SkinWindowTest::coverThatIsNoPictureLeavesPlainSurface_data()
{
    QTest::addColumn<QByteArray>("cover");
    QTest::newRow("text") << QByteArray("not a picture at all");
    QTest::newRow("truncated PNG") << solidPng(Qt::red).left(40);
    QTest::newRow("header of 20000 x 20000") << hugeBmpHeader();
    QTest::newRow("1 x 1 picture") << solidPng(Qt::red, QSize(1, 1));
}

void SkinWindowTest::coverThatIsNoPictureLeavesPlainSurface()
{
    QFETCH(QByteArray, cover);
    // An empty cover gives the plain surface that every broken cover must match.
    DressedDialog plain({QStringLiteral("关于!"), QSize(200, 120), QByteArray()});
    const QColor expected = render(plain).pixelColor(100, 60);
    // Red equal to blue shows the reference is not tinted red, so the red 1 × 1 cover can be told
    // apart from it.
    QCOMPARE(expected.red(), expected.blue());

    DressedDialog dialog({QStringLiteral("关于!"), QSize(200, 120), cover});
    const QColor pixel = render(dialog).pixelColor(100, 60);
    // A 1 × 1 picture is still a picture and is stretched over the whole cover, so red shows
    // through the middle band; the text, the cut PNG and the header without pixels leave the plain
    // surface.
    if (QTest::currentDataTag() == QLatin1String("1 x 1 picture"))
        QVERIFY2(pixel.red() == 255 && pixel.green() < 230, qPrintable(pixel.name()));  // stretched
    else
        QCOMPARE(pixel, expected);
}

// A frame made after the edit box it surrounds is drawn under it, on the surface.
void SkinWindowTest::frameShapeLiesUnderTheBoxItSurrounds()
{
    DressedDialog dialog({QStringLiteral("请输入密码!"), QSize(280, 120), solidPng(Qt::black)});
    auto* box = new QLineEdit(&dialog);
    box->setGeometry(93, 44, 112, 18);
    // The frame is made after the box, yet x 150 inside the box shows the box's Base colour, while
    // x 90, left of the box's x 93, shows the frame's red fill.
    auto* frame = new FrameShape(&dialog, QRect(88, 42, 120, 22), Shape::RoundedRectangle);
    frame->setOutline(1, QColor(128, 0, 0, 58));
    frame->setFill(QColor(255, 0, 0, 228));
    const QImage shot = render(dialog);
    const QColor inBox = shot.pixelColor(150, 53);
    const QColor inFrame = shot.pixelColor(90, 53);
    QCOMPARE(inBox, box->palette().color(QPalette::Base));
    QVERIFY2(inFrame.red() > 200 && inFrame.green() < 60, qPrintable(inFrame.name()));
}

void SkinWindowTest::titleButtons_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<QRect>>("rects");
    QTest::addColumn<QStringList>("tips");
    // A 280-pixel window: the close button takes 28 + 11 pixels at the right end, every other
    // button 28 to the left of it.
    QTest::newRow("icon and close (dialogs)") << (64 | 2) << QStringList{"closeButton"}
                                              << QList<QRect>{QRect(241, 0, 39, 20)}
                                              << QStringList{"退出"};
    // Flag 64 alone gives the icon and no button at all.
    QTest::newRow("icon only (text editor)") << 64 << QStringList{} << QList<QRect>{} << QStringList{};
    // The default flags give close, maximise and minimise at x 241, 241 − 28 = 213 and 213 − 28 =
    // 185.
    QTest::newRow("default") << kDefaultChromeFlags
                             << QStringList{"closeButton", "maximiseButton", "minimiseButton"}
                             << QList<QRect>{QRect(241, 0, 39, 20), QRect(213, 0, 28, 20), QRect(185, 0, 28, 20)}
                             << QStringList{"退出", "最大化", "最小化"};
    // Flags 2 to 32 give five buttons, each 28 pixels left of the one before: 129 is 157 − 28.
    QTest::newRow("all buttons")
        << (2 | 4 | 8 | 16 | 32)
        << QStringList{"closeButton", "maximiseButton", "minimiseButton", "menuButton", "skinButton"}
        << QList<QRect>{QRect(241, 0, 39, 20), QRect(213, 0, 28, 20), QRect(185, 0, 28, 20),
                        QRect(157, 0, 28, 20), QRect(129, 0, 28, 20)}
        << QStringList{"退出", "最大化", "最小化", "菜单", "皮肤"};
    // Without a close button, the minimise button takes the right end itself: 280 − 28 = 252.
    QTest::newRow("minimise without close") << 8 << QStringList{"minimiseButton"}
                                            << QList<QRect>{QRect(252, 0, 28, 20)}
                                            << QStringList{"最小化"};
}

void SkinWindowTest::titleButtons()
{
    QFETCH(int, flags);
    QFETCH(QStringList, names);
    QFETCH(QList<QRect>, rects);
    QFETCH(QStringList, tips);
    Dress dress{QStringLiteral("程序设置!"), QSize(280, 120), solidPng(Qt::gray)};
    dress.chromeFlags = flags;
    DressedDialog dialog(dress);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QList<QAbstractButton*> buttons;
    // Only direct children of the dialog are counted, and their number must match the row, so no
    // other button is made.
    for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
        buttons << b;
    QCOMPARE(buttons.size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        auto* button = dialog.findChild<QAbstractButton*>(names[i]);
        QVERIFY2(button != nullptr, qPrintable(names[i]));
        QCOMPARE(button->geometry(), rects[i]);
        QCOMPARE(button->toolTip(), tips[i]);
        // No title button takes focus, which the tab order in the keyboard test relies on.
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    }
}

void SkinWindowTest::closeButtonRejects()
{
    DressedDialog dialog({QStringLiteral("关于!"), QSize(330, 169), solidPng(Qt::gray)});
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QAbstractButton* close = dialog.skin().titleButton(TitleButton::Close);
    QVERIFY(close != nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    // The close button rejects the dialog once and hides it.
    QCOMPARE(rejected.count(), 1);
    QVERIFY(!dialog.isVisible());
}

void SkinWindowTest::shapeHasRoundCorners()
{
    DressedDialog dialog({QStringLiteral("关于!"), QSize(330, 169), QByteArray()});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRegion shape = dialog.mask();
    // At the top left, (0, 0), (1, 0) and (0, 1) are cut while (2, 0), (1, 1) and (0, 2) stay; the
    // outermost pixel of every other corner is cut too.
    for (QPoint corner : {QPoint(0, 0), QPoint(329, 0), QPoint(0, 168), QPoint(329, 168),
                          QPoint(1, 0), QPoint(0, 1)})
        QVERIFY2(!shape.contains(corner), qPrintable(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y())));
    for (QPoint kept : {QPoint(2, 0), QPoint(1, 1), QPoint(0, 2), QPoint(165, 0), QPoint(329, 84),
                        QPoint(327, 168), QPoint(328, 167)})
        QVERIFY2(shape.contains(kept), qPrintable(QStringLiteral("%1,%2").arg(kept.x()).arg(kept.y())));
}

// Tab walks the push buttons (the title bar has no tab stops), Space clicks the focused one,
// Enter in an edit box clicks the default button, Esc rejects.
void SkinWindowTest::keyboard()
{
    DressedDialog dialog({QStringLiteral("修改密码!"), QSize(309, 158), solidPng(Qt::gray)});
    auto* box = new QLineEdit(&dialog);
    box->setGeometry(95, 36, 122, 18);
    // Both buttons sit 33 pixels above the bottom, at 138 and 68 pixels from the right edge: x 171
    // and 241, y 125.
    auto* ok = new PushButton(&dialog, QStringLiteral("确 定"), QRect(309 - 138, 158 - 33, 62, 25));
    auto* cancel = new PushButton(&dialog, QStringLiteral("取 消"), QRect(309 - 68, 158 - 33, 62, 25));
    ok->setDefault(true);
    QSignalSpy okClicked(ok, &QAbstractButton::clicked);
    QSignalSpy cancelClicked(cancel, &QAbstractButton::clicked);
    // controlClicked carries the clicked control's id as its first argument.
    QSignalSpy controlClicked(&dialog.skin(), &SkinWindow::controlClicked);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    connect(ok, &QAbstractButton::clicked, &dialog, &QDialog::accept);

    dialog.show();
    // Tab moves and QApplication::focusWidget are checked, so the dialog is made active first.
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    box->setFocus();
    // Tab goes from the box to OK, to Cancel and back to the box, skipping the title bar; Backtab
    // goes the other way.
    QTest::keyClick(box, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), ok);
    QTest::keyClick(ok, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), cancel);
    QTest::keyClick(cancel, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), box);
    QTest::keyClick(box, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), cancel);

    // Cancel is not connected to reject, so Space clicks it and the dialog stays open.
    QTest::keyClick(cancel, Qt::Key_Space);
    QCOMPARE(cancelClicked.count(), 1);
    QCOMPARE(controlClicked.count(), 1);
    QCOMPARE(controlClicked.at(0).at(0).toInt(), cancel->controlId());
    QVERIFY(dialog.isVisible());

    box->setFocus();
    // Return in the box clicks the default OK button, which accepts the dialog and emits a second
    // controlClicked.
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(okClicked.count(), 1);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(controlClicked.count(), 2);
    QCOMPARE(controlClicked.at(1).at(0).toInt(), ok->controlId());
    QVERIFY(ok->controlId() != cancel->controlId());

    // Accepting hid the dialog, so it is shown and activated again before Esc.
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Escape);
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(okClicked.count(), 1);
    QVERIFY(!dialog.isVisible());
}

void SkinWindowTest::dragOnBackground_data()
{
    QTest::addColumn<bool>("movable");
    QTest::addColumn<bool>("resizable");
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QRect>("expected");  // relative to the first geometry (x, y, dw, dh)

    QTest::newRow("background moves") << true << false << QPoint(100, 60) << QPoint(30, 20) << QRect(30, 20, 0, 0);
    // Its press at (20, 70) lands on the text label added below, which passes the drag on to the
    // window.
    QTest::newRow("label moves too") << true << false << QPoint(20, 70) << QPoint(-15, 5) << QRect(-15, 5, 0, 0);
    QTest::newRow("moving disabled") << false << false << QPoint(100, 60) << QPoint(30, 20) << QRect(0, 0, 0, 0);
    // Without resizing, even a press at x 198 by the right edge moves the window.
    QTest::newRow("edge without resizing moves") << true << false << QPoint(198, 60) << QPoint(10, 0) << QRect(10, 0, 0, 0);
    // With resizing, presses near an edge change the size instead; the left and top edges also
    // move the origin, for example x −20 with width +20.
    QTest::newRow("right edge resizes") << true << true << QPoint(193, 60) << QPoint(25, 0) << QRect(0, 0, 25, 0);
    QTest::newRow("left edge resizes") << true << true << QPoint(4, 60) << QPoint(-20, 0) << QRect(-20, 0, 20, 0);
    QTest::newRow("bottom right corner") << true << true << QPoint(195, 115) << QPoint(12, 9) << QRect(0, 0, 12, 9);
    QTest::newRow("top edge") << true << true << QPoint(100, 2) << QPoint(0, -10) << QRect(0, -10, 0, 10);
}

void SkinWindowTest::dragOnBackground()
{
    QFETCH(bool, movable);
    QFETCH(bool, resizable);
    QFETCH(QPoint, press);
    QFETCH(QPoint, delta);
    QFETCH(QRect, expected);
    Dress dress{QStringLiteral("拖动"), QSize(200, 120), solidPng(Qt::gray)};
    dress.movable = movable;
    dress.resizable = resizable;
    DressedDialog dialog(dress);
    // Covers (20, 70), the press point of the label row.
    new TextLabel(&dialog, QStringLiteral("编辑密码："), QRect(10, 60, 80, 20));
    dialog.move(300, 200);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect before = dialog.geometry();

    // Through the window, so the press finds its widget as a real one does; positions are in
    // window coordinates, which the drag itself shifts.
    QWindow* window = dialog.windowHandle();
    // The dialog moves during the drag, so a fixed point shifts by how far it has moved: after
    // moving (15, 10), press + delta = (130, 80) is sent at (115, 70).
    auto at = [&](QPoint global) { return global - (dialog.pos() - before.topLeft()); };
    QTest::mousePress(window, Qt::LeftButton, {}, press);
    // The halfway move comes first, so the second move is sent after the window has already
    // shifted.
    QTest::mouseMove(window, at(press + delta / 2));
    QTest::mouseMove(window, at(press + delta));
    QTest::mouseRelease(window, Qt::LeftButton, {}, at(press + delta));

    const QRect after = dialog.geometry();
    // Only differences are compared, so where the window system places the dialog does not matter.
    QCOMPARE(QRect(after.x() - before.x(), after.y() - before.y(),
                   after.width() - before.width(), after.height() - before.height()),
             expected);
}

void SkinWindowTest::titleDoubleClick_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("maximised");
    // A double-click at y 10 maximises with the default flags; at y 25, below the title band, or
    // with the dialog flags it does not.
    QTest::newRow("with maximise button") << kDefaultChromeFlags << 10 << true;
    QTest::newRow("below the title band") << kDefaultChromeFlags << 25 << false;
    QTest::newRow("dialog flags") << kDialogChromeFlags << 10 << false;
}

void SkinWindowTest::titleDoubleClick()
{
    QFETCH(int, flags);
    QFETCH(int, y);
    QFETCH(bool, maximised);
    Dress dress{QStringLiteral("标题"), QSize(200, 120), QByteArray()};
    dress.chromeFlags = flags;
    dress.resizable = true;
    DressedDialog dialog(dress);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseDClick(&dialog, Qt::LeftButton, {}, QPoint(80, y));
    // QTRY_COMPARE waits, since the window system may apply maximising after the click returns.
    QTRY_COMPARE(dialog.isMaximized(), maximised);
}

// Registers this class with the runner list in main.
QW_CHROME_TEST_CLASS(SkinWindowTest);

#include "skin_window_test.moc"
