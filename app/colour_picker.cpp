/*
 * Implements the colour picker window and the conversions between COLORREF values and QColor.
 * Palette geometry, cell colours, cell stepping and decimal parsing come from the engine's palette
 * code; this file paints them, tracks the hovered cell and the program-wide last pick, and routes
 * every way of closing through done(), which ends any eyedropper drag and emits colourPicked with
 * m_result. The decimal box drives the swatch, and both the eyedropper and the system dialog feed
 * colours in by setting that box's text. Screen reading and the system dialog are held as
 * replaceable functions.
 */
#include "app/colour_picker.h"

#include <QColorDialog>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QValidator>

#include <algorithm>

#include "chrome/push_button.h"

namespace qw {

namespace {

using engine::ColorRef;

constexpr const char* kTitle = "    选择颜色";
constexpr const char* kCustomLink = "自定义：";
constexpr const char* kOkText = "确 定";
constexpr const char* kCancelText = "取 消";
// Our own: said in the title band where the platform keeps the screen's pixels to itself.
constexpr const char* kScreenUnreadable = "无法读取屏幕颜色";

const QRect kTitleBand(2, 3, 171, 20);
const QRect kSwatch(8, 6, 13, 13);
const QRect kSeparator(2, 62, 171, 2);
const QRect kBottomBand(2, 136, 171, 24);
const QRect kLinkRect(5, 139, 50, 18);
const QRect kDecimalBorder(57, 138, 72, 20);
const QRect kDecimalRect(58, 139, 70, 18);
const QRect kEyedropperRect(145, 138, 20, 20);
const QRect kOkRect(4, 164, 80, 23);
const QRect kCancelRect(90, 164, 80, 23);
constexpr int kTintTop = 70;

const QColor kCellFrame(197, 197, 197);
const QColor kDarkFrame(128, 128, 128);
const QColor kOuterHighlight(242, 148, 54);
const QColor kInnerHighlight(255, 226, 148);
const QColor kBand(233, 238, 244);
const QColor kLinkHot(128, 0, 0);
const QColor kLinkCold(0, 0, 128);

// Shared by all pickers for the program's run; 0 means no cell, since cells are numbered from 1
// and pickCell refuses 0.
int s_lastPickedCell = 0;

// A one-pixel frame on the inner edge of `r`, as a brush frames a rectangle.
void frameRect(QPainter& p, const QRect& r, const QColor& colour)
{
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), colour);
    // QRect::bottom() and right() are top+height-1 and left+width-1, so the frame lies inside r:
    // for the swatch (8,6,13,13) the lines sit at x 8 and 20, y 6 and 18.
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), colour);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), colour);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), colour);
}

QRect cellRect(int index)
{
    // Callers here pass only cells from 1 to kPaletteSize: loop indices, the hovered cell and the
    // last pick, the latter two only when non-zero.
    const engine::PaletteCell& cell = engine::paletteCell(index);
    return QRect(cell.x, cell.y, engine::kCellSize, engine::kCellSize);
}

void highlight(QPainter& p, int index)
{
    const QRect r = cellRect(index);
    frameRect(p, r, kOuterHighlight);
    // Two nested one-pixel frames, orange on the cell's edge and pale yellow just inside it.
    frameRect(p, r.adjusted(1, 1, -1, -1), kInnerHighlight);
}

QImage grabScreenPixel(const QPoint& global)
{
    // Wayland hands no program the screen's pixels; a grab there would read black, not a colour.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return {};
    QScreen* screen = QGuiApplication::screenAt(global);
    // A point on no screen, such as a gap between monitors, gives a null image, which
    // sampleScreenAt reports as unreadable.
    if (!screen)
        return {};
    // With window 0, grabWindow takes coordinates relative to the screen, so the global point is
    // shifted by the screen's top-left first.
    const QPoint local = global - screen->geometry().topLeft();
    return screen->grabWindow(0, local.x(), local.y(), 1, 1).toImage();
}

QColor runSystemDialog(const QColor& initial, QWidget* owner)
{
    // All sixteen custom slots are reset to white before each opening, so colours added in an
    // earlier opening are not offered again.
    for (int i = 0; i < 16; ++i)
        QColorDialog::setCustomColor(i, Qt::white);
    // A picker holding no colour (-1) opens the system dialog on white.
    return QColorDialog::getColor(initial.isValid() ? initial : QColor(Qt::white), owner);
}

// Digits only, at most eight; a number past the largest colour becomes the largest colour.
class DecimalValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& /*pos*/) const override
    {
        const QByteArray bytes = input.toLatin1();
        // Text the engine's rule refuses is returned as Invalid, so the line edit refuses that
        // edit and the box never holds such text.
        if (input.size() != bytes.size() || !engine::isAcceptableDecimalText(bytes.toStdString()))
            return Invalid;
        const auto colour = engine::colourFromDecimalText(bytes.toStdString());
        // The box is rewritten only when the parsed value is the largest colour and its digits
        // differ from the input; a text that parses to a smaller value stays exactly as typed.
        if (colour && QString::number(*colour) != input && *colour == engine::kMaxColorRef)
            input = QString::number(engine::kMaxColorRef);
        return Acceptable;
    }
};

