// AnimationBox: a picture strip shown one frame at a time. The strip holds `frameCount` frames
// of equal width side by side; a timer steps through them in a loop. It takes no focus and no
// mouse input.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

namespace qw::chrome {

class AnimationBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultIntervalMs = 100;

    // `rect` is in the coordinates of `parent`. A frame count below 1, or above the strip's
    // width, shows the strip as one frame. The animation runs from the start.
    AnimationBox(QWidget* parent, const QRect& rect, const QImage& strip, int frameCount,
                 int intervalMs = kDefaultIntervalMs);

    int controlId() const { return m_id; }
    int frameCount() const { return m_frameCount; }
    int frame() const { return m_frame; }

    void start();
    void stop();
    bool running() const { return m_timer.isActive(); }
    // One tick of the timer: the next frame, after the last the first.
    void step();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_id = 0;
    QImage m_strip;
    int m_frameCount = 1;
    int m_frame = 0;
    QTimer m_timer;
};

}  // namespace qw::chrome
