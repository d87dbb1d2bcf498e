/*
 * A floating box on the book canvas in which a title is typed or a picture is shown, moved by
 * dragging it and, in illustration mode, sized from eight handle widgets. The constructor builds
 * the child widgets and sends the events of the labels and handles through this widget's
 * eventFilter. beginTitle and beginIllustration fill the box and call open, which shows the parts
 * for the mode. The press, move and release handlers carry each drag, whether it starts on the box
 * or on a handle. Preview requests are only emitted in title mode while the box is shown and
 * enabled.
 */
#include "editors/titles/overlay_editor.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace qw {

namespace {

// Handle object names in bookfile handle order: index i here is taken as bookfile::Handle i by
// eventFilter.
const char* const kHandleNames[bookfile::kHandleCount] = {"透明标签_左",   "透明标签_右",   "透明标签_上",
                                                          "透明标签_下",   "透明标签_左上", "透明标签_右上",
                                                          "透明标签_左下", "透明标签_右下"};
// One cursor per handle, in the same order as kHandleNames: horizontal for the first two, vertical
// for the next two, diagonal for the four corners.
const Qt::CursorShape kHandleCursors[bookfile::kHandleCount] = {
    Qt::SizeHorCursor,   Qt::SizeHorCursor,   Qt::SizeVerCursor,   Qt::SizeVerCursor,
    Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeBDiagCursor, Qt::SizeFDiagCursor};

// The hint panel's look (图片框_提示), which the box shows in title mode.
const QColor kPanelColour(255, 255, 225);
const QColor kFrameColour(96, 96, 96);

// Reads a COLORREF, with red in the low byte, then green, then blue; the top byte is ignored. For
// example, 0x00FF8000 gives red 0, green 128, blue 255.
QColor qColourOf(std::int32_t colorRef)
{
    const auto v = static_cast<std::uint32_t>(colorRef);
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

// Labels act as buttons through the event filter; adjustSize fits them to their text before
// callers move them.
QLabel* clickLabel(QWidget* parent, const QString& text, const char* name, QObject* filter)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromUtf8(name));
    label->setCursor(Qt::PointingHandCursor);
    label->installEventFilter(filter);
    label->adjustSize();
    return label;
}

}  // namespace

OverlayEditor::OverlayEditor(QWidget* canvas) : QWidget(canvas)
{
    setObjectName(QStringLiteral("图片框"));
    setCursor(Qt::SizeAllCursor);
    m_edit = new QLineEdit(QStringLiteral("请输入标题内容!"), this);
    m_edit->setObjectName(QStringLiteral("编辑框_标题"));
    m_edit->setFrame(false);
    m_edit->setGeometry(44, 7, 138, 18);
    m_edit->setCursor(Qt::IBeamCursor);
    m_colourButton = new QPushButton(this);
    m_colourButton->setObjectName(QStringLiteral("按钮_颜色"));
    // Placed just right of the edit: x = 44 + 138 = 182, y = 7 + 1 = 8.
    m_colourButton->setGeometry(m_edit->x() + m_edit->width(), m_edit->y() + 1, 16, 16);
    m_colourButton->setCursor(Qt::PointingHandCursor);
    m_fontLabel = clickLabel(this, QStringLiteral("字"), "透明标签_字体", this);
    m_fontLabel->move(200, 8);
    m_ok = clickLabel(this, QStringLiteral("确 定"), "透明标签_确定", this);
    m_cancel = clickLabel(this, QStringLiteral("取 消"), "透明标签_取消", this);
    // Handles get no geometry here; layoutHandles sizes them once the box has a size.
    for (int i = 0; i < bookfile::kHandleCount; ++i) {
        auto* handle = new QWidget(this);
        handle->setObjectName(QString::fromUtf8(kHandleNames[i]));
        handle->setCursor(kHandleCursors[i]);
        handle->installEventFilter(this);
        m_handles[static_cast<std::size_t>(i)] = handle;
    }
    // Each keystroke asks for a preview, which wantPreview drops unless the box is being edited.
    connect(m_edit, &QLineEdit::textChanged, this, [this] { wantPreview(); });
    connect(m_colourButton, &QPushButton::clicked, this, [this] { emit colourWanted(QCursor::pos()); });
    // The top is set only here; open keeps y(), so later boxes open at the last top used.
    move(0, kStartTop);
    // Sets up the text palette and the button colour; no preview is asked for because the box is
    // not yet shown.
    setTitleColour(0);
    hide();
    setEnabled(false);
}

