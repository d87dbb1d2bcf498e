// PageTextLayout: the document layout of the text editor's box. Each paragraph is broken into
// lines by the one line breaker (drawing/line_breaker.h) with the font and width the page is
// drawn with, and the lines stand at the page's line pitch, so the box shows a page's text line
// for line as the page shows it. Qt's own wrapping follows other rules (no break before "，",
// shaped widths), which is why the box does not use it.
//
// UI thread only; it belongs to its document.
#pragma once

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QStringList>

#include <memory>

#include "drawing/font.h"

namespace qw {

class PageTextLayout final : public QAbstractTextDocumentLayout {
    Q_OBJECT
public:
    // `font` measures as the renderer does; `display` is the same face for the screen.
    PageTextLayout(QTextDocument* document, std::unique_ptr<drawing::Font> font, const QFont& display,
                   double wrapWidth, double lineHeight);
    ~PageTextLayout() override;

    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

    const drawing::Font& font() const { return *m_font; }
    double lineHeight() const { return m_lineHeight; }
    double wrapWidth() const { return m_wrapWidth; }
    // Every line as the box shows it, in order (without line breaks).
    QStringList shownLines() const;
    int lineCount() const;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    void layOutBlock(const QTextBlock& block) const;
    void placeBlocks();

    std::unique_ptr<drawing::Font> m_font;
    QFont m_display;
    double m_wrapWidth;
    double m_lineHeight;
    double m_height = 0;
};

}  // namespace qw
