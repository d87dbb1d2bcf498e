// TrackBar: a skinned horizontal slider. A real QSlider (Tab stop; arrows, Page Up/Down, Home
// and End move it; accessible as a slider). The skin draws a 4-pixel track across the middle,
// the part up to the thumb in a gradient from the first track colour to the second, the rest
// grey, and the thumb picture (13 × 21 by default, a built-in one when none is given) centred
// on the value. A press anywhere on it puts the thumb under the pointer; dragging follows.
#pragma once

#include <QColor>
#include <QImage>
#include <QSlider>

namespace qw::chrome {

class TrackBar : public QSlider {
    Q_OBJECT
public:
    static constexpr int kThumbWidth = 13;
    static constexpr int kThumbHeight = 21;

    // `rect` is in the coordinates of `parent`.
    TrackBar(QWidget* parent, const QRect& rect, int minimum = 0, int maximum = 100, int value = 0);

    int controlId() const { return m_id; }

    void setTrackColours(const QColor& first, const QColor& second);
    // A null picture brings back the built-in thumb.
    void setThumbPicture(const QImage& picture);

    // The value a press at x (widget coordinates) gives.
    int valueAt(int x) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int thumbWidth() const;
    int thumbLeft() const;

    int m_id = 0;
    QColor m_first{3, 105, 197, 180};
    QColor m_second{0, 224, 128, 180};
    QImage m_thumb;
};

}  // namespace qw::chrome