bookfile::BoxRect OverlayEditor::box() const
{
    return {x(), y(), width(), height()};
}

QString OverlayEditor::titleText() const
{
    return m_edit->text();
}

void OverlayEditor::setTitleText(const QString& text)
{
    m_edit->setText(text);
}

void OverlayEditor::setTitleColour(std::int32_t colour)
{
    m_colour = colour;
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::Text, qColourOf(colour));
    m_edit->setPalette(pal);
    m_colourButton->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid #606060;")
                                      .arg(qColourOf(colour).name()));
    wantPreview();
}

void OverlayEditor::setTitleFont(const QFont& font)
{
    m_font = font;
    m_fontFamily = font.family();
    wantPreview();
}

void OverlayEditor::open(Mode mode, int left, int width, int height)
{
    m_mode = mode;
    // The tag text matches the Mode value: "1" for Title, "2" for Illustration.
    setProperty("tag", mode == Mode::Title ? QStringLiteral("1") : QStringLiteral("2"));
    setGeometry(keptInside(QRect(left, y(), width, height)));
    const bool title = mode == Mode::Title;
    for (QWidget* handle : m_handles)
        handle->setVisible(!title);
    m_edit->setVisible(title);
    m_colourButton->setVisible(title);
    m_fontLabel->setVisible(title);
    if (title) {
        // In title mode, OK and Cancel sit at fixed places; in illustration mode, layoutHandles
        // places them instead.
        m_ok->move(9, 9);
        m_cancel->move(250, 10);
    }
    layoutHandles();
    setEnabled(true);
    show();
    raise();
    // Focus and selection come after show(), since a hidden widget cannot take focus.
    if (title) {
        m_edit->setFocus();
        m_edit->selectAll();
    }
}

void OverlayEditor::beginTitle(int left, const QString& text, std::int32_t colour, const QFont& font)
{
    m_pending.clear();
    m_shown = QImage();
    m_mode = Mode::Title;  // so that the setters below ask for no preview while it is hidden
    // Blocks textChanged so that setting the text asks for no preview; the single request comes
    // after open.
    const QSignalBlocker quiet(m_edit);
    m_edit->setText(text);
    m_font = font;
    setTitleColour(colour);
    open(Mode::Title, left, kTitleWidth, kTitleHeight);
    wantPreview();
}

void OverlayEditor::beginIllustration(int left, const QByteArray& file, const QImage& shown)
{
    m_pending = file;
    m_shown = shown;
    open(Mode::Illustration, left, kPictureWidth, kPictureHeight);
    update();
}

void OverlayEditor::close()
{
    m_dragging = false;
    hide();
    setEnabled(false);
    m_pending.clear();
    m_shown = QImage();
}

void OverlayEditor::restingBookDrawn()
{
    wantPreview();
}

// Previews are for titles only, and only while the box is visible and enabled.
void OverlayEditor::wantPreview()
{
    if (m_mode == Mode::Title && editing())
        emit previewWanted();
}

// Shrinks to the canvas first, then clamps the position. For example, on an 800×600 canvas, (700,
// 312, 280, 32) becomes (520, 312, 280, 32).
QRect OverlayEditor::keptInside(QRect r) const
{
    const QWidget* canvas = parentWidget();
    if (!canvas)
        return r;
    r.setWidth(std::min(r.width(), canvas->width()));
    r.setHeight(std::min(r.height(), canvas->height()));
    r.moveLeft(std::clamp(r.left(), 0, std::max(0, canvas->width() - r.width())));
    r.moveTop(std::clamp(r.top(), 0, std::max(0, canvas->height() - r.height())));
    return r;
}

