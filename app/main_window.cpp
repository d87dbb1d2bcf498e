/*
 * Frameless viewer window over a book: a BookEngine draws the pages onto the BookCanvas, and a
 * BookSession opens, saves and edits the book file. A single-shot-style engine timer calls step()
 * until the turn comes to rest; it then stops and updates the window mask, the music and the
 * damaged-picture report. Mouse drags feed the curl through a second timer that samples the
 * pointer, and a right click opens one menu. That menu's actions are found later by object name.
 * Long file operations set m_busy, show the hint panel and pump paint events. See-through parts
 * are cut with a window mask or an input region, as the compositor watch decides.
 */
#include "app/main_window.h"

#include <QApplication>
#include <QBuffer>
#include <QSaveFile>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QRegion>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "app/about_dialog.h"
#include "app/app_texts.h"
#include "app/change_password_dialog.h"
#include "app/colour_picker.h"
#include "app/exe_builder_window.h"
#include "app/password_prompt.h"
#include "app/play_list_editor.h"
#include "app/settings_dialog.h"
#include "app/book_canvas.h"
#include "app/cover_label.h"
#include "bookfile/book_session_exe.h"
#include "drawing/qt/qt_backend.h"
#include "editors/titles/overlay_editor.h"
#include "engine/viewer_rules.h"

