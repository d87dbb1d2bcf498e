/*
 * Builds the image editor window: a layer canvas on the left, a panel of captions, sliders and
 * buttons on the right, a layer list at the bottom right and a status line below. The canvas
 * reports presses, moves, leaves and keys; select() copies a layer's values into the controls, and
 * the sliders, text box and pickers write back only to the current layer, m_current. List rows run
 * top layer first, and each row stores its layer number, which is also the layer's position in the
 * canvas's sorted list. Saving flattens the canvas to BMP and hands it to the session.
 */
#include "editors/image/image_editor_window.h"

#include <QBuffer>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

#include "bookfile/picture_ops.h"
#include "chrome/check_box.h"
#include "chrome/chrome_look.h"
#include "chrome/dialog_painter.h"
#include "chrome/frame_shape.h"
#include "chrome/image_button.h"
#include "chrome/push_button.h"
#include "chrome/text_label.h"
#include "chrome/track_bar.h"
#include "editors/image/layer_canvas.h"

namespace qw {

namespace {

constexpr const char* kTitle = "图片编辑!";
constexpr const char* kWatermarkDialogTitle = "载入水印图片";
constexpr const char* kWatermarkFilter = "图片(*.bmp,*.jpg,*.gif,*.png) (*.bmp *.jpg *.gif *.png)";
constexpr const char* kBackgroundLabel = "   底 色：";
constexpr const char* kTransparencyLabel = "不透明度：";
constexpr const char* kTransparencySelected = "透 明 度：";
constexpr const char* kWidthLabel = "图像缩放_宽：";
constexpr const char* kHeightLabel = "图像缩放_高：";
constexpr const char* kStatusLabel = "图层信息：";
constexpr const char* kCurrentLabel = "当前图层：";
constexpr const char* kCurrentLayer = "当前图层： ";
constexpr const char* kCompressBox = "保存时压缩图像";
constexpr const char* kInitialFontCaption = "宋体 11 ";
constexpr const char* kPageLayerName = "书页背景 ";
constexpr const char* kIllustrationLayerName = "书页插图 ";
constexpr const char* kEmptyText = "提示：添加图层文本不能为空!";
constexpr const char* kSaved = "图片数据保存成功!刷新或重启软件后生效。";
constexpr const char* kSaveFailed = "错误：图片数据保存失败! ";
constexpr const char* kNotAPicture = "提示：所选文件不是可识别的图片! ";
constexpr const char* kPictureTooLarge = "提示：图片太大,无法作为图层! ";
constexpr const char* kFileUnreadable = "提示：无法读取所选文件! ";
constexpr const char* kPageUnreadable = "提示：本页图片无法识别,以空白代替。";

constexpr int kLabelWidth = 128;
constexpr int kLabelHeight = 22;
constexpr int kSliderWidth = 150;
constexpr int kSliderHeight = 20;
constexpr int kTextPanelHeight = 52;
constexpr int kButtonHeight = 25;

// QByteArray copies the bytes, so the result does not depend on the lifetime of `bytes`.
QByteArray toByteArray(const common::Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// The window's own bands: lighter than the standard dialog's, so the cover shows through.
void paintEditorBands(QPainter& painter, int width, int height)
{
    // Three bands: the 32-pixel title strip, the body from y 33 down to 24 pixels above the
    // bottom, and the 25-pixel status strip.
    chrome::paintWhiteBand(painter, {QRect(0, 0, width, 32), 0, 200});
    chrome::paintWhiteBand(painter, {QRect(0, 33, width, height - 57), 200, 200});
    chrome::paintWhiteBand(painter, {QRect(0, height - 25, width, 25), 150, 100});
}

// 图片框_颜色 and 标签_字体: they act on a left-button release inside them.
class ReleaseLabel : public QLabel {
public:
    // Used as a clickable swatch or caption; `action` runs on the release, not the press.
    ReleaseLabel(QWidget* parent, const QRect& rect, std::function<void()> action)
        : QLabel(parent), m_action(std::move(action))
    {
        setGeometry(rect);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A press that is dragged out of the label before release does nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_action();
    }

private:
    std::function<void()> m_action;
};

bool isArrow(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down;
}

}  // namespace

// The dialog is half the main window's width plus 188 for the panel, and its height plus 65 for
// the title and status bands. The engine's page picture 2 is given to the dialog as its backdrop
// image.
ImageEditorWindow::ImageEditorWindow(bookfile::BookSession& session, int page, QSize mainSize,
                                     ImageEditorHooks hooks, QWidget* parent)
    : DressedDialog({QString::fromUtf8(kTitle), QSize(mainSize.width() / 2 + 188, mainSize.height() + 65),
                     toByteArray(session.engine().pagePicture(2))},
                    parent),
      m_session(session),
      m_page(page),
      m_hooks(std::move(hooks))
{
    // Modeless: the main window stays usable while the editor is open.
    setModal(false);
    skin().setBackgroundPainter(&paintEditorBands);
    m_textFont = QFont(QStringLiteral("宋体"));
    m_textFont.setPointSize(11);
    // The controls must exist before addBottomLayers, which writes to the canvas, the list and the
    // status line.
    buildControls(mainSize);
    addBottomLayers();
}

void ImageEditorWindow::buildControls(QSize mainSize)
{
    // The canvas is half the main window's width by its full height, so 1200×800 gives a 600×800
    // canvas.
    const int canvasWidth = mainSize.width() / 2;
    const int canvasHeight = mainSize.height();
    const int w = width();
    const int h = height();

    new chrome::FrameShape(this, QRect(4, 33, canvasWidth + 6, canvasHeight + 6));
    m_canvas = new LayerCanvas(this);
    m_canvas->setGeometry(7, 36, canvasWidth, canvasHeight);
    connect(m_canvas, &LayerCanvas::objectPressed, this, &ImageEditorWindow::objectPressed);
    connect(m_canvas, &LayerCanvas::pointerMoved, this, &ImageEditorWindow::pointerMoved);
    // Any left release on the canvas ends a drag.
    connect(m_canvas, &LayerCanvas::objectReleased, this, [this] { m_dragging = false; });
    // The canvas emits this when the pointer leaves the layer it was hovering; a drag ends only if
    // that layer is the one being moved.
    connect(m_canvas, &LayerCanvas::pointerLeft, this, [this](int id) {
        if (id == m_current)
            m_dragging = false;
    });
    connect(m_canvas, &LayerCanvas::keyPressed, this, &ImageEditorWindow::nudge);

    // The panel starts 7 pixels right of the canvas frame, which begins at x 4 and is 6 pixels
    // wider than the canvas.
    const int px = 4 + canvasWidth + 6 + 7;
    const int py = 32;
    new chrome::FrameShape(this, QRect(px, py, kPanelWidth, canvasHeight + 6));
    // Every caption is 22 pixels high; most are kLabelWidth wide.
    auto label = [this](const char* text, int x, int y, int width = kLabelWidth) {
        return new chrome::TextLabel(this, QString::fromUtf8(text), QRect(x, y, width, kLabelHeight));
    };
    label(kBackgroundLabel, px + 8, py + 8);
    m_swatch = new ReleaseLabel(this, QRect(px + 8 + 68, py + 8 + 1, 36, 16), [this] { chooseBackground(); });
    m_swatch->setAutoFillBackground(true);
    m_swatch->setPalette(QPalette(chrome::colourFromColorRef(m_background)));
    new chrome::FrameShape(this, m_swatch->geometry());
    auto* backgroundButton = new chrome::ImageButton(this, QRect(px + 8 + 68 + 40, py + 9, 16, 16), chrome::paletteIcon());
    backgroundButton->setAccessibleName(QString::fromUtf8(kBackgroundLabel).trimmed());
    connect(backgroundButton, &QAbstractButton::clicked, this, &ImageEditorWindow::chooseBackground);

    m_transparencyLabel = label(kTransparencyLabel, px + 8, py + 30);
    // Transparency runs from 0 to 100 and starts at 0, fully opaque.
    m_transparency = new chrome::TrackBar(this, QRect(px + 10, py + 46, kSliderWidth, kSliderHeight), 0, 100, 0);
    m_widthLabel = label(kWidthLabel, px + 8, py + 65);
    // Scale sliders run 0..100 and start at 50. scaleMoved maps v to 20·v per mille, so 50 is 100
    // % and 100 is 200 %.
    m_widthScale = new chrome::TrackBar(this, QRect(px + 10, py + 82, kSliderWidth, kSliderHeight), 0, 100, 50);
    m_heightLabel = label(kHeightLabel, px + 8, py + 100);
    m_heightScale = new chrome::TrackBar(this, QRect(px + 10, py + 117, kSliderWidth, kSliderHeight), 0, 100, 50);
    connect(m_transparency, &QSlider::valueChanged, this, &ImageEditorWindow::transparencyMoved);
    connect(m_widthScale, &QSlider::valueChanged, this, &ImageEditorWindow::scaleMoved);
    connect(m_heightScale, &QSlider::valueChanged, this, &ImageEditorWindow::scaleMoved);

    // The list is pinned to the window's bottom-right corner, 35 pixels above the bottom edge.
    const int listX = w - kListWidth - 13;
    const int listY = h - 35 - kListHeight;
    // The text panel sits 28 pixels below the height slider.
    const int textTop = py + 117 + 28;
    new chrome::FrameShape(this, QRect(listX, textTop, kListWidth, kTextPanelHeight));
    m_text = new QLineEdit(this);
    m_text->setGeometry(listX + 3, textTop + 3, kListWidth - 6, 22);
    connect(m_text, &QLineEdit::textChanged, this, &ImageEditorWindow::textEdited);
    m_fontLabel = new ReleaseLabel(this, QRect(listX + 3, textTop + 28, 110, 20), [this] { chooseTextFont(); });
    m_fontLabel->setText(QString::fromUtf8(kInitialFontCaption));
    auto* colourButton = new chrome::ImageButton(this, QRect(listX + kListWidth - 22, textTop + 30, 16, 16),
                                                 chrome::paletteIcon());
    colourButton->setAccessibleName(QStringLiteral("文字颜色"));
    connect(colourButton, &QAbstractButton::clicked, this, &ImageEditorWindow::chooseTextColour);

    const int addTextY = textTop + kTextPanelHeight + 3;
    m_addText = new chrome::PushButton(this, QStringLiteral("添加文本"), QRect(listX + kListWidth - 80, addTextY, 80,
                                                                            kButtonHeight));
    m_loadWatermark = new chrome::PushButton(this, QStringLiteral("载入水印"),
                                             QRect(px + 22, addTextY + 35, 124, kButtonHeight));
    m_save = new chrome::PushButton(this, QStringLiteral("保存图片"),
                                    QRect(px + 22, addTextY + 35 + 33, 124, kButtonHeight));
    m_exit = new chrome::PushButton(this, QStringLiteral("退出"),
                                    QRect(px + 22, addTextY + 35 + 66, 124, kButtonHeight));
    connect(m_addText, &QAbstractButton::clicked, this, &ImageEditorWindow::addTextLayer);
    connect(m_loadWatermark, &QAbstractButton::clicked, this, &ImageEditorWindow::loadWatermark);
    connect(m_save, &QAbstractButton::clicked, this, &ImageEditorWindow::saveCanvas);
    connect(m_exit, &QAbstractButton::clicked, this, &QWidget::close);

    m_currentLabel = label(kCurrentLabel, px + 8, listY - 25, 87);
    // Compression is checked by default; saveCanvas reads it for the picture quality.
    m_compress = new chrome::CheckBox(this, QString::fromUtf8(kCompressBox), QRect(px + 22, listY - 50, 158, 25), true);

    new chrome::FrameShape(this, QRect(listX, listY, kListWidth, kListHeight));
    m_list = new QListWidget(this);
    m_list->setGeometry(listX, listY, kListWidth, kListHeight);
    // The filter sends the list's key presses to nudge, so arrows move the current layer instead
    // of changing the row.
    m_list->installEventFilter(this);
    // A row stores a layer number, and objectAt maps it to an id by position. That mapping works
    // because layer numbers run 0..m_topLayer with one layer each.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (QListWidgetItem* item = m_list->item(row))
            select(m_canvas->objectAt(item->data(Qt::UserRole).toInt()));
    });

