// The fade of a control's face when it changes state: the face it leaves stays drawn and the
// face it takes is drawn over it with an alpha that a 100 ms timer raises by 51 per tick, from
// 0 to 255, so a change takes five ticks.
//
// A change during a fade starts a new one from the face being faded in; the face being left
// is dropped (the control jumps by less than one tick's worth).
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>

namespace qw::chrome {

class StateFade : public QObject {
    Q_OBJECT
public:
    enum class Face : std::uint8_t { Normal, Hovered, Pressed };

    static constexpr int kTickMs = 100;
    static constexpr int kAlphaStep = 51;

    StateFade();

    // Starts the fade to `face`; nothing when `face` is already the face shown or faded in.
    void fadeTo(Face face);
    // Shows `face` at once and stops a running fade.
    void jumpTo(Face face);
    // One tick of the timer; the timer calls it, and so may a test that drives the fade.
    void step();

    Face from() const { return m_from; }
    Face to() const { return m_to; }
    // The alpha of `to()` drawn over `from()`: 255 when no fade runs.
    int alpha() const { return m_alpha; }
    bool running() const { return m_timer.isActive(); }

signals:
    void changed();

private:
    QTimer m_timer;
    Face m_from = Face::Normal;
    Face m_to = Face::Normal;
    int m_alpha = 255;
};

}  // namespace qw::chrome
