// LinkLabel: a web address shown as text. Hovered or pressed it is drawn in the hover colour
// and underlined; otherwise in the normal colour, or in the visited colour once clicked. A
// click (or Space or Enter while it has the focus) opens the address in the desktop's browser,
// but only an http or https address; an address without scheme that starts with "www." is
// taken as http.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QUrl>

namespace qw::chrome {

class LinkLabel : public QAbstractButton {
    Q_OBJECT
public:
    // `rect` is in the coordinates of `parent`; the font is the default face at 12 px.
    LinkLabel(QWidget* parent, const QString& text, const QRect& rect, const QString& address);

    int controlId() const { return m_id; }
    QString address() const { return m_address; }
    bool visited() const { return m_visited; }

    void setColours(const QColor& normal, const QColor& hover, const QColor& visited);
    QColor normalColour() const { return m_normal; }
    QColor hoverColour() const { return m_hover; }
    QColor visitedColour() const { return m_visitedColour; }

    // The address as a link the label may open; an invalid URL for any other address.
    static QUrl openableUrl(const QString& address);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void open();

    int m_id = 0;
    QString m_address;
    QColor m_normal{0, 0, 255};
    QColor m_hover{51, 153, 255};
    QColor m_visitedColour{128, 0, 0};
    bool m_visited = false;
    bool m_hovered = false;
};

}  // namespace qw::chrome
