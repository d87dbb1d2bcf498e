/*
 * Paints the engine's current canvas into the widget and turns mouse presses and releases into
 * signals carrying the x coordinate. In the normal mode it fills the damaged area with the colour
 * key and copies the canvas over it. In key-transparent mode it clears to transparent and draws
 * the canvas with its key pixels made fully transparent.
 */
#include "app/book_canvas.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/see_through.h"
#include "drawing/qt/qt_backend.h"
#include "engine/book_engine.h"

namespace qw {

BookCanvas::BookCanvas(const engine::BookEngine& engine, QWidget* parent) : QWidget(parent), m_engine(engine)
{
    // Both paint paths cover the whole damaged rectangle, which is what lets the widget skip
    // background erasing.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
}

void BookCanvas::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const drawing::Surface* canvas = m_engine.canvas();
    if (!m_keyTransparent) {
        p.fillRect(event->rect(), QColor(kColourKeyRgb));
        if (canvas)
            p.drawImage(event->rect(), drawing::qt::toQImage(*canvas), event->rect());
        return;
    }
    // Source, not SourceOver: the alpha-0 key pixels must replace what was there.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(event->rect(), Qt::transparent);
    if (canvas) {
        const QImage& image = drawing::qt::toQImage(*canvas);
        // Clipping to the image keeps keyMadeTransparent within the canvas when the widget is
        // larger than it.
        const QRect part = event->rect() & image.rect();
        p.drawImage(part.topLeft(), keyMadeTransparent(image, part));
    }
}

void BookCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit leftPressed(event->position().x());
}

void BookCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    emit released(event->position().x(), event->button(), event->globalPosition().toPoint());
}

}  // namespace qw
