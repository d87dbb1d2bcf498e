// "生成EXE电子书": the builder window over the main window; and reader executables opened as
// books (Open, a drop, the command line), unpacked by the session into a temporary book that
// Save As then writes where the user wants.
#include "app/main_window.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>

#include "app/app_texts.h"
#include "app/exe_builder_window.h"

namespace qw {

namespace {

// The first local file of a drag; empty when it carries none.
QString droppedFile(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls())
        return QString();
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            return url.toLocalFile();
    return QString();
}

}  // namespace

void MainWindow::showExeBuilder()
{
    if (m_exeBuilder) {
        m_exeBuilder->raise();
        m_exeBuilder->activateWindow();
        return;
    }
    ExeBuilderHooks hooks;
    // Through the window's dialogs as they are at each use (tests replace them).
    hooks.openPath = [this](const QString& title, const QString& filter) { return m_dialogs.openPath(title, filter); };
    hooks.savePath = [this](const QString& title, const QString& filter) { return m_dialogs.savePath(title, filter); };
    hooks.message = [this](const QString& text) { m_dialogs.message(text, QString()); };
    m_exeBuilder = new ExeBuilderWindow(*m_session, m_readerProgram, std::move(hooks), this);
    m_exeBuilder->setAttribute(Qt::WA_DeleteOnClose);
    // The viewer takes no input while the book is being written out.
    connect(m_exeBuilder, &ExeBuilderWindow::buildStarted, this, [this] { m_busy = true; });
    connect(m_exeBuilder, &ExeBuilderWindow::buildFinished, this, [this] { m_busy = false; });
    // Builds use the book open at the time; the window shows that book's cover.
    connect(this, &MainWindow::bookLoaded, m_exeBuilder, [this] {
        if (m_exeBuilder)
            m_exeBuilder->skin().setBackground(coverBytes());
    });
    m_exeBuilder->show();
}

ExeBuilderWindow* MainWindow::exeBuilder() const
{
    return m_exeBuilder.data();
}

bool MainWindow::readerBookOpen() const
{
    return !m_readerBook.isEmpty() && currentBookPath() == m_readerBook;
}

void MainWindow::dropReaderBook()
{
    // The temporary book of a reader is removed once another book is open in its place.
    if (m_readerBook.isEmpty() || readerBookOpen())
        return;
    QFile::remove(m_readerBook);
    m_readerBook.clear();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!m_busy && !droppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QString path = droppedFile(event->mimeData());
    if (m_busy || path.isEmpty())
        return;
    event->acceptProposedAction();
    openBookFile(path);
}

}  // namespace qw
