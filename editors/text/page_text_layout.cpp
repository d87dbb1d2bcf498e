/*
 * Lays out a QTextDocument line for line as the page renderer does. Each block's text is broken by
 * drawing::breakLines, measured with the renderer's font, and Qt's QTextLine objects are then made
 * to hold exactly those runs. Blocks stack at a fixed line pitch, with an empty block still taking
 * one line, and m_height holds the total that documentSize, lineCount and the size signal report.
 * Blocks are laid out lazily: blockBoundingRect, shownLines and placeBlocks lay out any block they
 * find without lines, while documentChanged lays out the edited range and restacks every block.
 */
#include "editors/text/page_text_layout.h"

#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <string>

#include "drawing/line_breaker.h"

namespace qw {

PageTextLayout::PageTextLayout(QTextDocument* document, std::unique_ptr<drawing::Font> font, const QFont& display,
                               double wrapWidth, double lineHeight)
    : QAbstractTextDocumentLayout(document),
      m_font(std::move(font)),
      m_display(display),
      m_wrapWidth(wrapWidth),
      m_lineHeight(lineHeight)
{
}

PageTextLayout::~PageTextLayout() = default;

void PageTextLayout::layOutBlock(const QTextBlock& block) const
{
    QTextLayout* layout = block.layout();
    const QString text = block.text();
    const std::string utf8 = text.toStdString();
    // The breaker works on UTF-8 bytes, so each line's offset and length in `lines` are byte
    // counts, not QString positions.
    const std::vector<drawing::TextLine> lines = drawing::breakLines(
        utf8, [this](std::string_view run) { return m_font->measureWidth(run); }, m_wrapWidth);

    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout->setFont(m_display);
    layout->setTextOption(option);
    layout->beginLayout();
    std::size_t consumed = 0;  // UTF-16 units laid out so far
    for (std::size_t k = 0; k < lines.size(); ++k) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        // The byte run is converted back to count its UTF-16 units, which is what setNumColumns
        // takes; for example, a run of three CJK characters is 9 bytes but 3 units.
        const auto units = static_cast<int>(
            QString::fromUtf8(utf8.data() + lines[k].offset, static_cast<qsizetype>(lines[k].length)).size());
        // The last line takes whatever the earlier lines left of the block, so the remainder is
        // not lost if the byte and unit counts disagree.
        if (k + 1 == lines.size())
            line.setNumColumns(std::max(1, static_cast<int>(text.size()) - static_cast<int>(consumed)));
        else
            line.setNumColumns(std::max(1, units));
        // The position is relative to the block; placeBlocks gives the block its own vertical
        // offset.
        line.setPosition(QPointF(0, m_lineHeight * static_cast<double>(k)));
        // This counts what Qt actually put on the line, not `units`, so the last line's remainder
        // is exact.
        consumed += static_cast<std::size_t>(line.textLength());
    }
    layout->endLayout();
}

void PageTextLayout::placeBlocks()
{
    double y = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        QTextLayout* layout = block.layout();
        if (layout->lineCount() == 0)
            layOutBlock(block);
        layout->setPosition(QPointF(0, y));
        // An empty block has no lines but still takes one line's height, which matches
        // blockBoundingRect.
        y += m_lineHeight * std::max(1, layout->lineCount());
    }
    // The size signal goes out on any change of height, whether it grows or shrinks.
    const bool grew = y != m_height;
    m_height = y;
    if (grew)
        emit documentSizeChanged(documentSize());
}

void PageTextLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    (void)charsRemoved;
    // characterCount includes the final paragraph separator, so `end` is the last valid position,
    // and clamping keeps findBlock on a real block when the edit reaches the end.
    const int end = std::max(0, document()->characterCount() - 1);
    QTextBlock block = document()->findBlock(std::min(from, end));
    // After a removal, the edited text in the new document spans from … from+charsAdded, so
    // charsRemoved is not needed to find the blocks to redo.
    const QTextBlock last = document()->findBlock(std::min(from + charsAdded, end));
    while (block.isValid()) {
        layOutBlock(block);
        if (block == last)
            break;
        block = block.next();
    }
    placeBlocks();
    // The whole area is repainted, because restacking can move every block below the edit.
    emit update(QRectF(0, 0, 1e9, 1e9));
}

