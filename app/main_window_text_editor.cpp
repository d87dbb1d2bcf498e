// "文本编辑器(&W)": opens the text editor window over the main window.
#include "app/main_window.h"
#include "editors/text/text_editor_window.h"

namespace qw {

namespace {
constexpr const char* kNovelPending = "抱歉!当前不能编辑,必须保存后才能编辑文本! ";
}

// The checks run in this order: an open editor is only raised; with no book nothing happens; a
// locked book with no pending novel asks for the password; a pending novel, locked or not, only
// gets the message.
void MainWindow::openTextEditor()
{
    if (m_textEditor) {
        m_textEditor->raise();
        m_textEditor->activateWindow();
        return;
    }
    if (!bookOpen())
        return;
    if (!editUnlocked() && !novelPending()) {
        emit passwordRequested();
        return;
    }
    if (novelPending()) {
        m_dialogs.message(QString::fromUtf8(kNovelPending), QString());
        return;
    }
    const int page = m_session->targetPage(m_targetRight);
    m_textEditor = new TextEditorWindow(*this, page);
    const QRect area = geometry();
    // Moving by the difference of the two centres puts the editor in the middle of the main
    // window.
    m_textEditor->move(area.center() - m_textEditor->rect().center());
    m_textEditor->show();
}

TextEditorWindow* MainWindow::textEditor() const { return m_textEditor; }

}  // namespace qw