    m_status = new chrome::TextLabel(this, QString::fromUtf8(kStatusLabel), QRect(5, h - 22, w - 8, kLabelHeight));
}

void ImageEditorWindow::addBottomLayers()
{
    // The number shown in layer names is the engine page minus the book's numbering offset.
    const int shown = m_page - m_session.settings().numberOffset;
    QImage page;
    page = chrome::decodePicture(toByteArray(m_session.pagePicture(m_page)));
    // An unreadable page picture becomes a white image the size of the canvas, so layer 0 always
    // exists.
    if (page.isNull()) {
        page = QImage(m_canvas->size(), QImage::Format_ARGB32_Premultiplied);
        page.fill(Qt::white);
        showStatus(QString::fromUtf8(kPageUnreadable));
    }
    // The page picture is the bottom layer, at layer 0 and position 0,0.
    m_current = m_canvas->addPicture(page, 0, 0);
    m_canvas->setLayer(m_current, 0);

    const auto& overlays = m_session.engine().content().pageOverlays;
    // The overlay list is indexed from page 1; pages outside it have no illustration.
    if (m_page >= 1 && m_page <= static_cast<int>(overlays.size())) {
        const engine::PageOverlay& overlay = overlays[static_cast<std::size_t>(m_page - 1)];
        const QString position = QString::fromStdString(overlay.illustrationPosition);
        // A position string shorter than 4 characters counts as no illustration.
        const QImage illustration =
            position.size() >= 4 ? chrome::decodePicture(toByteArray(overlay.illustration)) : QImage();
        if (!illustration.isNull()) {
            const QStringList parts = position.split(QLatin1Char(','));
            // Stored numbers may be reals; they are truncated as positions.
            auto at = [&parts](int i) {
                // A missing part reads as 0.0. For example, "12.7,30" gives x 12 and y 30.
                const double v = i < parts.size() ? parts[i].trimmed().toDouble() : 0.0;
                // NaN or infinity becomes 0, and anything else is clamped to ±1e6 before
                // truncating to int.
                return std::isfinite(v) ? static_cast<int>(std::clamp(v, -1e6, 1e6)) : 0;
            };
            addPictureLayer(illustration, at(0), at(1), QString::fromUtf8(kIllustrationLayerName) + QString::number(shown));
        }
    }
    // The page row is added last, so it ends up below the illustration row, which was inserted at
    // row 0.
    auto* item = new QListWidgetItem(QString::fromUtf8(kPageLayerName) + QString::number(shown));
    item->setData(Qt::UserRole, 0);
    // With signals blocked, adding a row does not fire currentRowChanged and reselect a layer.
    const QSignalBlocker block(m_list);
    m_list->addItem(item);
}

