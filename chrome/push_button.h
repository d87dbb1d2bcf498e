// PushButton: the skinned push button. A real QPushButton (Tab stop, Space clicks it, Enter
// clicks the default one of a dialog, accessible by its text); only its face is the skin's:
// a gradient per state (normal, hovered, pressed, disabled) that fades from one state to the
// next (state_fade.h), the text centred in it.
#pragma once

#include <QColor>
#include <QPushButton>

#include "chrome/state_fade.h"

namespace qw::chrome {

class PushButton : public QPushButton {
    Q_OBJECT
public:
    // `rect` is in the coordinates of `parent`. The text is black, in the default face at 12 px.
    PushButton(QWidget* parent, const QString& text, const QRect& rect);

    // The number the skin of its window gave it; 0 on a window without skin.
    int controlId() const { return m_id; }

    void setTextColour(const QColor& colour);
    QColor textColour() const { return m_textColour; }
    // An empty face is the default face; `style` takes FontStyle bits.
    void setFontSpec(const QString& face, int pixelSize = 12, int style = 0);

    const StateFade& fade() const { return m_fade; }
    StateFade& fade() { return m_fade; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void followState();

    int m_id = 0;
    QColor m_textColour = Qt::black;
    StateFade m_fade;
    bool m_hovered = false;
};

}  // namespace qw::chrome
