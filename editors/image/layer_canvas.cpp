/*
 * Holds the editor's layers and draws them: each layer is a picture with a position, a stacking
 * number, a transparency and per-mille scales, and text layers also keep the text, font and colour
 * that render their picture. m_layers stays sorted by stacking number, with ties in insertion
 * order, so its last entry is the top layer. composeLayers flattens the layers for both painting
 * and capture. Mouse and key events become signals that name layers by id, with 0 for none.
 */
#include "editors/image/layer_canvas.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdint>

namespace qw {

namespace {

constexpr int kMaxScale = 2000;

// Per mille: scaled(640, 500) is 320. The 64-bit product cannot overflow before the division.
int scaled(int natural, int perMille)
{
    return static_cast<int>(static_cast<std::int64_t>(natural) * perMille / 1000);
}

int clampPosition(int v)
{
    return std::clamp(v, -LayerCanvas::kPositionLimit, LayerCanvas::kPositionLimit);
}

}  // namespace

int CanvasLayer::width() const
{
    return scaled(picture.width(), scaleX);
}

int CanvasLayer::height() const
{
    return scaled(picture.height(), scaleY);
}

double layerOpacity(int transparency)
{
    const int t = std::clamp(transparency, 0, 100);
    // Integer steps: transparency 40 gives (255−102)/255 = 0.6. Values outside 0..100 are clamped
    // first.
    return (255 - t * 255 / 100) / 255.0;
}

QImage renderLayerText(const QString& text, const QFont& font, const QColor& colour)
{
    if (text.isEmpty())
        return QImage();
    const QFontMetrics metrics(font);
    const QRect bounds = metrics.boundingRect(text);
    // Italic glyphs lean past the advance; the bounding box catches them.
    const int width = std::max(metrics.horizontalAdvance(text), bounds.right() + 1) + 2;
    QImage picture(std::max(width, 1), std::max(metrics.height(), 1), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setFont(font);
    painter.setPen(colour);
    // Drawn at the ascent, so the text's top sits at the image's top.
    painter.drawText(QPoint(0, metrics.ascent()), text);
    return picture;
}

QImage composeLayers(const std::vector<CanvasLayer>& layers, QSize size, const QColor& background)
{
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(background);
    // Sorting pointers leaves the caller's vector untouched, and ties keep their order, as in
    // sortLayers.
    std::vector<const CanvasLayer*> order;
    for (const CanvasLayer& l : layers)
        order.push_back(&l);
    std::stable_sort(order.begin(), order.end(),
                     [](const CanvasLayer* a, const CanvasLayer* b) { return a->layer < b->layer; });
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const CanvasLayer* l : order) {
        const int w = l->width();
        const int h = l->height();
        // An empty picture, a zero scale or full transparency draws nothing.
        if (w <= 0 || h <= 0 || l->picture.isNull() || l->transparency >= 100)
            continue;
        // Far off the canvas: nothing to draw, and no huge rectangle for the painter.
        if (l->x >= size.width() || l->y >= size.height() || l->x + w <= 0 || l->y + h <= 0)
            continue;
        painter.setOpacity(layerOpacity(l->transparency));
        painter.drawImage(QRect(l->x, l->y, w, h), l->picture);
    }
    painter.end();
    // Dropping alpha gives an opaque image, with the background showing through transparent
    // layers.
    return out.convertToFormat(QImage::Format_RGB32);
}

LayerCanvas::LayerCanvas(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
}

int LayerCanvas::addPicture(const QImage& picture, int x, int y)
{
    CanvasLayer l;
    // The id is returned so callers can address the layer; ids are never reused.
    l.id = m_nextId++;
    l.picture = picture;
    l.x = clampPosition(x);
    l.y = clampPosition(y);
    m_layers.push_back(std::move(l));
    // The new layer's stacking number is the default until setLayer, which sorts again.
    sortLayers();
    update();
    return m_nextId - 1;
}

int LayerCanvas::addEmpty(int x, int y)
{
    return addPicture(QImage(), x, y);
}

CanvasLayer* LayerCanvas::find(int id)
{
    auto it = std::find_if(m_layers.begin(), m_layers.end(), [id](const CanvasLayer& l) { return l.id == id; });
    return it == m_layers.end() ? nullptr : &*it;
}

const CanvasLayer* LayerCanvas::object(int id) const
{
    // Reuses the non-const lookup; the result is still returned as const.
    return const_cast<LayerCanvas*>(this)->find(id);
}

int LayerCanvas::objectAt(int position) const
{
    // Counts positions in stacking order; out of range returns 0, meaning no layer.
    if (position < 0 || position >= objectCount())
        return 0;
    return m_layers[static_cast<std::size_t>(position)].id;
}

int LayerCanvas::objectUnder(QPoint point) const
{
    // Reverse order checks the top layer first, so overlapping layers resolve to the uppermost.
    for (auto it = m_layers.rbegin(); it != m_layers.rend(); ++it)
        if (QRect(it->x, it->y, it->width(), it->height()).contains(point))
            return it->id;
    return 0;
}

void LayerCanvas::sortLayers()
{
    std::stable_sort(m_layers.begin(), m_layers.end(),
                     [](const CanvasLayer& a, const CanvasLayer& b) { return a.layer < b.layer; });
}

void LayerCanvas::setText(int id, const QString& text, const QFont& font, const QColor& colour)
{
    if (CanvasLayer* l = find(id)) {
        l->text = text;
        l->font = font;
        l->colour = colour;
        // The picture is replaced by the rendered text; empty text leaves an empty picture.
        l->picture = renderLayerText(text, font, colour);
        update();
    }
}

void LayerCanvas::setTransparency(int id, int transparency)
{
    if (CanvasLayer* l = find(id)) {
        l->transparency = std::clamp(transparency, 0, 100);
        update();
    }
}

void LayerCanvas::setLayer(int id, int layer)
{
    if (CanvasLayer* l = find(id)) {
        l->layer = layer;
        sortLayers();
        update();
    }
}

void LayerCanvas::moveTo(int id, int x, int y)
{
    if (CanvasLayer* l = find(id)) {
        l->x = clampPosition(x);
        l->y = clampPosition(y);
        update();
    }
}

void LayerCanvas::setScales(int id, int scaleX, int scaleY)
{
    if (CanvasLayer* l = find(id)) {
        // 0..kMaxScale per mille is 0 % to 200 %.
        l->scaleX = std::clamp(scaleX, 0, kMaxScale);
        l->scaleY = std::clamp(scaleY, 0, kMaxScale);
        update();
    }
}

void LayerCanvas::setBackground(const QColor& colour)
{
    m_background = colour;
    update();
}

QImage LayerCanvas::capture(const QRect& rect) const
{
    // Composed at the widget's size, then cut to `rect`.
    return composeLayers(m_layers, size(), m_background).copy(rect);
}

void LayerCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The whole stack is composed again on every paint.
    painter.drawImage(0, 0, composeLayers(m_layers, size(), m_background));
}