void PageTextLayout::draw(QPainter* painter, const PaintContext& context)
{
    painter->setPen(context.palette.color(QPalette::Text));
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QRectF box = blockBoundingRect(block);
        // Blocks wholly above or below the clip are skipped; an invalid clip means everything is
        // drawn.
        if (context.clip.isValid() && (box.bottom() < context.clip.top() || box.top() > context.clip.bottom()))
            continue;
        const int start = block.position();
        const int length = block.length();
        QList<QTextLayout::FormatRange> selections;
        // Each selection is made relative to this block and cut to its length, and one lying
        // wholly outside the block is dropped. For example, a block at 10 with length 6 and a
        // selection 8…13 gives start 0 and length 3.
        for (const Selection& s : context.selections) {
            const int from = s.cursor.selectionStart() - start;
            const int to = s.cursor.selectionEnd() - start;
            if (to <= from || to <= 0 || from >= length)
                continue;
            QTextLayout::FormatRange range;
            range.start = std::max(from, 0);
            range.length = std::min(to, length) - range.start;
            range.format = s.format;
            selections.append(range);
        }
        // The layout already carries its absolute position, so it is drawn at the origin.
        block.layout()->draw(painter, QPointF(), selections, context.clip);
        // block.length counts the separator, so a caret at the end of a block is drawn in that
        // block.
        if (context.cursorPosition >= start && context.cursorPosition < start + length)
            block.layout()->drawCursor(painter, QPointF(), context.cursorPosition - start, 1);
    }
}

int PageTextLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const
{
    (void)accuracy;
    // The first block whose bottom lies below the point is used, and the last block also catches
    // points below the text. The line is found from the fixed pitch: with pitch 20, block top 40
    // and y 65, the line is 1.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QRectF box = blockBoundingRect(block);
        if (point.y() >= box.bottom() && block.next().isValid())
            continue;
        const QTextLayout* layout = block.layout();
        // A block that has not been laid out maps to its start position.
        if (layout->lineCount() == 0)
            return block.position();
        const int index = std::clamp(static_cast<int>((point.y() - box.top()) / m_lineHeight), 0,
                                     layout->lineCount() - 1);
        return block.position() + layout->lineAt(index).xToCursor(point.x());
    }
    return 0;
}

QSizeF PageTextLayout::documentSize() const
{
    return QSizeF(m_wrapWidth, m_height);
}

QRectF PageTextLayout::frameBoundingRect(QTextFrame* frame) const
{
    (void)frame;
    // There is a single column, so every frame is the whole document.
    return QRectF(QPointF(), documentSize());
}

QRectF PageTextLayout::blockBoundingRect(const QTextBlock& block) const
{
    if (!block.isValid())
        return QRectF();
    const QTextLayout* layout = block.layout();
    if (layout->lineCount() == 0)
        layOutBlock(block);
    // The height is the block's lines times the pitch, with a minimum of one line, the same rule
    // placeBlocks stacks by.
    return QRectF(layout->position(), QSizeF(m_wrapWidth, m_lineHeight * std::max(1, layout->lineCount())));
}

QStringList PageTextLayout::shownLines() const
{
    QStringList out;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        if (layout->lineCount() == 0)
            layOutBlock(block);
        const QString text = block.text();
        for (int k = 0; k < layout->lineCount(); ++k)
            out << text.mid(layout->lineAt(k).textStart(), layout->lineAt(k).textLength());
    }
    return out;
}

int PageTextLayout::lineCount() const
{
    // The count is rounded rather than truncated, so a floating-point sum of pitches still gives a
    // whole number; blocks of 2, 0 and 1 lines make 4.
    return static_cast<int>(m_height / m_lineHeight + 0.5);
}

}  // namespace qw
