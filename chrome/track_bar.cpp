/*
 * Paints a QSlider as a skinned track bar and replaces its mouse handling, so a press anywhere
 * puts the thumb under the pointer. valueAt and thumbLeft share one span, the width less the
 * thumb's, so a value and its thumb position agree.
 */
#include "chrome/track_bar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>

#include "chrome/skin_window.h"

namespace qw::chrome {

TrackBar::TrackBar(QWidget* parent, const QRect& rect, int minimum, int maximum, int value)
    : QSlider(Qt::Horizontal, parent)
{
    setGeometry(rect);
    setFocusPolicy(Qt::StrongFocus);
    setRange(minimum, maximum);
    setValue(value);
    if (SkinWindow* skin = SkinWindow::of(this))
        m_id = skin->addControl(this);
}

void TrackBar::setTrackColours(const QColor& first, const QColor& second)
{
    m_first = first;
    m_second = second;
    update();
}

void TrackBar::setThumbPicture(const QImage& picture)
{
    m_thumb = picture;
    update();
}

int TrackBar::thumbWidth() const
{
    // A null picture means the built-in 13-pixel thumb; max keeps the width positive.
    return m_thumb.isNull() ? kThumbWidth : std::max(1, m_thumb.width());
}

int TrackBar::thumbLeft() const
{
    const int span = std::max(0, width() - thumbWidth());
    return QStyle::sliderPositionFromValue(minimum(), maximum(), value(), span);
}

int TrackBar::valueAt(int x) const
{
    const int span = std::max(0, width() - thumbWidth());
    // The pointer aims at the thumb's centre, so half the thumb is taken off before clamping.
    // Example: width 113, thumb 13, span 100, range 0…100; a press at x 56 gives pos 50 and value
    // 50.
    const int pos = std::clamp(x - thumbWidth() / 2, 0, span);
    return QStyle::sliderValueFromPosition(minimum(), maximum(), pos, span);
}

void TrackBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Down first, so the thumb draws as active while held and mouseMoveEvent follows the pointer.
    setSliderDown(true);
    setSliderPosition(valueAt(event->position().toPoint().x()));
    triggerAction(SliderMove);
    event->accept();
}

void TrackBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!isSliderDown()) {
        event->ignore();
        return;
    }
    setSliderPosition(valueAt(event->position().toPoint().x()));
    triggerAction(SliderMove);
    event->accept();
}

void TrackBar::mouseReleaseEvent(QMouseEvent* event)
{
    // A release that does not end a press this bar took is left to the parent.
    if (!isSliderDown() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    setSliderDown(false);
    event->accept();
}

void TrackBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int thumbW = thumbWidth();
    const int left = thumbLeft();
    const qreal trackTop = height() / 2.0 - 2;
    // The track runs between the thumb's centres at its two ends, so its width equals the span.
    const QRectF track(thumbW / 2.0, trackTop, std::max(0, width() - thumbW), 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(128, 128, 128, 90));
    p.drawRoundedRect(track, 2, 2);
    const qreal passed = left;
    if (passed > 0) {
        QLinearGradient g(track.left(), 0, track.right(), 0);
        g.setColorAt(0, m_first);
        g.setColorAt(1, m_second);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(track.left(), trackTop, passed, 4), 2, 2);
    }

    if (!m_thumb.isNull()) {
        p.drawImage(QPoint(left, (height() - m_thumb.height()) / 2), m_thumb);
    } else {
        const QRectF thumb(left + 0.5, (height() - kThumbHeight) / 2 + 0.5, kThumbWidth - 1, kThumbHeight - 1);
        QLinearGradient g(thumb.left(), 0, thumb.right(), 0);
        const bool active = isSliderDown() || hasFocus();
        g.setColorAt(0, Qt::white);
        g.setColorAt(1, active ? QColor(167, 217, 245) : QColor(214, 214, 214));
        p.setPen(QPen(active ? QColor(60, 127, 177) : QColor(112, 112, 112), 1));
        p.setBrush(g);
        p.drawRoundedRect(thumb, 3, 3);
    }
    if (!isEnabled()) {
        // DestinationIn with alpha 120 scales everything already drawn to about 47 % of its alpha,
        // greying out a disabled bar.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.fillRect(rect(), QColor(0, 0, 0, 120));
    }
}

}  // namespace qw::chrome