// "自定义：": opens the system colour dialog. Warm while the pointer is well inside it.
class CustomLink : public QWidget {
public:
    CustomLink(ColourPicker* picker, const QRect& rect) : QWidget(picker), m_picker(picker)
    {
        setGeometry(rect);
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QString::fromUtf8(kCustomLink));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(m_hot ? kLinkHot : kLinkCold);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(kCustomLink));
        if (hasFocus()) {
            p.setPen(QPen(kLinkCold, 1, Qt::DotLine));
            p.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        const QPoint pos = event->position().toPoint();
        // Hot only from 2 px in at the left and top to 3 px in at the right and bottom: on the
        // 50x18 link, x 2..46 and y 2..14.
        const bool hot = pos.x() >= 2 && pos.y() >= 2 && pos.x() < width() - 3 && pos.y() < height() - 3;
        if (hot != m_hot) {
            m_hot = hot;
            update();
        }
    }
    void leaveEvent(QEvent*) override
    {
        m_hot = false;
        update();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The system dialog opens only when the release is still inside the link, so dragging off
        // abandons the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_picker->openSystemDialog();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Space, Return and Enter open the dialog; other keys go to the base class, so Tab
            // still moves focus.
            m_picker->openSystemDialog();
            return;
        default:
            QWidget::keyPressEvent(event);
        }
    }
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }

private:
    ColourPicker* m_picker;
    bool m_hot = false;
};

// The eyedropper box: press on it and drag over the screen; the pointer's pixel becomes the
// colour. Qt keeps delivering the moves to the box while the button is held.
class EyedropperBox : public QWidget {
public:
    EyedropperBox(ColourPicker* picker, const QRect& rect) : QWidget(picker), m_picker(picker)
    {
        setGeometry(rect);
        setCursor(Qt::CrossCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // beginEyedropper and endEyedropper repaint the box, so it switches between blank and
        // drawn as a drag starts and ends.
        if (m_picker->eyedropperActive())
            return;  // the picture goes with the pointer while it samples
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A dropper: rubber bulb top right, glass tube down to the tip bottom left.
        p.setPen(QPen(QColor(40, 40, 40), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12.5, 7.5), QPointF(5, 15));
        p.setPen(QPen(QColor(40, 40, 40), 1.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 15), QPointF(3, 17));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 40, 40));
        p.drawEllipse(QPointF(14.5, 5.5), 3.2, 3.2);
        p.setPen(QPen(QColor(40, 40, 40), 2));
        p.drawLine(QPointF(10, 6), QPointF(14, 10));
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            m_picker->beginEyedropper();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // The box has no mouse tracking, so Qt sends moves only while a button is held; the flag
        // also drops moves that a right-button drag would bring.
        if (m_picker->eyedropperActive())
            m_picker->sampleScreenAt(event->globalPosition().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Only the left release ends the drag, matching the left press that began it.
        if (event->button() == Qt::LeftButton && m_picker->eyedropperActive())
            m_picker->endEyedropper();
    }

private:
    ColourPicker* m_picker;
};

}  // namespace

QColor colourOfColorRef(ColorRef colour)
{
    if (colour < 0)
        return {};
    return QColor(engine::redOf(colour), engine::greenOf(colour), engine::blueOf(colour));
}

ColorRef colorRefOfColour(const QColor& colour)
{
    if (!colour.isValid())
        return engine::kNoColour;
    const QRgb rgb = colour.rgb();
    return engine::colorRefFromRgb(static_cast<std::uint8_t>(qRed(rgb)), static_cast<std::uint8_t>(qGreen(rgb)),
                                   static_cast<std::uint8_t>(qBlue(rgb)));
}

ColourPicker::ColourPicker(ColorRef current, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_result(current), m_swatch(current),
      m_grab(grabScreenPixel), m_systemDialog(runSystemDialog)
{
    setFixedSize(kWidth, kHeight);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QString::fromUtf8(kTitle).trimmed());

    m_decimal = new QLineEdit(this);
    m_decimal->setGeometry(kDecimalRect);
    m_decimal->setFrame(false);
    // Parented to the line edit, the validator is deleted together with it.
    m_decimal->setValidator(new DecimalValidator(m_decimal));
    m_decimal->setInputMethodHints(Qt::ImhDigitsOnly);
    // The box starts empty even though the swatch shows the current colour, so OK on an untouched
    // window gives -1, as the header describes.
    connect(m_decimal, &QLineEdit::textChanged, this, &ColourPicker::decimalTextChanged);

    m_link = new CustomLink(this, kLinkRect);
    m_eyedropper = new EyedropperBox(this, kEyedropperRect);

    auto* ok = new chrome::PushButton(this, QString::fromUtf8(kOkText), kOkRect);
    ok->setDefault(true);
    connect(ok, &QAbstractButton::clicked, this, &ColourPicker::confirm);
    m_ok = ok;
    auto* cancel = new chrome::PushButton(this, QString::fromUtf8(kCancelText), kCancelRect);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    m_cancel = cancel;

    // The palette is where the keys start.
    setFocus();
}