void ImageEditorWindow::addPictureLayer(const QImage& picture, int x, int y, const QString& name)
{
    // Each new layer takes the next layer number, so it is drawn above everything before it.
    ++m_topLayer;
    const int id = m_canvas->addPicture(picture, x, y);
    m_canvas->setLayer(id, m_topLayer);
    m_current = id;
    auto* item = new QListWidgetItem(name);
    item->setData(Qt::UserRole, m_topLayer);
    const QSignalBlocker block(m_list);
    // Inserting at row 0 keeps the list in top-first order, matching the row formula in
    // objectPressed.
    m_list->insertItem(0, item);
}

void ImageEditorWindow::loadWatermark()
{
    // With no openPath hook the command does nothing.
    const QString path = m_hooks.openPath ? m_hooks.openPath(QString::fromUtf8(kWatermarkDialogTitle),
                                                             QString::fromUtf8(kWatermarkFilter))
                                          : QString();
    if (path.isEmpty())
        return;
    QFile file(path);
    // The size check runs before readAll, so a file over kMaxWatermarkBytes (64 MiB) is never
    // read.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxWatermarkBytes) {
        showStatus(QString::fromUtf8(file.size() > kMaxWatermarkBytes ? kPictureTooLarge : kFileUnreadable));
        return;
    }
    bool tooLarge = false;
    // decodePicture sets tooLarge when it refuses the image for its size, which tells a too-large
    // picture apart from one it cannot recognise.
    const QImage picture = chrome::decodePicture(file.readAll(), &tooLarge);
    if (picture.isNull()) {
        showStatus(QString::fromUtf8(tooLarge ? kPictureTooLarge : kNotAPicture));
        return;
    }
    // The name as a Windows path shows it; Qt gives '/' separators.
    addPictureLayer(picture, 0, 0, QFileInfo(path).fileName().section(QLatin1Char('\\'), -1));
    // The controls show the new layer they now act on.
    select(m_current);
}