namespace qw {

using engine::dragFlipSpeed;
using engine::isCoverTurn;
using engine::isRightOfCentre;
using engine::keptTurnSpeed;
using engine::menuRulesFor;
using engine::MenuRules;
using engine::spreadForTypedPage;

namespace {

// The window's place and size before a book sets its own size in showLoadedBook.
constexpr int kFormLeft = 50;
constexpr int kFormTop = 50;
constexpr int kFormWidth = 818;
constexpr int kFormHeight = 600;
// The drag strip is 188 × 52 at the top, its left edge 92 px left of the canvas centre: at 818
// wide the canvas is 820, so it spans x 318 to 506.
constexpr int kDragStripWidth = 188;
constexpr int kDragStripHeight = 52;
constexpr int kDragStripHalf = 92;
// The cursor is sampled 20 times a second while a drag is active.
constexpr int kDragTimerMs = 50;
// 时钟1 is asked for 1 ms, which Windows' window timers stretch to one system tick (at least
// 10 ms, 15.6 ms by default). The curl speeds (pixels per tick) and the 20-pixel drag
// steps assume that rate: at a true 1 ms a turn is over in 8 ms, before 时钟2 could steer it.
constexpr int kEngineTickMs = 16;
// Used in turnPage for curl turns while the text editor window exists.
constexpr int kEditorFlipSpeed = 888;  // while the text editor window exists
// While a page moves the mask is rebuilt at most every 40 ms; at rest it is rebuilt at once.
constexpr qint64 kMaskRefreshMs = 40;
// Under per-pixel alpha the compositor's presence is checked once a second.
constexpr int kCompositorWatchMs = 1000;
constexpr int kHintWidth = 168;
constexpr int kHintHeight = 48;
// The opening hint stays 88 ms after a successful open, the saved hint 218 ms.
constexpr int kHintShownAfterMs = 88;
constexpr int kHintSavedMs = 218;

// QString::toStdString yields UTF-8, the form the session's paths and texts take.
std::string toUtf8(const QString& s) { return s.toStdString(); }
QString fromUtf8(const std::string& s) { return QString::fromStdString(s); }

QString programName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// Events that paint and tick run while a long operation works; clicks and keys wait for it.
void keepPainting()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// *ok is false when the file cannot be opened or a read error occurs; callers use the bytes only
// when it is true.
QByteArray readWholeFile(const QString& path, bool* ok)
{
    QFile f(path);
    *ok = f.open(QIODevice::ReadOnly);
    if (!*ok)
        return {};
    QByteArray bytes = f.readAll();
    *ok = f.error() == QFileDevice::NoError;
    return bytes;
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a short write
// leaves any existing file untouched.
bool writeWholeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

common::ByteSpan spanOf(const QByteArray& a)
{
    return {reinterpret_cast<const std::byte*>(a.constData()), static_cast<std::size_t>(a.size())};
}

}  // namespace

// The standard dialogs, all parented to the given widget, for the window's default hooks.
Dialogs Dialogs::standard(QWidget* parent)
{
    Dialogs d;
    d.savePath = [parent](const QString& title, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, title, QString(), filter);
    };
    d.openPath = [parent](const QString& title, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, title, QString(), filter);
    };
    d.openPaths = [parent](const QString& title, const QString& filter) {
        return QFileDialog::getOpenFileNames(parent, title, QString(), filter);
    };
    d.message = [parent](const QString& text, const QString& title) {
        // An empty title falls back to the default message title.
        QMessageBox::information(parent, title.isEmpty() ? QString::fromUtf8(texts::kDefaultMessageTitle) : title,
                                 text);
    };
    d.askOkCancel = [parent](const QString& title, const QString& text) {
        return QMessageBox::question(parent, title, text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    };
    d.askYesNo = [parent](const QString& text) {
        return QMessageBox::question(parent, QString::fromUtf8(texts::kDefaultMessageTitle), text,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    d.askYesNoCancel = [parent](const QString& text) {
        // Returns the QMessageBox::StandardButton value as an int, so the caller compares it with
        // Yes, No or Cancel.
        return static_cast<int>(QMessageBox::question(parent, QString::fromUtf8(texts::kDefaultMessageTitle),
                                                      text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel));
    };
    // One dialog for the whole run keeps its last choice between uses; it starts at 宋体.
    d.chooseFont = [parent](const QFont& current) -> std::optional<QFont> {
        // The first call opens at the caller's current font; later calls open at the last font
        // chosen. A cancel leaves that choice unchanged.
        static QFont last(QStringLiteral("宋体"));
        static bool used = false;
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, used ? last : current, parent);
        if (!ok)
            return std::nullopt;
        last = chosen;
        used = true;
        return chosen;
    };
    d.pickColour = [parent](std::int32_t colour, QPoint at) { return PickColour(parent, colour, at); };
    return d;
}

MainWindow::MainWindow(SeeThroughMode seeThrough, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint), m_seeThrough(seeThrough), m_dialogs(Dialogs::standard(this))
{
    auto backend = drawing::qt::createQtBackend();
    // A QApplication exists (documented requirement), so the backend can be made.
    m_backend = std::move(*backend);
    m_engine = std::make_unique<engine::BookEngine>(*m_backend);
    m_engine->setSpreadReachedHandler([this](int s) { onSpreadReached(s); });
    // Only the corner's x is kept; canvasPressed and onDragTick compute drag speeds from it.
    m_engine->setCornerHandler([this](double x, double) { m_cornerX = static_cast<int>(x); });
    // The dissolves draw their pattern from it: a new one every run.
    m_engine->seedRandom(static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    // Both the session and the engine work on the same backend, and the session drives this
    // engine.
    m_session = std::make_unique<bookfile::BookSession>(*m_backend, *m_engine);

    setWindowTitle(texts::kProgramTitle);
    setGeometry(kFormLeft, kFormTop, kFormWidth, kFormHeight);
    QPalette pal = palette();
    // The window colour is the colour key, so the auto-filled background shows the key wherever
    // the canvas leaves it.
    pal.setColor(QPalette::Window, QColor(kColourKeyRgb));
    setPalette(pal);
    const bool keyTransparent = m_seeThrough == SeeThroughMode::PerPixelAlpha;
    // Before the native window exists: only then does it get a visual with alpha.
    setAttribute(Qt::WA_TranslucentBackground, keyTransparent);
    // Under per-pixel alpha nothing fills the background, so unpainted parts stay fully
    // transparent; otherwise the key is filled and later cut by the mask.
    setAutoFillBackground(!keyTransparent);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);  // a book file or a reader executable

    m_canvas = new BookCanvas(*m_engine, this);
    m_canvas->setKeyTransparent(keyTransparent);
    m_cover = new CoverLabel(this);
    m_cover->setKeyTransparent(keyTransparent);
    // The cover half is shown only by onSpreadReached, at the first or last spread.
    m_cover->hide();
    m_hint = new QLabel(QString::fromUtf8(texts::kHintOpeningNovel), this);
    m_hint->setObjectName(QStringLiteral("图片框_提示"));
    m_hint->setAlignment(Qt::AlignCenter);
    // The hint panel is a boxed label centred by layoutControls; it is hidden until an operation
    // shows it.
    m_hint->setFrameShape(QFrame::Box);
    m_hint->setAutoFillBackground(true);
    m_hint->resize(kHintWidth, kHintHeight);
    m_hint->hide();
    m_dragStrip = new QWidget(this);
    m_dragStrip->setObjectName(QStringLiteral("透明标签_随意拖动"));
    // The strip's mouse events are handled in eventFilter to move or minimise the window.
    m_dragStrip->installEventFilter(this);
    // Tracking keeps m_dragLast at the pointer even with no button held, so the first move of a
    // drag starts from where it was pressed instead of jumping.
    m_dragStrip->setMouseTracking(true);
    // Raised above the canvas, so clicks on the strip reach the filter and never turn a page.
    m_dragStrip->raise();

    connect(m_canvas, &BookCanvas::leftPressed, this, &MainWindow::canvasPressed);
    connect(m_canvas, &BookCanvas::released, this, &MainWindow::canvasReleased);

    m_engineTimer.setInterval(kEngineTickMs);
    connect(&m_engineTimer, &QTimer::timeout, this, &MainWindow::onEngineTick);
    m_dragTimer.setInterval(kDragTimerMs);
    connect(&m_dragTimer, &QTimer::timeout, this, &MainWindow::onDragTick);
    // Per-pixel alpha starts by assuming a compositor is running; the watch corrects that within a
    // second if none is.
    m_keyCut = keyCutFor(m_seeThrough, m_seeThrough == SeeThroughMode::PerPixelAlpha);
    if (m_seeThrough == SeeThroughMode::PerPixelAlpha) {
        connect(&m_compositorWatch, &QTimer::timeout, this, &MainWindow::onCompositorWatch);
        m_compositorWatch.start(kCompositorWatchMs);
    }
    // The hint's Show and Hide events rebuild the mask, so the panel is never cut out by it.
    m_hint->installEventFilter(this);
    // A direct connection: the prompt opens before emit returns, wherever the request comes from.
    connect(this, &MainWindow::passwordRequested, this, &MainWindow::showPasswordPrompt);

    buildMenu();
    // The music service sets its own timer: an interval of 0 stops it, any other value restarts it
    // at that interval.
    m_music.setTimerHandler([this](int ms) { ms == 0 ? m_musicTimer.stop() : m_musicTimer.start(ms); });
    m_music.setMenuHandler([this](services::MusicMenu menu) {
        // The action is found by its object name, which buildMenu sets to its original text, so
        // renaming the text does not lose it.
        if (QAction* a = action(texts::kMenuMusic))
            a->setText(QString::fromUtf8(services::musicMenuCaption(menu)));
    });
    connect(&m_musicTimer, &QTimer::timeout, this, [this] { m_music.tick(); });
}

MainWindow::~MainWindow()
{
    // Stopped before members go, so no tick reaches a destroyed engine or canvas.
    m_engineTimer.stop();
    m_dragTimer.stop();
}

// --- book operations ---------------------------------------------------------------------------

QString MainWindow::failureText(const Status& status) const
{
    return QString::fromUtf8(texts::kCommandFailed) + fromUtf8(status.toString());
}

void MainWindow::showHint(const QString& text)
{
    m_hint->setText(text);
    m_hint->show();
    // repaint rather than update, so the panel is drawn before the operation that follows takes
    // the thread.
    m_hint->repaint();  // the operation that follows keeps the event loop busy
}

void MainWindow::hideHint()
{
    m_hint->hide();
}

void MainWindow::updateBookMenus()
{
    // While an imported novel waits to be saved, the page, watermark, text-editor and title menus
    // are disabled and save-as changes its text.
    const bool pending = novelPending();
    m_saveAsAction->setText(QString::fromUtf8(pending ? texts::kMenuSaveAsPending : texts::kMenuSaveAs));
    for (const char* item : {texts::kMenuPages, texts::kMenuWatermark, texts::kMenuTextEditor, texts::kMenuTitles})
        if (QAction* a = action(item))
            a->setEnabled(!pending);
}

void MainWindow::showLoadedBook()
{
    const bookfile::BookSettings& s = settings();
    // The window takes the book's stored size; layoutControls runs at once, since a hidden window
    // would not get the resize event yet.
    resize(s.windowWidth, s.windowHeight);
    layoutControls();  // a hidden window gets its resize event only when shown
    updateBookMenus();
    // Emitted before the damage report, so a settings dialog for another book is rejected first.
    emit bookLoaded();
    reportDamagedPictures();
}

void MainWindow::reportDamagedPictures()
{
    QString pages;
    // Each damaged page is reported once per loaded book: with {3, 7} damaged and 3 already
    // reported, the message lists only "7 ".
    for (int page : m_session->damagedPages()) {
        if (std::find(m_reportedDamaged.begin(), m_reportedDamaged.end(), page) != m_reportedDamaged.end())
            continue;
        m_reportedDamaged.push_back(page);
        pages += QString::number(page) + QLatin1Char(' ');
    }
    if (!pages.isEmpty())
        m_dialogs.message(QString::fromUtf8(texts::kDamagedPictures) + pages, programName());
}

bool MainWindow::startUp(const QString& argument, const QString& programDir)
{
    // A reader executable opens over the default book, which stays when it is no reader.
    const bool program = !argument.isEmpty() && bookfile::looksLikeProgram(toUtf8(argument));
    bool fallback = false;
    // A reader-executable argument starts the session on the default book; fallback says the
    // default book was used in place of the one named.
    if (!m_session->startUp(program ? std::string() : toUtf8(argument), toUtf8(programDir), &fallback).ok()) {
        m_dialogs.message(texts::kStartUpFailed, programName());
        // main then ends with exit code 0 without showing the window.
        return false;
    }
    setCaption(fallback ? QString(texts::kUnsavedCaption) + texts::kProgramTitle
                        : currentBookPath() + texts::kCaptionSeparator + texts::kProgramTitle);
    m_reportedDamaged.clear();
    showLoadedBook();
    startEngineTimer();
    // The reader executable is unpacked over the default book only after startUp has a book loaded
    // and the engine running.
    if (program)
        openBookFile(argument);
    return true;
}

void MainWindow::newBook()
{
    const QString chosen = m_dialogs.savePath(texts::kNewDialogTitle, texts::kNewDialogFilter);
    if (chosen.isEmpty())
        return;
    // The music is reset before the session tries to create the book, so it is reset even when
    // creation fails.
    m_music.reset();
    std::string created;
    if (!m_session->createNew(toUtf8(chosen), &created).ok()) {
        // The book that was open stays open and shown.
        m_dialogs.message(texts::kNewFailed, QString());
        return;
    }
    setCaption(fromUtf8(created));
    // The old book's state is dropped only after creation succeeds.
    dropReaderBook();
    m_reportedDamaged.clear();
    showLoadedBook();
    startEngineTimer();
}

void MainWindow::openBook()
{
    const QString path = m_dialogs.openPath(texts::kOpenDialogTitle, texts::kOpenDialogFilter);
    if (path.isEmpty())
        return;
    openBookFile(path);
}

void MainWindow::openBookFile(const QString& path)
{
    m_music.reset();
    showHint(QString::fromUtf8(texts::kHintOpening));
    const bool program = bookfile::looksLikeProgram(toUtf8(path));
    std::string unpacked;
    // An executable is unpacked into a temporary book, whose path comes back in unpacked; any
    // other file is opened directly.
    const Status opened = program ? bookfile::openReader(*m_session, toUtf8(path), &unpacked) : m_session->open(toUtf8(path));
    if (!opened.ok()) {
        hideHint();
        // The book that was open stays open and shown.
        if (program)
            m_dialogs.message(QString::fromUtf8(texts::kOpenReaderFailed) + QLatin1Char('\n') + fromUtf8(opened.toString()),
                              programName());
        else
            m_dialogs.message(texts::kOpenFailed, programName());
        return;
    }
    // The hint is hidden after 88 ms; m_hint as context cancels the call if the panel is destroyed
    // first.
    QTimer::singleShot(kHintShownAfterMs, m_hint, &QWidget::hide);
    dropReaderBook();
    if (program) {
        // Until it is saved the book lives in a temporary file: the caption and exit say so.
        m_readerBook = fromUtf8(unpacked);
        setCaption(QString::fromUtf8(texts::kUnsavedCaption) + path + texts::kCaptionSeparator + texts::kProgramTitle);
    } else {
        setCaption(path + texts::kCaptionSeparator + texts::kProgramTitle);
    }
    m_reportedDamaged.clear();
    showLoadedBook();
    startEngineTimer();
}

void MainWindow::saveAs()
{
    const QString chosen = m_dialogs.savePath(texts::kSaveDialogTitle, texts::kSaveDialogFilter);
    if (chosen.isEmpty())
        return;
    // A book without a pending novel is saved straight away and takes the caption of the target
    // the session reports.
    if (!novelPending()) {
        std::string target;
        if (!m_session->saveAs(toUtf8(chosen), &target).ok()) {
            m_dialogs.message(texts::kSaveFailed, QString());
            return;
        }
        setCaption(fromUtf8(target));
        dropReaderBook();
        return;
    }
    // Page texts are stored as GBK: say what would become '?' before it happens.
    if (const std::size_t lost = m_session->novelCharactersOutsideGbk(); lost > 0 &&
        !m_dialogs.askYesNo(QString::fromUtf8(texts::kOutsideGbkQuestion).arg(lost)))
        return;
    // m_busy makes the key and canvas handlers return at once, while keepPainting still lets the
    // event loop run.
    m_busy = true;
    showHint(QString::fromUtf8(texts::kHintSaving));
    QElapsedTimer painted;
    painted.start();
    // The progress callback yields to the event loop at most every 50 ms.
    const Status saved = m_session->saveAs(toUtf8(chosen), nullptr, [&](int) {
        if (painted.elapsed() >= 50) {
            keepPainting();
            painted.restart();
        }
    });
    m_busy = false;
    if (!saved.ok()) {
        hideHint();  // the novel stays shown and pending
        m_dialogs.message(texts::kNovelSaveFailed, QString());
        return;
    }
    // The same panel now reports the save, then hides itself after 218 ms.
    m_hint->setText(QString::fromUtf8(texts::kHintSaved));
    QTimer::singleShot(kHintSavedMs, m_hint, &QWidget::hide);
    showLoadedBook();
    startEngineTimer();
}

void MainWindow::reloadBook()
{
    // The book is shown again even after a failed reload.
    if (!m_session->reload().ok())
        m_dialogs.message(texts::kOpenFailed, programName());
    showLoadedBook();
    startEngineTimer();
}

bool MainWindow::exitProgram()
{
    // Yes starts a save-as and returns false without exiting, so the user can save first; No, or
    // nothing unsaved, exits.
    if ((m_session->unsaved() || readerBookOpen()) && m_dialogs.askYesNo(texts::kUnsavedQuestion)) {
        saveAs();
        return false;
    }
    m_engineTimer.stop();
    m_dragTimer.stop();
    // A book that cannot be compacted stays as it was.
    (void)m_session->closeAndCompact();
    // A book unpacked from an executable lives in a temporary file, removed on exit.
    if (!m_readerBook.isEmpty())
        QFile::remove(m_readerBook);
    QCoreApplication::exit(0);
    return true;
}

void MainWindow::importNovel()
{
    const QString path = m_dialogs.openPath(texts::kNovelDialogTitle, texts::kNovelDialogFilter);
    if (path.isEmpty())
        return;
    bool ok = false;
    // The whole file is read before the session sees it; an unreadable one stops here with its
    // path in the message.
    const QByteArray bytes = readWholeFile(path, &ok);
    if (!ok) {
        m_dialogs.message(QString::fromUtf8(texts::kCannotRead) + path, QString());
        return;
    }
    m_busy = true;
    showHint(QString::fromUtf8(texts::kHintImportingNovel));
    keepPainting();
    // Every progress step yields to the event loop, with no 50 ms throttle as in saveAs.
    const Status imported = m_session->importNovel(spanOf(bytes), [](int) { keepPainting(); });
    m_busy = false;
    hideHint();
    if (!imported.ok())
        m_dialogs.message(failureText(imported), QString());
    // The imported novel is pending, so the book menus are updated to match.
    updateBookMenus();
    startEngineTimer();
}

QByteArray MainWindow::coverBytes() const
{
    // Page 2's picture serves as the cover image for every dialog this window opens.
    const common::Bytes cover = m_engine->pagePicture(2);
    return QByteArray(reinterpret_cast<const char*>(cover.data()), static_cast<qsizetype>(cover.size()));
}

void MainWindow::showPasswordPrompt()
{
    // Only one prompt at a time: a second request raises the existing one. The pointer is cleared
    // when the prompt is deleted on close.
    if (m_prompt) {
        m_prompt->raise();
        m_prompt->activateWindow();
        return;
    }
    m_prompt = new PasswordPrompt(
        coverBytes(), [this](const QString& password) { return m_session->tryEditPassword(toUtf8(password)); },
        m_passwordFailures, this);
    m_prompt->setAttribute(Qt::WA_DeleteOnClose);
    m_prompt->setWindowModality(Qt::ApplicationModal);
    m_prompt->show();
}

PasswordPrompt* MainWindow::passwordPrompt() const
{
    return m_prompt.data();
}

AboutDialog* MainWindow::aboutDialog() const
{
    return m_about.data();
}

void MainWindow::showAbout()
{
    // A single about dialog; asking again only raises it.
    if (m_about) {
        m_about->raise();
        return;
    }
    m_about = new AboutDialog(coverBytes(), this);
    m_about->setAttribute(Qt::WA_DeleteOnClose);
    m_about->setWindowModality(Qt::ApplicationModal);
    m_about->show();
}

SettingsDialog* MainWindow::settingsDialog() const
{
    return m_settingsDialog.data();
}

void MainWindow::showSettings()
{
    // A single settings dialog, raised and activated if it is already open.
    if (m_settingsDialog) {
        m_settingsDialog->raise();
        m_settingsDialog->activateWindow();
        return;
    }
    SettingsDialogHooks hooks;
    hooks.message = [this](const QString& text) { m_dialogs.message(text, QString()); };
    hooks.openPath = m_dialogs.openPath;
    hooks.repaintBook = [this] { m_canvas->update(); };
    hooks.changePassword = [this] {
        // Parented to the settings dialog, so it closes together with it.
        auto* w = new ChangePasswordDialog(
            coverBytes(), *m_session, [this](const QString& t) { m_dialogs.message(t, QString()); },
            m_settingsDialog);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
    };
    hooks.editPlayList = [this] {
        // The play-list editor gets the book's current music list and writes the edited GBK bytes
        // back through the session.
        PlayListEditor::open(coverBytes(), settings().musicList,
                             [this](common::ByteSpan gbk) { return m_session->setMusicList(gbk); },
                             m_settingsDialog);
    };
    m_settingsDialog = new SettingsDialog(*m_session, *m_backend, coverBytes(), std::move(hooks), this);
    m_settingsDialog->setAttribute(Qt::WA_DeleteOnClose);
    // The session reloaded the book when it wrote the settings: the window follows its size.
    connect(m_settingsDialog, &QDialog::accepted, this, [this] {
        showLoadedBook();
        startEngineTimer();
    });
    // Another book opened under it must not receive these settings.
    connect(this, &MainWindow::bookLoaded, m_settingsDialog, [this, path = m_session->path()] {
        if (m_settingsDialog && m_session->path() != path)
            m_settingsDialog->reject();
    });
    m_settingsDialog->show();
}

// --- page commands -----------------------------------------------------------------------------

bool MainWindow::requireUnlocked()
{
    // A locked book asks for the password and the command is abandoned; the user runs it again
    // after unlocking.
    if (editUnlocked())
        return true;
    emit passwordRequested();
    return false;
}

void MainWindow::finishPageCommand(const Status& status)
{
    // PermissionDenied opens the password prompt instead of a failure message; either way the book
    // is shown again and the engine restarted.
    if (status.code() == StatusCode::PermissionDenied)
        emit passwordRequested();
    else if (!status.ok())
        m_dialogs.message(failureText(status), QString());
    showLoadedBook();
    startEngineTimer();
}

void MainWindow::addPage()
{
    if (!requireUnlocked())
        return;
    finishPageCommand(m_session->addPage());
}

bool MainWindow::confirmDeletion(int page, const char* question)
{
    // The cover, the back cover and appended pages are refused before the password is asked; only
    // then come the password and the confirmation.
    switch (m_session->pageGuard(page)) {
    case bookfile::PageGuard::CoverOrBackCover: m_dialogs.message(texts::kCoverNotDeletable, QString()); return false;
    case bookfile::PageGuard::AppendedPage: m_dialogs.message(texts::kAppendedPage, QString()); return false;
    case bookfile::PageGuard::Ok: break;
    }
    return requireUnlocked() && m_dialogs.askOkCancel(texts::kConfirmDeleteTitle, question);
}

void MainWindow::deletePage()
{
    // m_targetRight was set by prepareMenu from the side of the right click, so the menu acts on
    // the page that was clicked.
    const int page = m_session->targetPage(m_targetRight);
    if (confirmDeletion(page, texts::kConfirmDeletePage))
        finishPageCommand(m_session->deletePage(page));
}

void MainWindow::deletePicture()
{
    const int page = m_session->targetPage(m_targetRight);
    if (confirmDeletion(page, texts::kConfirmDeletePicture))
        finishPageCommand(m_session->deletePicture(page));
}

void MainWindow::replacePicture(bool halves)
{
    if (!requireUnlocked())
        return;
    const int page = m_session->targetPage(m_targetRight);
    const QString path = m_dialogs.openPath(texts::kReplaceDialogTitle, texts::kReplaceDialogFilter);
    if (path.isEmpty())
        return;
    bool ok = false;
    const QByteArray bytes = readWholeFile(path, &ok);
    if (!ok) {
        m_dialogs.message(QString::fromUtf8(texts::kCannotRead) + path, QString());
        return;
    }
    // The cover question is asked only for a page with a cover kind; for any other page the dialog
    // is skipped.
    const bool coverEffect = m_session->coverKindOf(page) != bookfile::CoverKind::None &&
                             m_dialogs.askYesNo(texts::kCoverEffectQuestion);
    const Status replaced = m_session->replacePicture(page, spanOf(bytes), halves, coverEffect);
    // A file that is no picture gets its own message, and only the engine restarts; the book is
    // not reloaded.
    if (replaced.code() == StatusCode::Corruption || replaced.code() == StatusCode::InvalidArgument) {
        // Not a picture (or too large to be one): the page stays as it was.
        m_dialogs.message(QString::fromUtf8(texts::kNotAPicture) + path, QString());
        startEngineTimer();
        return;
    }
    finishPageCommand(replaced);
}

void MainWindow::importPictures(bool halves)
{
    if (!requireUnlocked())
        return;
    const QStringList paths = m_dialogs.openPaths(texts::kImportDialogTitle, texts::kImportDialogFilter);
    if (paths.isEmpty())
        return;
    std::vector<std::string> files;
    for (const QString& p : paths)
        files.push_back(toUtf8(p));
    m_busy = true;
    showHint(QString::fromUtf8(texts::kHintImporting));
    keepPainting();
    // The hint shows the running count of pictures done, with a paint turn after each.
    auto report = m_session->importPictures(files, halves, [this](int done) {
        m_hint->setText(QString::fromUtf8(texts::kHintImportProgress) + QString::number(done));
        keepPainting();
    });
    m_busy = false;
    hideHint();
    // Skipped files are listed even when others were imported; the import's own status then goes
    // through finishPageCommand.
    if (report.ok() && !report->skipped.empty()) {
        QString text = QString::fromUtf8(texts::kPicturesSkipped);
        for (const std::string& s : report->skipped)
            text += QLatin1Char('\n') + fromUtf8(s);
        m_dialogs.message(text, QString());
    }
    finishPageCommand(report.ok() ? Status() : report.status());
}

void MainWindow::exportPagePicture()
{
    const int page = m_session->targetPage(m_targetRight);
    QString path = m_dialogs.savePath(texts::kExportDialogTitle, texts::kExportJpegFilter);
    if (path.isEmpty())
        return;
    // Only a name with no suffix gets ".jpg": "cover" becomes "cover.jpg", while "cover.png" is
    // written as it is.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".jpg");  // the dialog's default extension
    // The page's stored picture bytes are written unchanged.
    const common::Bytes picture = m_session->pagePicture(page);
    const QByteArray bytes(reinterpret_cast<const char*>(picture.data()), static_cast<qsizetype>(picture.size()));
    if (!writeWholeFile(path, bytes)) {
        m_dialogs.message(QString::fromUtf8(texts::kCannotWrite) + path, QString());
        return;
    }
    m_dialogs.message(QString::fromUtf8(texts::kPictureSaved) + path, QString());
}

void MainWindow::exportWindowPicture()
{
    // Taken before the dialog covers the window.
    QByteArray bmp;
    {
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        // The window is grabbed as it stands and stored in memory as a 32-bit BMP; the save dialog
        // would otherwise cover it.
        grab().toImage().convertToFormat(QImage::Format_RGB32).save(&buffer, "BMP");
    }
    const QString chosen = m_dialogs.savePath(texts::kExportDialogTitle, texts::kExportBmpFilter);
    if (chosen.isEmpty())
        return;
    QString path = chosen;
    // ".bmp" is looked for from the second character on, in any case: "shot.BMP" is kept, "shot"
    // becomes "shot.bmp".
    if (path.indexOf(QStringLiteral(".bmp"), 1, Qt::CaseInsensitive) < 0)
        path += QStringLiteral(".bmp");
    if (!writeWholeFile(path, bmp)) {
        m_dialogs.message(QString::fromUtf8(texts::kCannotWrite) + path, QString());
        return;
    }
    m_dialogs.message(QString::fromUtf8(texts::kPictureSaved) + chosen, QString());
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closed by the window system: at once, without the question or the compaction.
    m_engineTimer.stop();
    m_dragTimer.stop();
    event->accept();
}

// --- engine timer, spreads, mask ---------------------------------------------------------------

void MainWindow::startEngineTimer()
{
    // start(ms) also resets any longer pause interval onEngineTick left from the previous turn.
    m_engineTimer.start(kEngineTickMs);
}

void MainWindow::onEngineTick()
{
    // A step result of 1 is taken as the turn having come to rest; any other value means it is
    // still moving.
    const int r = m_engine->step();
    if (r == 1 && m_overlayEditor)
        m_overlayEditor->restingBookDrawn();  // the title box's preview goes back over the book
    m_canvas->update();
    // While the pointer drags, the timer keeps ticking even at rest, so the engine can follow the
    // next move.
    if (r != 1 || m_dragActive) {
        const int pauseMs = m_engine->pauseAfterStep();
        // The engine may ask for a pause after a step; otherwise the normal 16 ms tick applies.
        m_engineTimer.setInterval(pauseMs > 0 ? pauseMs : kEngineTickMs);
        // A page turning over a see-through half must show there: the mask follows the frames,
        // though not every millisecond.
        if (!m_maskClock.isValid() || m_maskClock.elapsed() >= kMaskRefreshMs) {
            updateMask();
            m_maskClock.start();
        }
        return;
    }
    m_engineTimer.stop();
    // At rest the timer stops, and the reached spread drives the music, the mask and the report of
    // damaged pictures.
    m_lastReachedSpread = m_engine->targetSpreadNumber();
    m_music.spreadReached(m_lastReachedSpread, common::asText(settings().musicList));
    updateMask();
    reportDamagedPictures();
}

void MainWindow::finishTurn()
{
    // A cancelled drag or a stalled curl would never end; the bound keeps tests finite.
    for (int i = 0; i < 1000000 && m_engineTimer.isActive(); ++i)
        onEngineTick();
}

void MainWindow::onSpreadReached(int spread)
{
    const int n = m_engine->pageCount();
    // Spread 1 shows the cover half on the left; the last spread, where 2 × spread equals the page
    // count (spread 5 of 10 pages), shows it on the right.
    if (spread == 1) {
        m_cover->move(0, 0);
        m_cover->show();
    } else if (2 * spread == n) {
        m_cover->move(width() / 2, 0);
        m_cover->show();
    }
}

void MainWindow::hideCover()
{
    m_cover->hide();
}

void MainWindow::updateMask()
{
    const drawing::Surface* canvas = m_engine->canvas();
    // Nothing is cut before the engine has a canvas, nor when the current cut is None.
    if (!canvas || m_keyCut == KeyCut::None)
        return;
    // The region is built from the engine canvas's opaque pixels and shifted by the canvas's −1,
    // −1 offset into window coordinates.
    QRegion visible = opaqueRegion(drawing::qt::toQImage(*canvas)).translated(m_canvas->pos());
    if (!m_hint->isHidden())  // already so when its Show or Hide event arrives
        visible += m_hint->geometry();  // the hint panel shows whole, whatever lies under it
    if (m_keyCut == KeyCut::WindowMask) {
        // With no compositor the window mask itself hides the key pixels.
        setMask(visible);
        return;
    }
    // Back under a compositor, a mask left from a compositor-less spell is removed, and only the
    // input region keeps clicks from landing on see-through parts.
    if (!mask().isEmpty())
        clearMask();  // the compositor is back: the alpha hides the key pixels, smoothly
    (void)setInputRegion(*this, visible);
}

void MainWindow::onCompositorWatch()
{
    // The cut is recomputed from the mode and whether a compositor is running now; only a change
    // rebuilds the mask.
    const KeyCut cut = keyCutFor(m_seeThrough, compositorRunning());
    if (cut == m_keyCut)
        return;
    m_keyCut = cut;
    updateMask();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void MainWindow::layoutControls()
{
    const int w = width();
    const int h = height();
    // The canvas overhangs each edge by one pixel: at 818 × 600 it is placed at (−1, −1) and is
    // 820 × 602.
    m_canvas->setGeometry(-1, -1, w + 2, h + 2);
    m_dragStrip->setGeometry(m_canvas->width() / 2 - kDragStripHalf, 0, kDragStripWidth, kDragStripHeight);
    // The cover keeps its side: at x 0 it stays on the left half, anywhere else it takes the right
    // half.
    m_cover->setGeometry(m_cover->x() == 0 ? 0 : w / 2, 0, w / 2, h);
    // The hint is centred in the window, whatever its size.
    m_hint->move((w - m_hint->width()) / 2, (h - m_hint->height()) / 2);
}

// --- viewer input ------------------------------------------------------------------------------

void MainWindow::turnPage(bool forward)
{
    if (!turnAllowed()) {
        emit passwordRequested();
        return;
    }
    // The target is the spread being turned to, not the one shown, so a key pressed mid-turn goes
    // one further than the turn in progress.
    const int t = m_engine->targetSpreadNumber();
    const int n = m_engine->pageCount();
    const int a = t + (forward ? 1 : -1);
    m_engine->setFlipSpeed(keptTurnSpeed(m_engine->flipSpeed(), settings().flipSpeed));
    // Turns onto or off a cover jump straight to the spread; the other flip modes play their
    // transition; curl goes to the spread at the kept or editor speed.
    if (isCoverTurn(t, n, forward)) {
        m_engine->goToSpread(a);
    } else if (m_flipMode != engine::FlipMode::Curl) {
        m_engine->turn(m_flipMode, a, forward);
    } else {
        // The text editor turns the book page by page as it steps: at once, not as a show.
        m_engine->setFlipSpeed(textEditor() ? kEditorFlipSpeed : keptTurnSpeed(0, settings().flipSpeed));
        m_engine->goToSpread(a);
    }
    startEngineTimer();
    hideCover();
}

void MainWindow::goToTypedPage()
{
    if (m_typedDigits.isEmpty())
        return;
    if (!editUnlocked()) {
        emit passwordRequested();
        return;
    }
    hideCover();
    // The digits are read as a double, which holds the 12-digit limit exactly; spreadForTypedPage
    // maps the page, with the book's number offset, to a spread.
    const double page = m_typedDigits.toDouble();
    m_engine->setFlipSpeed(keptTurnSpeed(m_engine->flipSpeed(), settings().flipSpeed));
    m_engine->goToSpread(spreadForTypedPage(page, settings().numberOffset, m_engine->pageCount()));
    startEngineTimer();
    // The digits are cleared only after a jump; a locked book keeps them for the next Enter.
    m_typedDigits.clear();
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    if (m_busy)
        return;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        turnPage(false);
        return;
    case Qt::Key_Right:
    case Qt::Key_Down:
        turnPage(true);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        goToTypedPage();
        return;
    case Qt::Key_Escape:
        // Escape minimises the window instead of closing it.
        showMinimized();
        return;
    default:
        break;
    }
    if (event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9) {
        // Digits beyond any page count only ever mean "past the end".
        if (m_typedDigits.size() < 12)
            m_typedDigits.append(QChar('0' + (event->key() - Qt::Key_0)));
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::canvasPressed(double x)
{
    if (m_busy)
        return;
    // A press just after the menu closed, and any press in a non-curl mode, starts no drag;
    // non-curl modes turn on release instead.
    if (m_menuJustOpened || m_flipMode != engine::FlipMode::Curl)
        return;
    if (!turnAllowed()) {
        emit passwordRequested();
        return;
    }
    // A new turn starts only when the book is at rest; a press during a running turn just takes
    // over the drag.
    if (!m_engineTimer.isActive() && !m_dragActive) {
        const int t = m_engine->targetSpreadNumber();
        // The side of the press picks the direction: left of centre turns back.
        m_dragBackward = !isRightOfCentre(x, m_canvas->width());
        // The new page starts from its own corner at the pointer's speed, not at the speed the
        // last turn left behind (a stale negative one cancelled the turn at its first step).
        m_cornerX = m_dragBackward ? 0 : m_canvas->width();
        m_engine->setFlipSpeed(dragFlipSpeed(m_cornerX, x, m_dragBackward, settings().dragSpeed));
        m_engine->goToSpread(m_dragBackward ? t - 1 : t + 1);
        startEngineTimer();
    }
    m_dragActive = true;
    m_dragTimer.start(kDragTimerMs);
    hideCover();
}

void MainWindow::canvasReleased(double x, Qt::MouseButton button, QPoint globalPos)
{
    if (m_busy)
        return;
    // A right release opens the menu at the pointer after prepareMenu records which side was
    // clicked.
    if (button == Qt::RightButton) {
        prepareMenu(x);
        m_menu->popup(globalPos);
        return;
    }
    if (button != Qt::LeftButton)
        return;
    m_dragActive = false;
    // Non-curl modes turn on a left release by the side clicked, except for the click that closed
    // the menu.
    if (m_flipMode != engine::FlipMode::Curl && !m_menuJustOpened)
        turnPage(isRightOfCentre(x, m_canvas->width()));
    m_menuJustOpened = false;
}

void MainWindow::onDragTick()
{
    // The pointer's x in canvas coordinates, read from the cursor since the canvas need not be
    // receiving mouse events.
    const double c = m_canvas->mapFromGlobal(QCursor::pos()).x();
    const int canvasWidth = m_canvas->width();
    // A pointer outside the open range 0 < x < canvas width stops the engine and ends the drag at
    // once.
    if (!(c - canvasWidth < -1e-7 && c > 1e-7)) {
        m_dragActive = false;
        m_engine->stop();
        m_dragTimer.stop();
        return;
    }
    if (m_dragActive) {
        // While held, the curl's speed follows the distance between the page corner and the
        // pointer.
        m_engine->setFlipSpeed(dragFlipSpeed(m_cornerX, c, m_dragBackward, settings().dragSpeed));
        return;
    }
    // After release the timer stops on its next tick; the engine finishes the turn on its own.
    m_dragTimer.stop();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The filter lets Show and Hide through after rebuilding the mask.
    if (watched == m_hint && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        updateMask();
        return false;
    }
    if (watched != m_dragStrip)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            m_stripDragActive = true;
        // Strip presses are consumed, so they never reach the canvas below.
        return true;
    case QEvent::MouseButtonRelease: {
        const auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton)
            m_stripDragActive = false;
        else if (e->button() == Qt::RightButton)
            showMinimized();
        return true;
    }
    case QEvent::MouseMove: {
        const QPoint p = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if (m_stripDragActive)
            move(pos() + (p - m_dragLast));
        m_dragLast = p;
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

// --- menu --------------------------------------------------------------------------------------

void MainWindow::buildMenu()
{
    m_menu = new QMenu(this);
    connect(m_menu, &QMenu::aboutToHide, this, &MainWindow::onMenuClosed);
    // Each action's object name is its text, which action() uses to find it later.
    auto add = [this](QMenu* menu, const char* text, bool available) {
        QAction* a = menu->addAction(QString::fromUtf8(text));
        a->setObjectName(QString::fromUtf8(text));
        a->setEnabled(available);
        return a;
    };
    auto addMenu = [this](QMenu* parent, const char* text, bool available) {
        QMenu* sub = parent->addMenu(QString::fromUtf8(text));
        sub->menuAction()->setObjectName(QString::fromUtf8(text));
        sub->menuAction()->setEnabled(available);
        return sub;
    };
    connect(add(m_menu, texts::kMenuOpen, true), &QAction::triggered, this, &MainWindow::openBook);
    connect(add(m_menu, texts::kMenuOpenNovel, true), &QAction::triggered, this, &MainWindow::importNovel);
    connect(add(m_menu, texts::kMenuNew, true), &QAction::triggered, this, &MainWindow::newBook);
    m_saveAsAction = add(m_menu, texts::kMenuSaveAs, true);
    connect(m_saveAsAction, &QAction::triggered, this, &MainWindow::saveAs);
    m_menu->addSeparator();
    connect(add(m_menu, texts::kMenuPrevious, true), &QAction::triggered, this, [this] { turnPage(false); });
    connect(add(m_menu, texts::kMenuNext, true), &QAction::triggered, this, [this] { turnPage(true); });
    m_menu->addSeparator();
    connect(add(m_menu, texts::kMenuRefresh, true), &QAction::triggered, this, &MainWindow::reloadBook);
    m_menu->addSeparator();
    connect(add(m_menu, texts::kMenuTextEditor, true), &QAction::triggered, this, &MainWindow::openTextEditor);
    connect(add(m_menu, texts::kMenuWatermark, true), &QAction::triggered, this, &MainWindow::openImageEditor);
    QMenu* titles = addMenu(m_menu, texts::kMenuTitles, true);
    // One slot per entry of the title item list: separator entries, starting with '-', use the
    // empty slots, so both lists must keep the same length and order.
    const std::function<void()> titleCommands[] = {[this] { beginTitle(); },        [this] { deleteTitle(); }, {},
                                                   [this] { beginIllustration(); }, [this] { deleteIllustration(); },
                                                   {}, [this] { mergeOverlays(); }};
    int itemIndex = 0;
    for (const char* item : texts::kTitleMenuItems) {
        const std::function<void()> command = titleCommands[itemIndex++];
        if (item[0] == '-')
            titles->addSeparator();
        else
            connect(add(titles, item, true), &QAction::triggered, this, command);
    }
    QMenu* pages = addMenu(m_menu, texts::kMenuPages, true);
    connect(add(pages, texts::kMenuAddPage, true), &QAction::triggered, this, &MainWindow::addPage);
    connect(add(pages, texts::kMenuDeletePage, true), &QAction::triggered, this, &MainWindow::deletePage);
    pages->addSeparator();
    connect(add(pages, texts::kMenuReplacePicture, true), &QAction::triggered, this,
            [this] { replacePicture(false); });
    connect(add(pages, texts::kMenuReplaceHalves, true), &QAction::triggered, this,
            [this] { replacePicture(true); });
    connect(add(pages, texts::kMenuDeletePicture, true), &QAction::triggered, this, &MainWindow::deletePicture);
    connect(add(pages, texts::kMenuImportPictures, true), &QAction::triggered, this,
            [this] { importPictures(false); });
    connect(add(pages, texts::kMenuImportHalves, true), &QAction::triggered, this,
            [this] { importPictures(true); });
    QMenu* exports = addMenu(pages, texts::kExportMenu, true);
    connect(add(exports, texts::kMenuExportWindow, true), &QAction::triggered, this,
            &MainWindow::exportWindowPicture);
    connect(add(exports, texts::kMenuExportPage, true), &QAction::triggered, this,
            &MainWindow::exportPagePicture);
    m_menu->addSeparator();
    connect(add(m_menu, texts::kMenuBuildExe, true), &QAction::triggered, this, &MainWindow::showExeBuilder);
    m_menu->addSeparator();

    QMenu* modes = addMenu(m_menu, texts::kMenuFlipMode, true);
    m_flipModes = new QActionGroup(this);
    // Modes form an exclusive group; each action stores its mode as an int for setFlipMode to
    // compare.
    auto addMode = [&](const QString& text, engine::FlipMode mode) {
        QAction* a = modes->addAction(text);
        a->setObjectName(text);
        a->setCheckable(true);
        a->setData(static_cast<int>(mode));
        // Curl is checked at start, matching the window's initial flip mode.
        a->setChecked(mode == engine::FlipMode::Curl);
        m_flipModes->addAction(a);
        connect(a, &QAction::triggered, this, [this, mode] { setFlipMode(mode); });
    };
    addMode(QString::fromUtf8(texts::kMenuDefaultMode), engine::FlipMode::Curl);
    // Modes 1 to 12 are listed as "ms1" to "ms12" between the default and random modes.
    for (int m = 1; m <= 12; ++m)
        addMode(QStringLiteral("ms%1").arg(m), static_cast<engine::FlipMode>(m));
    addMode(QString::fromUtf8(texts::kMenuRandomMode), engine::FlipMode::Random);

    connect(add(m_menu, texts::kMenuSettings, true), &QAction::triggered, this, &MainWindow::showSettings);
    connect(add(m_menu, texts::kMenuMusic, true), &QAction::triggered, this, [this] { m_music.toggle(); });
    QMenu* help = addMenu(m_menu, texts::kMenuHelp, true);
    connect(add(help, texts::kMenuHelpPage, true), &QAction::triggered, this,
            [] { QDesktopServices::openUrl(QUrl(QString::fromUtf8(texts::kHelpAddress))); });
    connect(add(help, texts::kMenuUpdate, true), &QAction::triggered, this, &MainWindow::checkForUpdate);
    connect(add(help, texts::kMenuAssociation, true), &QAction::triggered, this, &MainWindow::associateFiles);
    connect(add(help, texts::kMenuAbout, true), &QAction::triggered, this, &MainWindow::showAbout);
    m_menu->addSeparator();
    connect(add(m_menu, texts::kMenuExit, true), &QAction::triggered, this, [this] { exitProgram(); });
}

void MainWindow::repaintBook()
{
    m_canvas->update();
}

void MainWindow::onMenuClosed()
{
    // The flag keeps the click that closes the menu from turning a page. Qt keeps that click to
    // itself (as it keeps Esc), so the canvas never sees its release, and the user's next click
    // would be lost too. Cleared once the closing input has been handled, in case it does arrive.
    QTimer::singleShot(0, this, [this] {
        if (!m_menu->isVisible())
            m_menuJustOpened = false;
    });
}

QAction* MainWindow::action(const char* text) const
{
    // findChild searches recursively, so actions inside submenus are found as well.
    return m_menu->findChild<QAction*>(QString::fromUtf8(text));
}

void MainWindow::prepareMenu(double x)
{
    m_menuJustOpened = true;
    // Set on every right click, so page commands from this menu act on the side that was clicked.
    m_targetRight = isRightOfCentre(x, m_canvas->width());
    // The rules depend on the shown spread, the page count and whether a novel is pending.
    const MenuRules rules = menuRulesFor(m_engine->currentSpreadNumber(), m_engine->pageCount(), novelPending());
    action(texts::kMenuPrevious)->setEnabled(rules.previous);
    action(texts::kMenuNext)->setEnabled(rules.next);
    action(texts::kMenuTextEditor)->setEnabled(rules.textEditor);
    action(texts::kMenuTitles)->setEnabled(rules.titles);
}

void MainWindow::setFlipMode(engine::FlipMode mode)
{
    m_flipMode = mode;
    for (QAction* a : m_flipModes->actions())
        a->setChecked(a->data().toInt() == static_cast<int>(mode));
    // Random mode reseeds the engine each time it is chosen, so its patterns differ from one
    // choice to the next.
    if (mode == engine::FlipMode::Random)
        m_engine->seedRandom(static_cast<std::uint32_t>(
            std::chrono::steady_clock::now().time_since_epoch().count()));
}

}  // namespace qw
