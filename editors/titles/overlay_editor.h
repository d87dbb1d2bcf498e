// OverlayEditor (图片框): the floating box over the spread in which a title is typed or a chosen
// picture shown, moved with the mouse (a press on the box drags it) and, for a picture, sized
// from its eight 5-pixel handles. It lives on the book canvas, so its geometry is in canvas
// pixels, and it stays inside the canvas. It only shows and reports: the main window turns its
// signals into previews and into the session's stores.
//
// Hidden and disabled until begun; commit and cancel hide it again. The mode stays after it is
// hidden, as the repaint and release handlers look at visibility and mode together.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>

#include "bookfile/overlay_placement.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace qw {

class OverlayEditor : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Title = 1, Illustration = 2 };

    static constexpr int kTitleWidth = 280;
    static constexpr int kTitleHeight = 32;
    static constexpr int kPictureWidth = 338;
    static constexpr int kPictureHeight = 188;
    static constexpr int kStartTop = 312;  // the commands never set the top; it keeps its last value
    static constexpr int kMinSide = 20;

    // Requires: canvas is the book canvas (画板1).
    explicit OverlayEditor(QWidget* canvas);

    // Opens the box at `left` (the top stays where it was) in title mode with `text`.
    void beginTitle(int left, const QString& text, std::int32_t colour, const QFont& font);
    // Opens the box at `left` in illustration mode showing `shown`; `file` is what is stored.
    void beginIllustration(int left, const QByteArray& file, const QImage& shown);
    // Hides and disables the box, dropping the pending picture. The title text stays.
    void close();

    Mode mode() const { return m_mode; }
    bool editing() const { return !isHidden() && isEnabled(); }
    bookfile::BoxRect box() const;
    QString titleText() const;
    void setTitleText(const QString& text);
    std::int32_t titleColour() const { return m_colour; }
    void setTitleColour(std::int32_t colour);
    const QFont& titleFont() const { return m_font; }
    // The family the font dialog last gave (stored in 样式), "宋体" until a font is chosen.
    const QString& fontFamily() const { return m_fontFamily; }
    void setTitleFont(const QFont& font);
    const QByteArray& pendingPicture() const { return m_pending; }
    QLineEdit* titleEdit() const { return m_edit; }

    // The engine redrew the resting book: the title preview goes on top again.
    void restingBookDrawn();

signals:
    // In title mode: the text, colour or font changed, or the box was moved or released.
    void previewWanted();
    void colourWanted(QPoint globalPos);
    void fontWanted();
    void accepted();
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void open(Mode mode, int left, int width, int height);
    void layoutHandles();
    void wantPreview();
    // Keeps a geometry inside the canvas.
    QRect keptInside(QRect r) const;

    Mode m_mode = Mode::Title;
    QLineEdit* m_edit = nullptr;        // 编辑框_标题
    QPushButton* m_colourButton = nullptr;  // 按钮_颜色
    QLabel* m_fontLabel = nullptr;      // 透明标签_字体
    QLabel* m_ok = nullptr;             // 透明标签_确定
    QLabel* m_cancel = nullptr;         // 透明标签_取消
    std::array<QWidget*, bookfile::kHandleCount> m_handles{};
    std::int32_t m_colour = 0;  // COLORREF
    QFont m_font;
    QString m_fontFamily = QStringLiteral("宋体");
    QByteArray m_pending;
    QImage m_shown;

    // A drag in progress: what it moves or sizes, from where.
    std::optional<bookfile::Handle> m_dragHandle;  // nullopt: the whole box moves
    bool m_dragging = false;
    QPoint m_dragStart;  // global
    QRect m_dragFrom;
};

}  // namespace qw