void ImageEditorWindow::addTextLayer()
{
    const QString text = m_text->text();
    if (text.isEmpty()) {
        showStatus(QString::fromUtf8(kEmptyText));
        return;
    }
    // An empty picture layer at 8,8; setText then renders the text into its picture.
    const int id = m_canvas->addEmpty(8, 8);
    ++m_topLayer;
    m_canvas->setText(id, text, m_textFont, chrome::colourFromColorRef(m_textColour));
    m_canvas->setLayer(id, m_topLayer);
    m_current = id;
    auto* item = new QListWidgetItem(text);
    item->setData(Qt::UserRole, m_topLayer);
    {
        // The row change is blocked here because select(id) below does the selecting.
        const QSignalBlocker block(m_list);
        m_list->insertItem(0, item);
        m_list->setCurrentRow(0);
    }
    select(id);
}

void ImageEditorWindow::select(int id)
{
    // An unknown id leaves the current layer and the controls unchanged.
    const CanvasLayer* l = m_canvas->object(id);
    if (!l)
        return;
    m_current = id;
    {
        const QSignalBlocker a(m_transparency);
        const QSignalBlocker b(m_widthScale);
        const QSignalBlocker c(m_heightScale);
        const QSignalBlocker d(m_text);
        m_transparency->setValue(l->transparency);
        // Scales are per mille and the sliders are in steps of 20 per mille, so scaleX 1000 puts
        // the slider at 50 and the caption at 100 %.
        m_widthScale->setValue(l->scaleX / 20);
        m_heightScale->setValue(l->scaleY / 20);
        // A picture layer has empty text, so the box is cleared.
        m_text->setText(l->text);
    }
    m_transparencyLabel->setText(QString::fromUtf8(kTransparencySelected) + QString::number(l->transparency));
    m_widthLabel->setText(QString::fromUtf8(kWidthLabel) + QString::number(l->scaleX / 10) + QLatin1Char('%'));
    m_heightLabel->setText(QString::fromUtf8(kHeightLabel) + QString::number(l->scaleY / 10) + QLatin1Char('%'));
    showCoordinates();
    m_currentLabel->setText(QString::fromUtf8(kCurrentLayer) + QString::number(l->layer));
}

