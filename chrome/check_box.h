// CheckBox: a skinned check box. A real QCheckBox (Tab stop, Space toggles it, accessible by
// its text); the skin draws a 13 × 13 box at the left, centred in height, a tick when it is on,
// and the text after it.
#pragma once

#include <QCheckBox>

namespace qw::chrome {

class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    // `rect` is in the coordinates of `parent`; the font is the default face at 12 px.
    CheckBox(QWidget* parent, const QString& text, const QRect& rect, bool checked = false);

    int controlId() const { return m_id; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int m_id = 0;
    bool m_hovered = false;
};

}  // namespace qw::chrome
