// "图片编辑!": the image editor, a modeless skinned window over the main window that composes a
// new picture for one page from layers on a LayerCanvas: the page's picture at the bottom, its
// illustration above it, then watermark pictures from files and text layers. Each layer moves
// with the mouse and the arrow keys, and has a transparency and a width and height scale set by
// the three sliders. "保存图片" flattens the canvas and hands it to
// BookSession::saveLayeredPicture, which stores it as the page's picture and drops the page's
// illustration row; the window stays open with its layers. Closing stores nothing.
//
// The page is fixed for the window's life. Files, fonts and colours are asked through
// ImageEditorHooks, so tests answer them. UI thread only.
#pragma once

#include <QFont>
#include <QPointer>
#include <QSize>

#include <cstdint>
#include <functional>
#include <optional>

#include "bookfile/book_session.h"
#include "chrome/dressed_dialog.h"
#include "common/status.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QListWidget;

namespace qw {

namespace chrome {
class CheckBox;
class TextLabel;
class TrackBar;
}  // namespace chrome

class LayerCanvas;

struct ImageEditorHooks {
    // title, filter -> the chosen path; empty when cancelled.
    std::function<QString(const QString&, const QString&)> openPath;
    // The font chosen, or nullopt when cancelled.
    std::function<std::optional<QFont>(const QFont&)> chooseFont;
    // A COLORREF and a screen position in, the chosen COLORREF out.
    std::function<std::int32_t(std::int32_t, QPoint)> pickColour;
    // The session wrote and reloaded the book (the main window shows it); or the save needs the
    // edit password first (PermissionDenied).
    std::function<void()> bookSaved;
    std::function<void()> passwordNeeded;
};

class ImageEditorWindow : public chrome::DressedDialog {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 168;
    static constexpr int kListWidth = 142;
    static constexpr int kListHeight = 100;
    static constexpr int kMaxWatermarkBytes = 64 * 1024 * 1024;

    // page: the page the window edits (engine numbering); mainSize: the main window's size,
    // whose half width by its height is the canvas. The session must outlive the window.
    ImageEditorWindow(bookfile::BookSession& session, int page, QSize mainSize, ImageEditorHooks hooks,
                      QWidget* parent = nullptr);

    int page() const { return m_page; }
    LayerCanvas* canvas() const { return m_canvas; }
    QListWidget* layerList() const { return m_list; }
    chrome::TrackBar* transparencySlider() const { return m_transparency; }
    chrome::TrackBar* widthSlider() const { return m_widthScale; }
    chrome::TrackBar* heightSlider() const { return m_heightScale; }
    chrome::CheckBox* compressBox() const { return m_compress; }
    QLineEdit* textBox() const { return m_text; }
    QAbstractButton* addTextButton() const { return m_addText; }
    QAbstractButton* watermarkButton() const { return m_loadWatermark; }
    QAbstractButton* saveButton() const { return m_save; }
    QAbstractButton* exitButton() const { return m_exit; }
    QString statusText() const;
    QString transparencyCaption() const;
    QString widthCaption() const;
    QString heightCaption() const;
    QString currentLayerCaption() const;
    QString fontCaption() const;
    int currentObject() const { return m_current; }
    int topLayer() const { return m_topLayer; }

    // The window's commands, as its buttons run them.
    void loadWatermark();
    void addTextLayer();
    void saveCanvas();
    void chooseTextFont();
    void chooseTextColour();
    void chooseBackground();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls(QSize mainSize);
    void addBottomLayers();
    // A picture layer on top, named `name` in the list.
    void addPictureLayer(const QImage& picture, int x, int y, const QString& name);
    void select(int id);
    void objectPressed(int id);
    void pointerMoved(int x, int y);
    void nudge(int key);
    void showCoordinates();
    void transparencyMoved(int value);
    void scaleMoved();
    void textEdited(const QString& text);
    void showStatus(const QString& text);

    bookfile::BookSession& m_session;
    const int m_page;
    ImageEditorHooks m_hooks;

    LayerCanvas* m_canvas = nullptr;
    QListWidget* m_list = nullptr;
    chrome::TrackBar* m_transparency = nullptr;
    chrome::TrackBar* m_widthScale = nullptr;
    chrome::TrackBar* m_heightScale = nullptr;
    chrome::CheckBox* m_compress = nullptr;
    chrome::TextLabel* m_transparencyLabel = nullptr;
    chrome::TextLabel* m_widthLabel = nullptr;
    chrome::TextLabel* m_heightLabel = nullptr;
    chrome::TextLabel* m_currentLabel = nullptr;
    chrome::TextLabel* m_status = nullptr;
    QLabel* m_swatch = nullptr;     // 图片框_颜色
    QLabel* m_fontLabel = nullptr;  // 标签_字体
    QLineEdit* m_text = nullptr;
    QAbstractButton* m_addText = nullptr;
    QAbstractButton* m_loadWatermark = nullptr;
    QAbstractButton* m_save = nullptr;
    QAbstractButton* m_exit = nullptr;

    QFont m_textFont;  // 透明标签_字体: the font and colour of new text
    std::int32_t m_textColour = 0;   // COLORREF
    std::int32_t m_background = 0xFFFFFF;
    int m_topLayer = 0;
    int m_current = 0;
    bool m_dragging = false;
    QPoint m_dragOrigin{-100, -100};
    QPoint m_pressPos;
};

}  // namespace qw
