// "添加水印标识(&M)": opens the image editor window over the main window.
#include "app/main_window.h"

#include "app/app_texts.h"
#include "editors/image/image_editor_window.h"

namespace qw {

void MainWindow::openImageEditor()
{
    const int page = m_session->targetPage(m_targetRight);
    if (!m_session->layeredPictureGuard(page).ok()) {
        m_dialogs.message(QString::fromUtf8(texts::kAppendedPage), QString());
        return;
    }
    if (!requireUnlocked())
        return;
    // One editor at a time: a new page replaces the window of the old one.
    if (m_imageEditor) {
        if (m_imageEditor->page() == page) {
            m_imageEditor->raise();
            m_imageEditor->activateWindow();
            return;
        }
        m_imageEditor->close();
    }
    ImageEditorHooks hooks;
    hooks.openPath = [this](const QString& title, const QString& filter) { return m_dialogs.openPath(title, filter); };
    hooks.chooseFont = [this](const QFont& font) { return m_dialogs.chooseFont(font); };
    hooks.pickColour = [this](std::int32_t colour, QPoint at) { return m_dialogs.pickColour(colour, at); };
    hooks.bookSaved = [this] {
        showLoadedBook();
        startEngineTimer();
    };
    hooks.passwordNeeded = [this] { emit passwordRequested(); };
    m_imageEditor = new ImageEditorWindow(*m_session, page, size(), std::move(hooks), this);
    m_imageEditor->setAttribute(Qt::WA_DeleteOnClose);
    // Its page belongs to the book it was opened on.
    connect(this, &MainWindow::bookLoaded, m_imageEditor, [this, path = m_session->path()] {
        if (m_imageEditor && m_session->path() != path)
            m_imageEditor->close();
    });
    m_imageEditor->show();
}

ImageEditorWindow* MainWindow::imageEditor() const
{
    return m_imageEditor.data();
}

}  // namespace qw