void ImageEditorWindow::objectPressed(int id)
{
    select(id);
    const CanvasLayer* l = m_canvas->object(id);
    if (!l)
        return;
    // The layer's position at the press; pointerMoved adds the pointer's travel to it.
    m_pressPos = QPoint(l->x, l->y);
    // (-100,-100) marks "no origin yet": the next move records the pointer as the origin instead
    // of moving the layer.
    m_dragOrigin = QPoint(-100, -100);
    m_dragging = true;
    const QSignalBlocker block(m_list);
    // Layer L is at row count−L−1 because rows run top first. With 3 rows, layer 0 (the page) is
    // row 2.
    m_list->setCurrentRow(m_list->count() - l->layer - 1);
}

void ImageEditorWindow::pointerMoved(int x, int y)
{
    if (!m_dragging)
        return;
    // For example, a layer at 10,20 with a first move at 50,60 sets the origin; a next move to
    // 55,62 places the layer at 15,22.
    if (m_dragOrigin.x() == -100 || m_dragOrigin.y() == -100) {
        m_dragOrigin = QPoint(x, y);
        return;
    }
    const QPoint to = m_pressPos + QPoint(x, y) - m_dragOrigin;
    m_canvas->moveTo(m_current, to.x(), to.y());
    showCoordinates();
}

