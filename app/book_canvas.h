// BookCanvas (画板1): shows the engine's canvas and reports the mouse in its own coordinates.
// Under a compositor (app/see_through.h, PerPixelAlpha) it paints the colour key with alpha 0.
#pragma once

#include <QWidget>

namespace qw::engine {
class BookEngine;
}

namespace qw {

class BookCanvas : public QWidget {
    Q_OBJECT
public:
    BookCanvas(const engine::BookEngine& engine, QWidget* parent);

    void setKeyTransparent(bool transparent) { m_keyTransparent = transparent; }

signals:
    void leftPressed(double x);
    void released(double x, Qt::MouseButton button, QPoint globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const engine::BookEngine& m_engine;
    bool m_keyTransparent = false;
};

}  // namespace qw