ColourPicker::~ColourPicker()
{
    // endEyedropper does nothing unless a drag is active, so the override cursor is restored
    // exactly once.
    endEyedropper();  // the pointer's shape is the application's, not the picker's
}

int ColourPicker::lastPickedCell() { return s_lastPickedCell; }
void ColourPicker::forgetLastPick() { s_lastPickedCell = 0; }

void ColourPicker::pickCell(int index)
{
    // Indices outside 1..kPaletteSize, including 0 for no cell, are ignored and the window stays
    // open.
    if (index < 1 || index > engine::kPaletteSize)
        return;
    s_lastPickedCell = index;
    m_result = engine::paletteCell(index).colour;
    accept();
}

void ColourPicker::confirm()
{
    // An empty or unparsable box gives kNoColour (-1); the swatch is not consulted.
    m_result = engine::colourFromDecimalText(m_decimal->text().toStdString()).value_or(engine::kNoColour);
    accept();
}

void ColourPicker::openSystemDialog()
{
    // The picker hides before the system dialog appears and then always closes through confirm();
    // a cancelled system dialog therefore returns whatever the decimal box held.
    hide();
    const QColor chosen = m_systemDialog(colourOfColorRef(m_swatch), this);
    if (chosen.isValid()) {
        m_swatch = colorRefOfColour(chosen);
        // Setting the text also runs decimalTextChanged, which finds the swatch already equal and
        // stops.
        m_decimal->setText(QString::number(m_swatch));
    }
    confirm();
}

void ColourPicker::done(int r)
{
    // accept, reject and Esc all reach done(), so a drag still in progress is ended here before
    // the dialog closes.
    if (m_sampling)
        endEyedropper();
    QDialog::done(r);
    // Emitted after the base done(), with m_result already final on every exit path.
    emit colourPicked(m_result);
}

void ColourPicker::beginEyedropper()
{
    m_sampling = true;
    // The override cursor is application-wide until endEyedropper restores it.
    QGuiApplication::setOverrideCursor(Qt::CrossCursor);
    m_eyedropper->update();
}

void ColourPicker::sampleScreenAt(const QPoint& global)
{
    // Without a grab function the result is a null image, handled like an unreadable screen.
    const QImage pixel = m_grab ? m_grab(global) : QImage();
    if (pixel.isNull() || pixel.width() < 1 || pixel.height() < 1) {
        // No colour at all beats a wrong one: say so and leave the box as it was.
        if (m_notice.isEmpty()) {
            m_notice = QString::fromUtf8(kScreenUnreadable);
            update(kTitleBand);
        }
        return;
    }
    const ColorRef colour = colorRefOfColour(pixel.pixelColor(0, 0));
    // A later successful read clears the notice and brings the title back.
    if (!m_notice.isEmpty()) {
        m_notice.clear();
        update(kTitleBand);
    }
    // The colour reaches the swatch only through the box's textChanged, which keeps the box and
    // the swatch in step.
    m_decimal->setText(QString::number(colour));
}

void ColourPicker::endEyedropper()
{
    if (!m_sampling)
        return;
    m_sampling = false;
    QGuiApplication::restoreOverrideCursor();
    m_eyedropper->update();
}

void ColourPicker::decimalTextChanged(const QString& text)
{
    const auto colour = engine::colourFromDecimalText(text.toStdString());
    // Text that does not parse leaves the swatch as it was, as does a value equal to it, which
    // avoids a needless repaint.
    if (!colour || *colour == m_swatch)
        return;
    m_swatch = *colour;
    update(kSwatch);
}

void ColourPicker::setHovered(int index)
{
    if (index == m_hovered)
        return;
    m_hovered = index;
    // The whole window is repainted, because the old and new highlights can lie anywhere in the
    // palette.
    update();
}

