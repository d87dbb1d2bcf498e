// TextLabel: text drawn on the skin's surface in a colour with alpha, from the top left of its
// rectangle, without wrapping (line breaks in the text still break it) unless other text flags
// are given. It takes no mouse input (a drag on it moves the window, as on the surface) and no
// focus; assistive tools read it as static text.
#pragma once

#include <QColor>
#include <QLabel>

namespace qw::chrome {

class TextLabel : public QLabel {
    Q_OBJECT
public:
    // `rect` is in the coordinates of `parent`; the font is the default face at 12 px.
    TextLabel(QWidget* parent, const QString& text, const QRect& rect, const QColor& colour = Qt::black);

    int controlId() const { return m_id; }

    void setTextColour(const QColor& colour);
    QColor textColour() const { return m_colour; }
    // Qt::AlignmentFlag and Qt::TextFlag bits; the default is top left, not wrapped.
    void setTextFlags(int flags);
    int textFlags() const { return m_flags; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_id = 0;
    QColor m_colour;
    int m_flags = Qt::AlignLeft | Qt::AlignTop;
};

}  // namespace qw::chrome
