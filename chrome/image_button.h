// ImageButton: a button drawn with pictures, one for each of its normal, hovered and pressed
// states (hovered and pressed default to the normal one), fading between them like the push
// button. A real button: a Tab stop that Space clicks; give it an accessible name, since it
// shows no text.
#pragma once

#include <QAbstractButton>
#include <QImage>

#include "chrome/state_fade.h"

namespace qw::chrome {

class ImageButton : public QAbstractButton {
    Q_OBJECT
public:
    // `rect` is in the coordinates of `parent`; the pictures are stretched over it.
    ImageButton(QWidget* parent, const QRect& rect, const QImage& normal,
                const QImage& hovered = {}, const QImage& pressed = {});

    int controlId() const { return m_id; }
    void setPictures(const QImage& normal, const QImage& hovered = {}, const QImage& pressed = {});

    StateFade& fade() { return m_fade; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void followState();
    const QImage& pictureOf(StateFade::Face face) const;

    int m_id = 0;
    QImage m_normal;
    QImage m_hovered;
    QImage m_pressed;
    StateFade m_fade;
    bool m_hovering = false;
};

}  // namespace qw::chrome
