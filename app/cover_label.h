// CoverLabel (标签_透明遮挡): hides one half of the closed book behind the window background,
// which is the colour key; under a compositor that is full transparency, so it clears instead.
#pragma once

#include <QWidget>

namespace qw {

class CoverLabel : public QWidget {
    Q_OBJECT
public:
    explicit CoverLabel(QWidget* parent) : QWidget(parent) {}

    void setKeyTransparent(bool transparent) { m_keyTransparent = transparent; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_keyTransparent = false;
};

}  // namespace qw
