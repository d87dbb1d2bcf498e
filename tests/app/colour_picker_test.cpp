// The colour picker headless: what each way out returns (a cell by its position, OK with and
// without a number, Cancel, Esc, the title band, the system dialog), the decimal box against
// bad text, the keyboard alone, the eyedropper over a readable and an unreadable screen, and
// the palette's pixels with the last pick highlighted at the next opening.
#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "app/colour_picker.h"

using namespace qw;
using engine::ColorRef;

namespace {

// A point 6 pixels right of and below the cell's stored x and y. The clicks in these tests land
// inside the cell there and pick it.
QPoint centreOf(int cell)
{
    const engine::PaletteCell& c = engine::paletteCell(cell);
    return {c.x + 6, c.y + 6};
}

// A 1 x 1 image filled with one colour, as a scripted screen grab returns it.
QImage onePixel(const QColor& colour)
{
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A move with the left button held, as during the eyedropper's drag.
void dragTo(QWidget* widget, const QPoint& global)
{
    // The event goes straight to the widget with both its local and its global position. The
    // eyedropper hands the global one to the screen grab, which is why the asked list below holds
    // the exact global point.
    QMouseEvent move(QEvent::MouseMove, widget->mapFromGlobal(QPointF(global)), QPointF(global), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

}  // namespace

class ColourPickerTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function. It clears the remembered last pick so that lastPickedCell
    // and the keyboard walk's starting cell do not carry over from an earlier test.
    void init() { ColourPicker::forgetLastPick(); }

    // COLORREF keeps red in the low byte: 0x00123456 is red 0x56, green 0x34, blue 0x12. -1 stands
    // for no colour and maps to an invalid QColor both ways.
    void colorRefRoundTrip_data()
    {
        QTest::addColumn<int>("colorRef");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("none") << -1 << QColor();
        QTest::newRow("black") << 0 << QColor(0, 0, 0);
        QTest::newRow("white") << 0x00FFFFFF << QColor(255, 255, 255);
        QTest::newRow("red is the low byte") << 0x000000FF << QColor(255, 0, 0);
        QTest::newRow("blue is the third byte") << 0x00FF0000 << QColor(0, 0, 255);
        QTest::newRow("mixed") << 0x00123456 << QColor(0x56, 0x34, 0x12);
    }
    void colorRefRoundTrip()
    {
        QFETCH(int, colorRef);
        QFETCH(QColor, colour);
        QCOMPARE(colourOfColorRef(colorRef), colour);
        QCOMPARE(colorRefOfColour(colour), colorRef);
    }

    // Only -1 is no colour among the in-range values. Other negatives, such as INT32_MIN and -2,
    // also give an invalid QColor rather than a colour from their low bytes.
    void strayValuesConvertSafely()
    {
        QVERIFY(!colourOfColorRef(INT32_MIN).isValid());
        QVERIFY(!colourOfColorRef(-2).isValid());
        // A top byte is a flag drawing ignores, so is the picker.
        QCOMPARE(colourOfColorRef(0x01123456), QColor(0x56, 0x34, 0x12));
        // Alpha is no part of a COLORREF.
        QCOMPARE(colorRefOfColour(QColor(1, 2, 3, 10)), 0x00030201);
    }

    // Cells 1 to 70 of the engine's palette with the colour each must yield. 0 is not a cell, and
    // lastPickedCell reports 0 when nothing was picked.
    void clickingACellPicksItsColour_data()
    {
        QTest::addColumn<int>("cell");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("base row first") << 1 << QColor(255, 255, 255);
        QTest::newRow("base row fourth") << 4 << QColor(31, 73, 125);
        QTest::newRow("first tint row") << 14 << QColor(198, 217, 240);
        QTest::newRow("last tint row last") << 60 << QColor(151, 72, 6);
        QTest::newRow("standard row red") << 62 << QColor(255, 0, 0);
        QTest::newRow("standard row last") << 70 << QColor(112, 48, 160);
    }
    // One click on a cell is the whole pick. The dialog closes Accepted, emits colourPicked
    // exactly once with the COLORREF, and remembers the cell for the next opening.
    void clickingACellPicksItsColour()
    {
        QFETCH(int, cell);
        QFETCH(QColor, colour);
        ColourPicker picker(0x00123456);
        QSignalSpy picked(&picker, &ColourPicker::colourPicked);
        picker.show();
        QTest::mouseClick(&picker, Qt::LeftButton, {}, centreOf(cell));
        QVERIFY(!picker.isVisible());
        QCOMPARE(picker.result(), int(QDialog::Accepted));
        QCOMPARE(picker.chosenColour(), colorRefOfColour(colour));
        QCOMPARE(picked.count(), 1);
        QCOMPARE(picked.at(0).at(0).toInt(), colorRefOfColour(colour));
        QCOMPARE(ColourPicker::lastPickedCell(), cell);
    }

    // Clicks in the gaps between cells leave the dialog open. A click in the title band closes it
    // as a cancel: the colour passed in is kept and no cell is remembered.
    void clickBetweenCellsDoesNothingAndTheTitleBandCancels()
    {
        ColourPicker picker(0x00123456);
        picker.show();
        QTest::mouseClick(&picker, Qt::LeftButton, {}, QPoint(19, 50));  // gap between columns
        QTest::mouseClick(&picker, Qt::LeftButton, {}, QPoint(90, 65));  // below the base row
        QVERIFY(picker.isVisible());
        QTest::mouseClick(&picker, Qt::LeftButton, {}, QPoint(100, 12));
        QVERIFY(!picker.isVisible());
        QCOMPARE(picker.chosenColour(), 0x00123456);
        QCOMPARE(ColourPicker::lastPickedCell(), 0);
    }

    // OK returns the box's number, or -1 when the box is empty. Cancel and Esc return the colour
    // passed in even when a number has been typed.
    void waysOutWithoutACell_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("expected");
        QTest::newRow("OK at once gives none") << "ok" << "" << -1;
        QTest::newRow("OK gives the number") << "ok" << "255" << 255;
        QTest::newRow("Enter in the box is OK") << "enter" << "65280" << 65280;
        QTest::newRow("Cancel gives the colour passed in") << "cancel" << "255" << 0x00123456;
        QTest::newRow("Esc gives the colour passed in") << "esc" << "255" << 0x00123456;
    }
    void waysOutWithoutACell()
    {
        QFETCH(QString, how);
        QFETCH(QString, typed);
        QFETCH(int, expected);
        ColourPicker picker(0x00123456);
        picker.show();
        QTest::keyClicks(picker.decimalBox(), typed);
        if (how == "ok")
            QTest::mouseClick(picker.okButton(), Qt::LeftButton);
        else if (how == "cancel")
            QTest::mouseClick(picker.cancelButton(), Qt::LeftButton);
        else if (how == "enter")
            QTest::keyClick(picker.decimalBox(), Qt::Key_Return);
        else
            QTest::keyClick(picker.decimalBox(), Qt::Key_Escape);
        QVERIFY(!picker.isVisible());
        QCOMPARE(picker.chosenColour(), expected);
    }

    // Only digits get in, no more than 8 of them, and a value above 16777215 (0xFFFFFF) is clamped
    // to it. The swatch shows the typed number, or the colour passed in when the box is empty.
    void decimalBoxRefusesBadText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("swatch");
        QTest::newRow("letters dropped") << "12ab3" << "123" << 123;
        QTest::newRow("no minus sign") << "-1" << "1" << 1;
        QTest::newRow("clamped to the largest colour") << "99999999" << "16777215" << 0x00FFFFFF;
        QTest::newRow("ninth digit refused") << "123456789" << "12345678" << 12345678;
        QTest::newRow("nothing usable") << "x.-" << "" << 0x00123456;
    }
    void decimalBoxRefusesBadText()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, swatch);
        ColourPicker picker(0x00123456);
        picker.show();
        QTest::keyClicks(picker.decimalBox(), typed);
        QCOMPARE(picker.decimalBox()->text(), shown);
        QCOMPARE(picker.swatchColour(), swatch);
        // Pasted text goes through the same gate.
        picker.decimalBox()->insert(QStringLiteral("abc"));
        // 400 nines would pass the digit filter but not the 8-digit limit, so the text stays as it
        // was.
        picker.decimalBox()->insert(QString(400, QLatin1Char('9')));
        QCOMPARE(picker.decimalBox()->text(), shown);
        QTest::mouseClick(picker.okButton(), Qt::LeftButton);
        // OK with an empty box gives -1, not the swatch's fallback colour.
        QCOMPARE(picker.chosenColour(), shown.isEmpty() ? -1 : swatch);
    }

    void keyboardAlone()
    {
        ColourPicker picker(0x00123456);
        picker.show();
        picker.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&picker));
        QCOMPARE(QApplication::focusWidget(), &picker);  // the palette has the keys at once
        QTest::keyClick(&picker, Qt::Key_Down);  // onto the top-left cell
        // Down with no hovered cell lands on 61, so the walk does not start from cell 1.
        QCOMPARE(picker.hoveredCell(), 61);
        QTest::keyClick(&picker, Qt::Key_Right);
        QTest::keyClick(&picker, Qt::Key_Down);
        QTest::keyClick(&picker, Qt::Key_Down);
        // One step right and two down from 61 reach 12, whose colour is the grey 127, 127, 127
        // accepted by Return below.
        QCOMPARE(picker.hoveredCell(), 12);
        QTest::keyClick(&picker, Qt::Key_Return);
        QVERIFY(!picker.isVisible());
        QCOMPARE(picker.chosenColour(), colorRefOfColour(QColor(127, 127, 127)));

        // The walk starts from the last pick the next time; Esc leaves with the colour passed in.
        ColourPicker again(0x00ABCDEF);
        again.show();
        QTest::keyClick(&again, Qt::Key_Left);
        QCOMPARE(again.hoveredCell(), 12);
        QTest::keyClick(&again, Qt::Key_Escape);
        QVERIFY(!again.isVisible());
        QCOMPARE(again.chosenColour(), 0x00ABCDEF);

        // Enter with no cell walked to is OK, and the box is empty.
        ColourPicker third(0x00ABCDEF);
        third.show();
        QTest::keyClick(&third, Qt::Key_Return);
        // Nothing was hovered here and the box is empty, so Return acts as OK and yields -1, not
        // the colour passed in.
        QCOMPARE(third.chosenColour(), -1);
    }

    // The press starts the eyedropper and the release ends it, but the picker stays open. The grab
    // is asked only for the dragged-to point, not at press or release. The pixel's COLORREF, 10 +
    // 5120 + 1966080 = 1971210, goes to both the box and the swatch.
    void eyedropperReadsThePixelAndStaysOpen()
    {
        ColourPicker picker(0x00123456);
        QList<QPoint> asked;
        picker.setScreenGrab([&](const QPoint& global) {
            asked.append(global);
            return onePixel(QColor(10, 20, 30));
        });
        picker.show();
        QWidget* box = picker.eyedropper();
        QTest::mousePress(box, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(picker.eyedropperActive());
        dragTo(box, QPoint(700, 400));
        QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!picker.eyedropperActive());
        QVERIFY(picker.isVisible());
        QCOMPARE(asked, QList<QPoint>{QPoint(700, 400)});
        const int expected = 10 + 20 * 256 + 30 * 65536;
        QCOMPARE(picker.decimalBox()->text(), QString::number(expected));
        QCOMPARE(picker.swatchColour(), expected);
        QVERIFY(picker.notice().isEmpty());
        QTest::mouseClick(picker.okButton(), Qt::LeftButton);
        QCOMPARE(picker.chosenColour(), expected);
    }

    // A null image and a 0 x 0 image both count as an unreadable screen.
    void eyedropperSaysSoWhereTheScreenCannotBeRead_data()
    {
        QTest::addColumn<QImage>("grabbed");
        QTest::newRow("null") << QImage();
        QTest::newRow("empty") << QImage(0, 0, QImage::Format_RGB32);
    }
    void eyedropperSaysSoWhereTheScreenCannotBeRead()
    {
        QFETCH(QImage, grabbed);
        ColourPicker picker(0x00123456);
        picker.setScreenGrab([&](const QPoint&) { return grabbed; });
        picker.show();
        QWidget* box = picker.eyedropper();
        QTest::mousePress(box, Qt::LeftButton, {}, QPoint(5, 5));
        dragTo(box, QPoint(300, 300));
        dragTo(box, QPoint(301, 300));
        QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(5, 5));
        // The failure shows as a notice. The box stays empty and the swatch keeps the colour
        // passed in.
        QVERIFY(!picker.notice().isEmpty());
        QVERIFY(picker.decimalBox()->text().isEmpty());
        QCOMPARE(picker.swatchColour(), 0x00123456);
        QVERIFY(picker.isVisible());
        // A readable screen later takes the message away.
        picker.setScreenGrab([](const QPoint&) { return onePixel(Qt::red); });
        QTest::mousePress(box, Qt::LeftButton, {}, QPoint(5, 5));
        dragTo(box, QPoint(300, 300));
        QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(picker.notice().isEmpty());
        // Pure red is COLORREF 0x0000FF, shown in the box as 255.
        QCOMPARE(picker.decimalBox()->text(), QStringLiteral("255"));
    }

    // Uses the real screen grab on a green patch placed at 300, 200, and samples its middle, 320,
    // 220. begin, sample and end are called directly instead of through mouse events. The expected
    // value is 10 + 51200 + 1966080 = 2017290.
    void defaultGrabReadsThePixelUnderThePoint()
    {
        QWidget patch(nullptr, Qt::FramelessWindowHint);
        patch.setStyleSheet(QStringLiteral("background: rgb(10, 200, 30);"));
        patch.setAutoFillBackground(true);
        patch.setGeometry(300, 200, 40, 40);
        patch.show();
        QVERIFY(QTest::qWaitForWindowExposed(&patch));
        ColourPicker picker(0x00123456);
        picker.move(0, 0);
        picker.show();
        picker.beginEyedropper();
        picker.sampleScreenAt(QPoint(320, 220));
        picker.endEyedropper();
        if (!picker.notice().isEmpty())
            QSKIP("this platform lets no program read the screen");
        QCOMPARE(picker.swatchColour(), 10 + 200 * 256 + 30 * 65536);
    }

    // The dialog's answer wins when it is valid. When it is cancelled (an invalid QColor), the
    // box's number is returned, or -1 when the box is empty. The picker closes either way.
    void systemDialog_data()
    {
        QTest::addColumn<QColor>("answer");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("expected");
        QTest::newRow("chosen") << QColor(1, 2, 3) << "" << 0x00030201;
        QTest::newRow("cancelled, empty box") << QColor() << "" << -1;
        QTest::newRow("cancelled, a number in the box") << QColor() << "255" << 255;
    }
    void systemDialog()
    {
        QFETCH(QColor, answer);
        QFETCH(QString, typed);
        QFETCH(int, expected);
        ColourPicker picker(0x00123456);
        QColor offered;
        picker.setSystemDialog([&](const QColor& initial, QWidget*) {
            offered = initial;
            return answer;
        });
        picker.show();
        QTest::keyClicks(picker.decimalBox(), typed);
        QTest::mouseClick(picker.customLink(), Qt::LeftButton, {}, QPoint(10, 9));
        QVERIFY(!picker.isVisible());
        // The system dialog opens on the box's number when there is one, else on the colour passed
        // in.
        QCOMPARE(offered, colourOfColorRef(typed.isEmpty() ? 0x00123456 : typed.toInt()));
        QCOMPARE(picker.chosenColour(), expected);
    }

    // The first picker picks cell 35 and is destroyed in its scope. The second, opened afterwards,
    // must draw that cell highlighted: its corner and the pixel just inside it take the highlight
    // colours, while further in the cell keeps its own colour.
    void paletteDrawnWithTheLastPickHighlighted()
    {
        {
            ColourPicker first(0);
            first.show();
            QTest::mouseClick(&first, Qt::LeftButton, {}, centreOf(35));
        }
        ColourPicker picker(0x00123456);
        picker.show();
        const QImage image = picker.grab().toImage();
        const auto at = [&](int x, int y) { return image.pixelColor(x, y); };
        const engine::PaletteCell& picked = engine::paletteCell(35);
        QCOMPARE(at(picked.x, picked.y), QColor(242, 148, 54));
        QCOMPARE(at(picked.x + 1, picked.y + 1), QColor(255, 226, 148));
        QCOMPARE(at(picked.x + 6, picked.y + 6), QColor(149, 179, 215));
        QCOMPARE(at(0, 0), QColor(128, 128, 128));             // window frame
        QCOMPARE(at(21, 44), QColor(197, 197, 197));           // frame of base cell 2
        QCOMPARE(at(27, 50), QColor(0, 0, 0));                 // inside it
        QCOMPARE(at(4, 70), QColor(128, 128, 128));            // top of the first tint column
        QCOMPARE(at(10, 130), QColor(128, 128, 128));          // its bottom edge
        QCOMPARE(at(18, 80), QColor(255, 255, 255));           // the gap beside it
        // The swatch shows the colour passed in, 0x00123456, as red 0x56, green 0x34, blue 0x12.
        QCOMPARE(at(14, 12), QColor(0x56, 0x34, 0x12));        // the swatch
    }

    void pickColourBlocksUntilClosed()
    {
        // PickColour blocks in its own event loop. Queuing this first lets it run inside that
        // loop, find the modal picker and close it. Without it the call below would never return.
        QTimer::singleShot(0, [] {
            if (auto* picker = qobject_cast<ColourPicker*>(QApplication::activeModalWidget()))
                picker->cancelButton()->click();
        });
        QCOMPARE(PickColour(nullptr, 0x00123456, QPoint(20, 20)), 0x00123456);
        QTimer::singleShot(0, [] {
            if (auto* picker = qobject_cast<ColourPicker*>(QApplication::activeModalWidget()))
                picker->pickCell(62);
        });
        // Cell 62 is pure red, COLORREF 0x000000FF.
        QCOMPARE(PickColour(nullptr, 0x00123456), 0x000000FF);
    }
};

QTEST_MAIN(ColourPickerTest)
#include "colour_picker_test.moc"
