/*
 * Plays a horizontal strip of equal frames in a widget. The constructor clamps the frame count and
 * starts a timer whose ticks advance the frame and repaint. Painting scales the current frame's
 * slice of the strip to the widget.
 */
#include "chrome/animation_box.h"

#include <QPainter>

#include <algorithm>

#include "chrome/skin_window.h"

namespace qw::chrome {

AnimationBox::AnimationBox(QWidget* parent, const QRect& rect, const QImage& strip, int frameCount,
                           int intervalMs)
    : QWidget(parent), m_strip(strip)
{
    setGeometry(rect);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Capping the count at the strip's width keeps each frame at least one pixel wide.
    const int maxFrames = std::max(1, m_strip.width());
    m_frameCount = frameCount >= 1 && frameCount <= maxFrames ? frameCount : 1;
    m_timer.setInterval(std::max(1, intervalMs));
    connect(&m_timer, &QTimer::timeout, this, &AnimationBox::step);
    if (SkinWindow* skin = SkinWindow::of(this))
        m_id = skin->addControl(this);
    start();
}

void AnimationBox::start()
{
    // A single frame needs no timer.
    if (m_frameCount > 1)
        m_timer.start();
}

void AnimationBox::stop()
{
    m_timer.stop();
}

void AnimationBox::step()
{
    m_frame = (m_frame + 1) % m_frameCount;
    update();
}

void AnimationBox::paintEvent(QPaintEvent*)
{
    if (m_strip.isNull())
        return;
    // Integer division: a 250-pixel strip of 3 frames gives 83-pixel frames, and the strip's last
    // column is never shown.
    const int frameWidth = m_strip.width() / m_frameCount;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), m_strip, QRect(m_frame * frameWidth, 0, frameWidth, m_strip.height()));
}

}  // namespace qw::chrome
