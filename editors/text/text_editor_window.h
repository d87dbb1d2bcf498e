// TextEditorWindow: the text editor over the main window. It edits one page ("单页编辑"), the
// pages from the edited one to the end ("部分编辑") or every text page ("全部编辑") in a box laid
// out like the page (editors/text/page_text_layout.h), previews the single page live on the
// main window, and saves through the book session. It is window-modal and frameless, dressed by
// the skin (chrome/skin_window.h).
//
// Saves reload the book, and the editor takes the page texts afresh from the engine after each
// one, so stepping back to a saved page shows what was saved.
#pragma once

#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QTextEdit;

namespace qw {

namespace chrome {
class PushButton;
class SkinWindow;
class TextLabel;
}  // namespace chrome

class MainWindow;
class PageTextLayout;

class TextEditorWindow : public QWidget {
    Q_OBJECT
public:
    enum Mode { SinglePage = 0, FromPage = 1, WholeBook = 2 };

    // Edits `page` of the main window's book. Requires: a book open, editing unlocked.
    TextEditorWindow(MainWindow& main, int page);
    ~TextEditorWindow() override;

    // The buttons and the combo box, callable from tests.
    void stepForward();   // "下一页"
    void stepBack();      // "上一页"
    bool save();          // "保 存": false when a save was due and failed
    void find();          // "查找"
    void refresh();       // "刷新"
    void widen(int pixels);  // "+" (1) and "-" (-1)
    void setMode(int mode);   // 组合框1

    int mode() const { return m_mode; }
    int page() const { return m_page; }
    QString status() const;
    bool changed() const;
    QTextEdit* editBox() const { return m_edit; }
    QLineEdit* findBox() const { return m_findBox; }
    QComboBox* modeBox() const { return m_modes; }
    // The lines the box shows, in order.
    QStringList shownLines() const;
    // The first line in view, counted in lines.
    int firstShownLine() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layOut();
    void load(const QString& text);
    void setStatus(const QString& text);
    void scrollLines(int lines);
    void preview();
    void showPage();
    bool askToSaveBeforeStep();
    bool filterKey(QKeyEvent* event);
    int offset() const;
    int firstEditedPage() const;
    int linesPerPage() const;
    int lastRowPage() const;
    const std::string& pageText(int page) const;
    std::string editedUtf8() const;

    MainWindow& m_main;
    int m_page;
    int m_mode = SinglePage;
    int m_counter = 0;
    int m_pagesInEdit = 0;
    bool m_saved = false;
    std::string m_digest;

    chrome::SkinWindow* m_skin = nullptr;
    QTextEdit* m_edit = nullptr;
    PageTextLayout* m_layout = nullptr;
    QLineEdit* m_findBox = nullptr;
    QComboBox* m_modes = nullptr;
    chrome::TextLabel* m_findLabel = nullptr;
    chrome::TextLabel* m_status = nullptr;
    chrome::PushButton* m_previous = nullptr;
    chrome::PushButton* m_next = nullptr;
    chrome::PushButton* m_save = nullptr;
    chrome::PushButton* m_findButton = nullptr;
    chrome::PushButton* m_refresh = nullptr;
    chrome::PushButton* m_wider = nullptr;
    chrome::PushButton* m_narrower = nullptr;
    std::vector<QWidget*> m_frames;  // around the box, the combo and the find box
    int m_editWidth = 0;
    int m_editHeight = 0;
};

}  // namespace qw