void ImageEditorWindow::nudge(int key)
{
    const CanvasLayer* l = m_canvas->object(m_current);
    if (!l || !isArrow(key))
        return;
    // Each arrow moves the layer by one pixel; the other axis stays put.
    const int dx = key == Qt::Key_Left ? -1 : key == Qt::Key_Right ? 1 : 0;
    const int dy = key == Qt::Key_Up ? -1 : key == Qt::Key_Down ? 1 : 0;
    m_canvas->moveTo(m_current, l->x + dx, l->y + dy);
    showCoordinates();
}

void ImageEditorWindow::showCoordinates()
{
    const CanvasLayer* l = m_canvas->object(m_current);
    if (!l)
        return;
    // Shows the current layer's position and its scaled size, not the picture's natural size.
    showStatus(QStringLiteral("图层坐标： 横.%1   纵.%2   宽.%3   高.%4")
                   .arg(l->x)
                   .arg(l->y)
                   .arg(l->width())
                   .arg(l->height()));
}

void ImageEditorWindow::transparencyMoved(int value)
{
    // The canvas clamps the value to 0..100.
    m_canvas->setTransparency(m_current, value);
    m_transparencyLabel->setText(QString::fromUtf8(kTransparencyLabel) + QString::number(value) + QLatin1Char('%'));
}

void ImageEditorWindow::scaleMoved()
{
    const CanvasLayer* l = m_canvas->object(m_current);
    if (!l)
        return;
    // Both scale sliders share this slot; sender() tells which one moved, and the other axis keeps
    // the layer's current scale.
    const bool width = sender() == m_widthScale;
    const int v = width ? m_widthScale->value() : m_heightScale->value();
    if (width) {
        m_canvas->setScales(m_current, 20 * v, l->scaleY);
        // The caption is 2·v %, which equals 20·v per mille / 10.
        m_widthLabel->setText(QString::fromUtf8(kWidthLabel) + QString::number(2 * v) + QLatin1Char('%'));
    } else {
        m_canvas->setScales(m_current, l->scaleX, 20 * v);
        m_heightLabel->setText(QString::fromUtf8(kHeightLabel) + QString::number(2 * v) + QLatin1Char('%'));
    }
    showCoordinates();
}

void ImageEditorWindow::textEdited(const QString& text)
{
    const CanvasLayer* l = m_canvas->object(m_current);
    // An emptied box keeps the layer's last text: an empty one could never be edited again.
    if (!l || l->text.isEmpty() || text.isEmpty())
        return;
    m_canvas->setText(m_current, text, m_textFont, chrome::colourFromColorRef(m_textColour));
    // The list's current row is renamed, which is the current layer's row whenever select or
    // objectPressed set it.
    if (QListWidgetItem* item = m_list->currentItem())
        item->setText(text);
}