void OverlayEditor::layoutHandles()
{
    const bookfile::HandleLayout l = bookfile::layoutHandles(width(), height());
    for (int i = 0; i < bookfile::kHandleCount; ++i) {
        const bookfile::BoxRect& r = l.handles[static_cast<std::size_t>(i)];
        m_handles[static_cast<std::size_t>(i)]->setGeometry(r.left, r.top, r.width, r.height);
        // Raised so the handles stay above the other children and get the mouse first.
        m_handles[static_cast<std::size_t>(i)]->raise();
    }
    if (m_mode == Mode::Illustration) {
        m_ok->move(l.okLeft, l.okTop);
        m_cancel->move(l.cancelLeft, l.cancelTop);
    }
}

void OverlayEditor::resizeEvent(QResizeEvent*)
{
    layoutHandles();
}

void OverlayEditor::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_mode == Mode::Illustration && !m_shown.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(rect(), m_shown);
    } else {
        p.fillRect(rect(), kPanelColour);
    }
    p.setPen(kFrameColour);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// A press on the box itself starts a whole-box move; eventFilter sets the handle after calling
// this, as this resets it.
void OverlayEditor::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragHandle.reset();
    m_dragging = true;
    // Global coordinates, so the box moving under the mouse does not shift the reference point.
    m_dragStart = event->globalPosition().toPoint();
    m_dragFrom = geometry();
}

void OverlayEditor::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return;
    const QPoint d = event->globalPosition().toPoint() - m_dragStart;
    if (!m_dragHandle) {
        // Only the top-left changes; keptInside stops the box at the canvas edges.
        move(keptInside(m_dragFrom.translated(d)).topLeft());
        return;
    }
    const bookfile::BoxRect from{m_dragFrom.x(), m_dragFrom.y(), m_dragFrom.width(), m_dragFrom.height()};
    const bookfile::BoxRect r = bookfile::resizedBox(from, *m_dragHandle, d.x(), d.y(), kMinSide);
    // A resize is cut at the canvas edge rather than moved back inside it, as keptInside would do.
    setGeometry(QRect(r.left, r.top, r.width, r.height).intersected(parentWidget()->rect()));
}

void OverlayEditor::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_dragging)
        return;
    m_dragging = false;
    if (m_dragHandle)
        layoutHandles();
    m_dragHandle.reset();
    wantPreview();
}

bool OverlayEditor::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    // OK, Cancel and the font label are the click labels.
    const bool button = watched == m_ok || watched == m_cancel || watched == m_fontLabel;
    // Taken here, so that the release comes to the label and not to a drag of the box.
    if (button && type == QEvent::MouseButtonPress)
        return true;
    // A left release on one of the three labels becomes its signal; a release on a handle falls
    // through to the loop below.
    if (type == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == m_ok) {
            emit accepted();
            return true;
        }
        if (watched == m_cancel) {
            emit cancelled();
            return true;
        }
        if (watched == m_fontLabel) {
            emit fontWanted();
            return true;
        }
    }
    // Handle events are fed to the box's own mouse handlers, so a handle drag uses the same state
    // as a box drag.
    for (int i = 0; i < bookfile::kHandleCount; ++i) {
        if (watched != m_handles[static_cast<std::size_t>(i)])
            continue;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            mousePressEvent(mouse);
            // Set after mousePressEvent, which clears it, so the drag resizes from handle i.
            m_dragHandle = static_cast<bookfile::Handle>(i);
            return true;
        }
        if (type == QEvent::MouseMove) {
            mouseMoveEvent(mouse);
            return true;
        }
        if (type == QEvent::MouseButtonRelease) {
            mouseReleaseEvent(mouse);
            return true;
        }
    }
    // Events not taken above, including non-mouse events on handles, go on as usual.
    return QWidget::eventFilter(watched, event);
}

}  // namespace qw