void LayerCanvas::mousePressEvent(QMouseEvent* event)
{
    // Any press takes key focus, so the arrows go to keyPressed afterwards.
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton)
        return;
    const int id = objectUnder(event->position().toPoint());
    // The pressed layer becomes the hovered one, so mouseMoveEvent can report when the pointer
    // leaves it.
    m_hovered = id;
    if (id != 0)
        emit objectPressed(id);
}

void LayerCanvas::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (m_hovered != 0) {
        const CanvasLayer* l = object(m_hovered);
        // A layer that moved or was removed under the pointer also counts as left.
        if (!l || !QRect(l->x, l->y, l->width(), l->height()).contains(pos)) {
            const int left = m_hovered;
            m_hovered = 0;
            emit pointerLeft(left);
        }
    }
    // Emitted on every move, with or without a button, because mouse tracking is on.
    emit pointerMoved(pos.x(), pos.y());
    if (m_hovered == 0)
        m_hovered = objectUnder(pos);
}

void LayerCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit objectReleased();
}

void LayerCanvas::keyPressEvent(QKeyEvent* event)
{
    // Every key is reported. Left, Up, Right and Down are consecutive Qt codes, so the range test
    // holds back only the arrows.
    emit keyPressed(event->key());
    // Esc and the like still reach the window.
    if (event->key() < Qt::Key_Left || event->key() > Qt::Key_Down)
        QWidget::keyPressEvent(event);
}

}  // namespace qw
