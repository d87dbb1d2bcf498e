// LayerCanvas: the image editor's work area, a sprite canvas of layered objects (pictures and
// texts) drawn over a background colour. Objects are drawn in the order of their layer numbers,
// higher on top (creation order breaks ties). The canvas only holds, draws and reports; what a
// press or a key means is the window's business.
//
// Drawing rules (composeLayers): an object shows its picture stretched to its current size, the
// natural size times the horizontal and vertical scale (per mille, truncated); transparency t
// (0 … 100) blends each pixel over what lies below with the weight (255 − ⌊t·255/100⌋)/255, on
// top of the pixel's own alpha. A text object's picture is its text drawn in its font and
// colour on a clear ground.
//
// Positions are clamped to ±kPositionLimit so that sizes and sums never overflow.
// UI thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

#include <vector>

namespace qw {

struct CanvasLayer {
    int id = 0;
    int layer = 0;
    QImage picture;  // a text object's rendered text
    QString text;    // empty for picture objects
    QFont font;
    QColor colour;
    int x = 0;
    int y = 0;
    int transparency = 0;  // 0 opaque … 100 invisible
    int scaleX = 1000;     // per mille
    int scaleY = 1000;

    int width() const;
    int height() const;
};

// The blending weight of transparency t, 0 … 1.
double layerOpacity(int transparency);
// `text` drawn in `font` and `colour` on a transparent picture just large enough for it.
QImage renderLayerText(const QString& text, const QFont& font, const QColor& colour);
// The canvas of `size`: the background, then `layers` in the order of their layer numbers.
QImage composeLayers(const std::vector<CanvasLayer>& layers, QSize size, const QColor& background);

class LayerCanvas : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPositionLimit = 1'000'000;

    explicit LayerCanvas(QWidget* parent = nullptr);

    // Each returns the new object's id (ids start at 1 and are never reused); layer 0.
    int addPicture(const QImage& picture, int x, int y);
    int addEmpty(int x, int y);

    // Null for an id the canvas does not hold.
    const CanvasLayer* object(int id) const;
    // The id of the object at `position` of the layer order (0 the bottom); 0 when none.
    int objectAt(int position) const;
    // The topmost object whose rectangle holds `point`; 0 when none.
    int objectUnder(QPoint point) const;
    int objectCount() const { return static_cast<int>(m_layers.size()); }

    void setText(int id, const QString& text, const QFont& font, const QColor& colour);
    void setTransparency(int id, int transparency);  // clamped to 0 … 100
    void setLayer(int id, int layer);
    void moveTo(int id, int x, int y);
    void setScales(int id, int scaleX, int scaleY);  // each clamped to 0 … 2000
    void setBackground(const QColor& colour);
    QColor background() const { return m_background; }

    // The composed canvas cut to `rect` (canvas coordinates).
    QImage capture(const QRect& rect) const;

signals:
    void objectPressed(int id);
    void objectReleased();
    void pointerMoved(int x, int y);
    // The pointer left the object it was over (checked before pointerMoved of the same move).
    void pointerLeft(int id);
    void keyPressed(int key);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CanvasLayer* find(int id);
    void sortLayers();

    std::vector<CanvasLayer> m_layers;  // in drawing order
    QColor m_background = Qt::white;
    int m_nextId = 1;
    int m_hovered = 0;  // the object under the pointer at the last mouse event
};

}  // namespace qw
