/*
 * A clickable text label that opens an address. Mouse clicks, Space and Enter all end in open(),
 * which marks the label visited. open() then hands openableUrl's result to the desktop services,
 * but only when it is valid. The hover flag and the pressed state pick paintEvent's colour and
 * underline. The constructor registers the label with its window's skin, if there is one.
 */
#include "chrome/link_label.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QPainter>

#include "chrome/chrome_look.h"
#include "chrome/skin_window.h"

namespace qw::chrome {

LinkLabel::LinkLabel(QWidget* parent, const QString& text, const QRect& rect, const QString& address)
    : QAbstractButton(parent), m_address(address)
{
    setText(text);
    setGeometry(rect);
    setFont(chromeFont());
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The tooltip shows the raw address, even one that openableUrl rejects.
    setToolTip(address);
    connect(this, &QAbstractButton::clicked, this, &LinkLabel::open);
    // Pressing changes isDown(), which changes the colour and underline, so both press and release
    // repaint.
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
    if (SkinWindow* skin = SkinWindow::of(this))
        m_id = skin->addControl(this);
}

void LinkLabel::setColours(const QColor& normal, const QColor& hover, const QColor& visited)
{
    m_normal = normal;
    m_hover = hover;
    m_visitedColour = visited;
    update();
}

QUrl LinkLabel::openableUrl(const QString& address)
{
    const QString trimmed = address.trimmed();
    // StrictMode turns malformed input into an invalid URL instead of a tolerant repair.
    QUrl url(trimmed, QUrl::StrictMode);
    if (url.scheme().isEmpty() && trimmed.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        url = QUrl(QLatin1String("http://") + trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only http or https with a non-empty host pass. A mailto address, a file path or a relative
    // path gives an empty QUrl, which isValid() reports as false.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return url;
}

void LinkLabel::open()
{
    // The label is marked visited even when the address is refused and nothing opens.
    m_visited = true;
    update();
    const QUrl url = openableUrl(m_address);
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

bool LinkLabel::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

void LinkLabel::keyPressEvent(QKeyEvent* event)
{
    // Enter opens the focused link instead of reaching the dialog's default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // click() emits pressed, released and clicked. So open() runs, and so does the skin's
        // controlClicked for this id.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void LinkLabel::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void LinkLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The active state (hovered or held down) overrides the visited colour.
    const bool active = m_hovered || isDown();
    QFont f = font();
    f.setUnderline(active);
    p.setFont(f);
    p.setPen(active ? m_hover : m_visited ? m_visitedColour : m_normal);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    if (hasFocus()) {
        p.setPen(QPen(QColor(0, 0, 0, 140), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

}  // namespace qw::chrome
