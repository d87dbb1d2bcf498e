/*
 * Runs a control's cross-fade: fadeTo restarts it from the current target, each timer step raises
 * the alpha, and jumpTo settles at once; each visible change emits changed.
 */
#include "chrome/state_fade.h"

#include <algorithm>

namespace qw::chrome {

StateFade::StateFade()
{
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &StateFade::step);
}

void StateFade::fadeTo(Face face)
{
    if (face == m_to)
        return;
    m_from = m_to;
    m_to = face;
    m_alpha = 0;
    m_timer.start();
    emit changed();
}

void StateFade::jumpTo(Face face)
{
    m_timer.stop();
    const bool differs = m_from != face || m_to != face || m_alpha != 255;
    m_from = m_to = face;
    m_alpha = 255;
    if (differs)
        emit changed();
}

void StateFade::step()
{
    if (m_alpha >= 255) {
        m_timer.stop();
        return;
    }
    // The clamp makes the fifth tick land exactly on 255: 204 + 51 = 255.
    m_alpha = std::min(255, m_alpha + kAlphaStep);
    if (m_alpha == 255) {
        m_timer.stop();
        m_from = m_to;
    }
    emit changed();
}

}  // namespace qw::chrome
