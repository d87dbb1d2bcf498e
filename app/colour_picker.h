// The colour picker: a small frameless window with the 70-colour palette, a swatch of the
// current colour, a decimal box, a screen eyedropper and a link to the system colour dialog.
// Colours come and go as COLORREF values (0x00BBGGRR); -1 is no colour.
//
//   const qint32 colour = PickColour(this, currentColour);
//
// Results: a palette cell gives its colour; OK gives the decimal box's number, or -1 when the
// box is empty; Cancel, Esc and a click on the title band give back the colour passed in.
// The cell picked last is remembered for the program's life and shown at every opening.
//
// Keys: the arrow keys walk the palette, Enter picks the cell walked to (or presses OK when
// none is), Esc cancels, Tab reaches the decimal box, the link and the buttons.
#pragma once

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPoint>

#include <functional>
#include <optional>

#include "engine/colour_palette.h"

class QAbstractButton;

namespace qw {

// The colour of a COLORREF; -1 (and any negative value) is an invalid QColor. The top byte of
// a positive value is ignored, as drawing ignores it.
QColor colourOfColorRef(engine::ColorRef colour);
// The COLORREF of a colour (alpha dropped); an invalid QColor is -1.
engine::ColorRef colorRefOfColour(const QColor& colour);

class ColourPicker : public QDialog {
    Q_OBJECT
public:
    // The screen's colour around a point (global coordinates): a 1x1 picture, or a null one
    // where the platform lets no program read the screen.
    using ScreenGrab = std::function<QImage(const QPoint& global)>;
    // The system colour dialog: the colour chosen, or an invalid one when it was cancelled.
    using SystemDialog = std::function<QColor(const QColor& initial, QWidget* owner)>;

    static constexpr int kWidth = 175;
    static constexpr int kHeight = 192;

    explicit ColourPicker(engine::ColorRef current, QWidget* parent = nullptr);
    ~ColourPicker() override;

    // What the caller gets; the colour passed in until the window closes another way.
    engine::ColorRef chosenColour() const { return m_result; }
    engine::ColorRef swatchColour() const { return m_swatch; }
    int hoveredCell() const { return m_hovered; }
    // The eyedropper's message when the screen cannot be read; empty otherwise.
    QString notice() const { return m_notice; }

    QLineEdit* decimalBox() const { return m_decimal; }
    QWidget* customLink() const { return m_link; }
    QWidget* eyedropper() const { return m_eyedropper; }
    QAbstractButton* okButton() const { return m_ok; }
    QAbstractButton* cancelButton() const { return m_cancel; }

    void setScreenGrab(ScreenGrab grab) { m_grab = std::move(grab); }
    void setSystemDialog(SystemDialog dialog) { m_systemDialog = std::move(dialog); }

    // The cell picked last by any picker of this program; 0 for none.
    static int lastPickedCell();
    static void forgetLastPick();

    // The eyedropper's drag: a press starts it, every move reads the screen under the pointer,
    // the release ends it with the window still open.
    void beginEyedropper();
    void sampleScreenAt(const QPoint& global);
    void endEyedropper();
    bool eyedropperActive() const { return m_sampling; }

public slots:
    void pickCell(int index);
    void confirm();  // OK
    void openSystemDialog();

signals:
    // Once, when the window closes, with the colour the caller gets.
    void colourPicked(qint32 colour);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void done(int r) override;

private:
    void setHovered(int index);
    void decimalTextChanged(const QString& text);

    engine::ColorRef m_result;
    engine::ColorRef m_swatch;
    int m_hovered = 0;
    bool m_sampling = false;
    QString m_notice;
    QLineEdit* m_decimal = nullptr;
    QWidget* m_link = nullptr;
    QWidget* m_eyedropper = nullptr;
    QAbstractButton* m_ok = nullptr;
    QAbstractButton* m_cancel = nullptr;
    ScreenGrab m_grab;
    SystemDialog m_systemDialog;
};

// The program's colour chooser: opens the picker with its top-left corner at `at` (screen
// coordinates), or at the mouse pointer, kept on the screen; waits until it closes and returns
// the colour it gives (see above).
engine::ColorRef PickColour(QWidget* parent, engine::ColorRef colour, std::optional<QPoint> at = std::nullopt);

}  // namespace qw
