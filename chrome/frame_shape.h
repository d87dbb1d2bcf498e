// FrameShape: an outline with an optional fill drawn on the skin's surface, usually around an
// edit box: a rectangle, a rounded rectangle (corner radius 8) or an ellipse. It sits under
// every other child of its window and takes no mouse input and no focus.
//
// Like a pen on a path, the outline is centred on the edge of (x, y, width, height), so a
// one-pixel frame covers the pixels x … x + width and y … y + height; the widget is that much
// larger than the rectangle it is given.
#pragma once

#include <QColor>
#include <QWidget>

#include <cstdint>

namespace qw::chrome {

enum class Shape : std::uint8_t { Rectangle = 0, RoundedRectangle = 1, Ellipse = 2 };

class FrameShape : public QWidget {
    Q_OBJECT
public:
    static constexpr double kCornerRadius = 8;

    // `rect` is in the coordinates of `parent`. The outline is one pixel of ARGB(100, 0, 0, 0);
    // there is no fill.
    FrameShape(QWidget* parent, const QRect& rect, Shape shape = Shape::Rectangle);

    int controlId() const { return m_id; }
    QRect shapeRect() const { return m_rect; }

    void setOutline(int width, const QColor& colour);
    // An invalid or fully transparent colour is no fill.
    void setFill(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    int m_id = 0;
    QRect m_rect;
    Shape m_shape;
    int m_outlineWidth = 1;
    QColor m_outline{0, 0, 0, 100};
    QColor m_fill;
};

}  // namespace qw::chrome