void ColourPicker::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);

    p.fillRect(kTitleBand, kBand);
    p.setPen(m_notice.isEmpty() ? QColor(Qt::black) : kLinkHot);
    // The title's leading blanks keep it clear of the swatch; fonts differ in how wide a blank
    // is, so the swatch's edge decides.
    p.drawText(kTitleBand.adjusted(kSwatch.right() + 5 - kTitleBand.left(), 0, 0, 0),
               Qt::AlignLeft | Qt::AlignVCenter,
               (m_notice.isEmpty() ? QString::fromUtf8(kTitle) : m_notice).trimmed());
    // No colour (-1) is drawn as white crossed by a red diagonal from bottom left to top right.
    if (m_swatch >= 0) {
        p.fillRect(kSwatch, colourOfColorRef(m_swatch));
    } else {
        p.fillRect(kSwatch, Qt::white);
        p.setPen(QColor(192, 0, 0));
        p.drawLine(kSwatch.bottomLeft(), kSwatch.topRight());
    }
    frameRect(p, kSwatch, kDarkFrame);
    p.fillRect(kSeparator, kCellFrame);
    p.fillRect(kBottomBand, kBand);
    p.fillRect(kDecimalBorder, kDarkFrame);

    // Cells are numbered from 1 to kPaletteSize; only the cells that engine::isSingleRowCell marks
    // get a light frame of their own.
    for (int i = 1; i <= engine::kPaletteSize; ++i) {
        const QRect r = cellRect(i);
        p.fillRect(r, colourOfColorRef(engine::paletteCell(i).colour));
        if (engine::isSingleRowCell(i))
            frameRect(p, r, kCellFrame);
    }
    frameRect(p, rect(), kDarkFrame);
    // Cells 11 to 20 head ten tint columns; each column gets a single dark frame from kTintTop,
    // kTintColumnHeight pixels tall, drawn over the cells' fills.
    for (int k = 0; k < 10; ++k) {
        const engine::PaletteCell& top = engine::paletteCell(11 + k);
        frameRect(p, QRect(top.x, kTintTop, engine::kCellSize, engine::kTintColumnHeight), kDarkFrame);
    }
    // Hover and last pick use the same highlight, so with both set two cells are highlighted at
    // once.
    if (m_hovered != 0)
        highlight(p, m_hovered);
    if (s_lastPickedCell != 0)
        highlight(p, s_lastPickedCell);
}

void ColourPicker::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // cellAt gives 0 off the palette, which clears the hover highlight.
    setHovered(engine::cellAt(pos.x(), pos.y()));
}

void ColourPicker::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    // A release on a cell picks it; elsewhere in the title band it cancels like Esc, and that
    // includes the swatch, which lies inside the band (a click at 10,10 cancels).
    if (const int cell = engine::cellAt(pos.x(), pos.y()))
        pickCell(cell);
    else if (kTitleBand.contains(pos))
        reject();
}

void ColourPicker::leaveEvent(QEvent*)
{
    setHovered(0);
}

void ColourPicker::keyPressEvent(QKeyEvent* event)
{
    // Arrows and Enter walk the palette only while the window itself has focus; otherwise the keys
    // go to QDialog, whose Enter presses the default OK button.
    if (focusWidget() == this || !focusWidget()) {
        std::optional<engine::CellStep> step;
        switch (event->key()) {
        case Qt::Key_Left: step = engine::CellStep::Left; break;
        case Qt::Key_Right: step = engine::CellStep::Right; break;
        case Qt::Key_Up: step = engine::CellStep::Up; break;
        case Qt::Key_Down: step = engine::CellStep::Down; break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // With no cell hovered, Enter falls through to QDialog and presses OK, so the decimal
            // box's value is returned.
            if (m_hovered != 0) {
                pickCell(m_hovered);
                return;
            }
            break;
        default: break;
        }
        if (step) {
            // The engine works out the next cell from the hovered cell, the step and the last
            // pick.
            setHovered(engine::cellAfterStep(m_hovered, *step, s_lastPickedCell));
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void ColourPicker::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange)
        update();
    QDialog::changeEvent(event);
}

ColorRef PickColour(QWidget* parent, ColorRef colour, std::optional<QPoint> at)
{
    // The picker lives on the stack; exec() blocks until done(), and the result is read before the
    // picker is destroyed.
    ColourPicker picker(colour, parent);
    QPoint topLeft = at.value_or(QCursor::pos());
    // A point on no screen leaves the position unclamped.
    if (QScreen* screen = QGuiApplication::screenAt(topLeft)) {
        const QRect room = screen->availableGeometry();
        // Clamped so the whole window fits: on a 1920-pixel-wide screen starting at 0, a pointer
        // at x 1900 moves the left edge to 1920 - 175 = 1745; std::max keeps the range valid on a
        // screen narrower than the window.
        topLeft.setX(std::clamp(topLeft.x(), room.left(), std::max(room.left(), room.right() + 1 - ColourPicker::kWidth)));
        topLeft.setY(std::clamp(topLeft.y(), room.top(), std::max(room.top(), room.bottom() + 1 - ColourPicker::kHeight)));
    }
    picker.move(topLeft);
    picker.exec();
    return picker.chosenColour();
}

}  // namespace qw