void ImageEditorWindow::chooseTextFont()
{
    if (m_hooks.chooseFont)
        if (std::optional<QFont> chosen = m_hooks.chooseFont(m_textFont)) {
            // Only the family, size, bold, italic, underline and strike-out are taken from the
            // chosen font.
            QFont font(chosen->family());
            // A font with no point size (pointSize() is −1 for a pixel-sized font) keeps the
            // previous size.
            font.setPointSize(chosen->pointSize() > 0 ? chosen->pointSize() : m_textFont.pointSize());
            font.setBold(chosen->bold());
            font.setItalic(chosen->italic());
            font.setUnderline(chosen->underline());
            font.setStrikeOut(chosen->strikeOut());
            m_textFont = font;
        }
    // The caption and the re-render also run when the dialog is cancelled or there is no
    // chooseFont hook.
    m_fontLabel->setText(m_textFont.family() + QLatin1Char(' ') + QString::number(m_textFont.pointSize()));
    // Only a text layer is re-rendered. Text added later takes the new font from m_textFont.
    if (const CanvasLayer* l = m_canvas->object(m_current); l && !l->text.isEmpty())
        m_canvas->setText(m_current, l->text, m_textFont, chrome::colourFromColorRef(m_textColour));
}

void ImageEditorWindow::chooseTextColour()
{
    if (!m_hooks.pickColour)
        return;
    // The colour is kept as a COLORREF, and chrome::colourFromColorRef converts it for Qt.
    m_textColour = m_hooks.pickColour(m_textColour, QCursor::pos());
    QPalette palette = m_fontLabel->palette();
    // The font caption is drawn in the text colour, as a preview.
    palette.setColor(QPalette::WindowText, chrome::colourFromColorRef(m_textColour));
    m_fontLabel->setPalette(palette);
    if (const CanvasLayer* l = m_canvas->object(m_current); l && !l->text.isEmpty())
        m_canvas->setText(m_current, l->text, m_textFont, chrome::colourFromColorRef(m_textColour));
}

void ImageEditorWindow::chooseBackground()
{
    if (!m_hooks.pickColour)
        return;
    m_background = m_hooks.pickColour(m_background, QCursor::pos());
    m_swatch->setPalette(QPalette(chrome::colourFromColorRef(m_background)));
    m_canvas->setBackground(chrome::colourFromColorRef(m_background));
}

void ImageEditorWindow::saveCanvas()
{
    // A fresh composition at the canvas's size, in RGB32 with the alpha dropped, so it matches
    // what is on screen.
    const QImage flat = m_canvas->capture(QRect(QPoint(0, 0), m_canvas->size()));
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    // BMP keeps the pixels unchanged; saveLayeredPicture receives the quality to use separately.
    flat.save(&buffer, "BMP");
    const auto* data = reinterpret_cast<const std::byte*>(encoded.constData());
    const Status st = m_session.saveLayeredPicture(m_page, common::ByteSpan(data, static_cast<std::size_t>(encoded.size())),
                                                   m_compress->isChecked() ? bookfile::kPagePictureQuality : 99);
    if (st.ok()) {
        showStatus(QString::fromUtf8(kSaved));
        if (m_hooks.bookSaved)
            m_hooks.bookSaved();
        return;
    }
    // On PermissionDenied the password hook runs first; the failure is still shown, and the caller
    // must press save again.
    if (st.code() == StatusCode::PermissionDenied && m_hooks.passwordNeeded)
        m_hooks.passwordNeeded();
    showStatus(QString::fromUtf8(kSaveFailed) + QString::fromStdString(st.toString()));
}

bool ImageEditorWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Focus keys still move through the window.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape)
            return false;
        nudge(key);
        // Every other key is consumed, so letters and Home/End never change the row; nudge ignores
        // anything but arrows.
        return true;
    }
    return DressedDialog::eventFilter(watched, event);
}

QString ImageEditorWindow::statusText() const { return m_status->text(); }
QString ImageEditorWindow::transparencyCaption() const { return m_transparencyLabel->text(); }
QString ImageEditorWindow::widthCaption() const { return m_widthLabel->text(); }
QString ImageEditorWindow::heightCaption() const { return m_heightLabel->text(); }
QString ImageEditorWindow::currentLayerCaption() const { return m_currentLabel->text(); }
QString ImageEditorWindow::fontCaption() const { return m_fontLabel->text(); }

void ImageEditorWindow::showStatus(const QString& text)
{
    m_status->setText(text);
}

}  // namespace qw
