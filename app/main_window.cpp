#include "app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QRegion>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "app/app_texts.h"
#include "app/book_canvas.h"
#include "app/cover_label.h"
#include "bookfile/book_reader.h"
#include "engine/viewer_rules.h"
#include "bookfile/blank_book.h"
#include "bookfile/book_path.h"
#include "common/app_settings.h"
#include "drawing/qt/qt_backend.h"
#include "jet/database.h"

namespace qw {

using engine::dragFlipSpeed;
using engine::isCoverTurn;
using engine::isRightOfCentre;
using engine::keptTurnSpeed;
using engine::menuRulesFor;
using engine::MenuRules;
using engine::spreadForTypedPage;

namespace {

constexpr int kFormLeft = 50;
constexpr int kFormTop = 50;
constexpr int kFormWidth = 818;
constexpr int kFormHeight = 600;
constexpr int kDragStripWidth = 188;
constexpr int kDragStripHeight = 52;
constexpr int kDragStripHalf = 92;
constexpr int kDragTimerMs = 50;
// 时钟1 is asked for 1 ms, which Windows' window timers stretch to one system tick (at least
// 10 ms, 15.6 ms by default). The curl speeds (pixels per tick) and the 20-pixel drag
// steps assume that rate: at a true 1 ms a turn is over in 8 ms, before 时钟2 could steer it.
constexpr int kEngineTickMs = 16;
constexpr int kEditorFlipSpeed = 888;  // while the text editor window exists
constexpr qint64 kMaskRefreshMs = 40;
constexpr int kCompositorWatchMs = 1000;
constexpr int kHintWidth = 168;
constexpr int kHintHeight = 48;
constexpr int kHintShownAfterMs = 88;
constexpr const char* kDefaultBookName = "lsszk.qwb";

std::string toUtf8(const QString& s) { return s.toStdString(); }
QString fromUtf8(const std::string& s) { return QString::fromStdString(s); }

QString programName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// A byte copy that replaces `to` whole or not at all.
bool copyBookFile(const QString& from, const QString& to)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path source(toUtf8(from));
    const fs::path target(toUtf8(to));
    if (fs::exists(target, ec) && fs::equivalent(source, target, ec))
        return true;
    const fs::path part = target.string() + ".part";
    if (!fs::copy_file(source, part, fs::copy_options::overwrite_existing, ec)) {
        fs::remove(part, ec);
        return false;
    }
    fs::rename(part, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(part, ignored);
        return false;
    }
    return true;
}

}  // namespace

Dialogs Dialogs::standard(QWidget* parent)
{
    Dialogs d;
    d.savePath = [parent](const QString& title, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, title, QString(), filter);
    };
    d.openPath = [parent](const QString& title, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, title, QString(), filter);
    };
    d.message = [parent](const QString& text, const QString& title) {
        QMessageBox::information(parent, title.isEmpty() ? QCoreApplication::applicationName() : title, text);
    };
    d.askYesNo = [parent](const QString& text) {
        return QMessageBox::question(parent, QCoreApplication::applicationName(), text,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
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
    m_engine->setCornerHandler([this](double x, double) { m_cornerX = static_cast<int>(x); });

    setWindowTitle(texts::kProgramTitle);
    setGeometry(kFormLeft, kFormTop, kFormWidth, kFormHeight);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(kColourKeyRgb));
    setPalette(pal);
    const bool keyTransparent = m_seeThrough == SeeThroughMode::PerPixelAlpha;
    // Before the native window exists: only then does it get a visual with alpha.
    setAttribute(Qt::WA_TranslucentBackground, keyTransparent);
    setAutoFillBackground(!keyTransparent);
    setFocusPolicy(Qt::StrongFocus);

    m_canvas = new BookCanvas(*m_engine, this);
    m_canvas->setKeyTransparent(keyTransparent);
    m_cover = new CoverLabel(this);
    m_cover->setKeyTransparent(keyTransparent);
    m_cover->hide();
    m_hint = new QLabel(QString::fromUtf8(texts::kHintOpeningNovel), this);
    m_hint->setObjectName(QStringLiteral("图片框_提示"));
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setFrameShape(QFrame::Box);
    m_hint->setAutoFillBackground(true);
    m_hint->resize(kHintWidth, kHintHeight);
    m_hint->hide();
    m_dragStrip = new QWidget(this);
    m_dragStrip->setObjectName(QStringLiteral("透明标签_随意拖动"));
    m_dragStrip->installEventFilter(this);
    m_dragStrip->setMouseTracking(true);
    m_dragStrip->raise();

    connect(m_canvas, &BookCanvas::leftPressed, this, &MainWindow::canvasPressed);
    connect(m_canvas, &BookCanvas::released, this, &MainWindow::canvasReleased);

    m_engineTimer.setInterval(kEngineTickMs);
    connect(&m_engineTimer, &QTimer::timeout, this, &MainWindow::onEngineTick);
    m_dragTimer.setInterval(kDragTimerMs);
    connect(&m_dragTimer, &QTimer::timeout, this, &MainWindow::onDragTick);
    m_keyCut = keyCutFor(m_seeThrough, m_seeThrough == SeeThroughMode::PerPixelAlpha);
    if (m_seeThrough == SeeThroughMode::PerPixelAlpha) {
        connect(&m_compositorWatch, &QTimer::timeout, this, &MainWindow::onCompositorWatch);
        m_compositorWatch.start(kCompositorWatchMs);
    }
    m_hint->installEventFilter(this);

    buildMenu();
}

MainWindow::~MainWindow()
{
    m_engineTimer.stop();
    m_dragTimer.stop();
}

// --- book operations ---------------------------------------------------------------------------

bool MainWindow::openWithPassword(const QString& path)
{
    return m_db.open(toUtf8(path), common::databasePassword()).ok();
}

Status MainWindow::loadBook()
{
    auto book = bookfile::readBook(m_db, *m_backend, m_settings);
    if (!book.ok())
        return book.status();
    QW_RETURN_IF_ERROR(m_engine->init(book->pageWidth, book->pageHeight, std::move(book->loaded.pages),
                                      std::move(book->loaded.content), bookfile::lookOf(book->settings),
                                      book->settings.font.pageShadow, book->settings.numberPattern));
    m_settings = book->settings;
    m_editUnlocked = bookfile::unlockedWithoutPassword(*book);
    resize(m_settings.windowWidth, m_settings.windowHeight);
    layoutControls();  // a hidden window gets its resize event only when shown
    emit bookLoaded();
    return Status();
}

bool MainWindow::startUp(const QString& argument, const QString& programDir)
{
    const QString path = argument.isEmpty() ? QDir(programDir).filePath(kDefaultBookName) : argument;
    if (openWithPassword(path) && loadBook().ok()) {
        m_currentPath = path;
        setCaption(path + texts::kCaptionSeparator + texts::kProgramTitle);
        startEngineTimer();
        return true;
    }
    m_db.close();
    const std::string temp = bookfile::tempBookPath();
    if (!bookfile::writeBlankBook(jet::defaultFileSystem(), temp).ok() || !openWithPassword(fromUtf8(temp))
        || !loadBook().ok()) {
        m_db.close();
        m_dialogs.message(texts::kStartUpFailed, programName());
        return false;
    }
    m_currentPath = fromUtf8(temp);
    setCaption(QString(texts::kUnsavedCaption) + texts::kProgramTitle);
    startEngineTimer();
    return true;
}

bool MainWindow::reopenPrevious(const QString& previous)
{
    if (previous.isEmpty() || !openWithPassword(previous))
        return false;
    m_currentPath = previous;
    reloadBook();
    return true;
}

void MainWindow::newBook()
{
    const QString chosen = m_dialogs.savePath(texts::kNewDialogTitle, texts::kNewDialogFilter);
    if (chosen.isEmpty())
        return;
    m_engine->jumpToSpread(1);
    const QString previous = m_currentPath;
    m_db.close();
    const QString path = fromUtf8(bookfile::withBookExtension(toUtf8(chosen)));
    if (!bookfile::writeBlankBook(jet::defaultFileSystem(), toUtf8(path)).ok() || !openWithPassword(path)) {
        m_dialogs.message(texts::kNewFailed, QString());
        reopenPrevious(previous);
        return;
    }
    m_currentPath = path;
    setCaption(path);
    // ReloadBook rather than LoadBook alone, so the new book's edit lock is the one that counts.
    reloadBook();
}

void MainWindow::openBook()
{
    const QString path = m_dialogs.openPath(texts::kOpenDialogTitle, texts::kOpenDialogFilter);
    if (path.isEmpty())
        return;
    const QString previous = m_currentPath;
    const bookfile::BookSettings previousSettings = m_settings;
    const int previousSpread = m_engine->currentSpreadNumber();
    m_db.close();
    if (openWithPassword(path)) {
        m_engine->jumpToSpread(1);
        const QString previousCaption = windowTitle();
        m_currentPath = path;
        setCaption(path + texts::kCaptionSeparator + texts::kProgramTitle);
        m_novelPending = false;
        m_hint->setText(QString::fromUtf8(texts::kHintOpening));
        m_hint->show();
        m_hint->repaint();  // the load below keeps the event loop busy
        const bool loaded = loadBook().ok();
        QTimer::singleShot(kHintShownAfterMs, m_hint, &QWidget::hide);
        if (loaded) {  // the rest of ReloadBook: the lock was tried by the load
            if (QAction* a = action(texts::kMenuSaveAsPending))
                a->setText(texts::kMenuSaveAs);
            startEngineTimer();
            return;
        }
        // A database that is no book: as though it had not opened, so the previous book comes
        // back on the spread it showed.
        m_db.close();
        m_engine->jumpToSpread(previousSpread);
        m_currentPath = previous;
        m_settings = previousSettings;
        setCaption(previousCaption);
    }
    m_dialogs.message(texts::kOpenFailed, programName());
    if (!reopenPrevious(previous))
        QCoreApplication::exit(0);
}

void MainWindow::saveAs()
{
    const QString chosen = m_dialogs.savePath(texts::kSaveDialogTitle, texts::kSaveDialogFilter);
    if (chosen.isEmpty())
        return;
    // The save of an imported novel comes with the novel import.
    const QString previous = m_currentPath;
    m_db.close();
    const QString target = fromUtf8(bookfile::withBookExtension(toUtf8(chosen)));
    if (!copyBookFile(previous, target) || !openWithPassword(target)) {
        m_dialogs.message(texts::kSaveFailed, QString());
        reopenPrevious(previous);
        return;
    }
    m_currentPath = target;
    setCaption(target);
}

void MainWindow::reloadBook()
{
    if (m_novelPending) {
        m_engine->jumpToSpread(2);
        m_novelPending = false;
        if (QAction* a = action(texts::kMenuSaveAsPending))
            a->setText(texts::kMenuSaveAs);
    }
    if (!loadBook().ok())
        m_dialogs.message(texts::kOpenFailed, programName());
    startEngineTimer();
}

bool MainWindow::exitProgram()
{
    if (m_currentPath == fromUtf8(bookfile::tempBookPath()) || m_novelPending) {
        if (m_dialogs.askYesNo(texts::kUnsavedQuestion)) {
            saveAs();
            return false;
        }
    }
    m_engineTimer.stop();
    m_dragTimer.stop();
    m_db.close();
    if (!m_currentPath.isEmpty()) {
        // The outcome does not matter: a book that cannot be compacted stays as it was.
        (void)jet::Database::compact(jet::defaultFileSystem(), toUtf8(m_currentPath), common::databasePassword());
    }
    QCoreApplication::exit(0);
    return true;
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
    m_engineTimer.start(kEngineTickMs);
}

void MainWindow::onEngineTick()
{
    const int r = m_engine->step();
    m_canvas->update();
    if (r != 1 || m_dragActive) {
        const int pauseMs = m_engine->pauseAfterStep();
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
    m_lastReachedSpread = m_engine->targetSpreadNumber();
    updateMask();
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
    if (!canvas || m_keyCut == KeyCut::None)
        return;
    QRegion visible = opaqueRegion(drawing::qt::toQImage(*canvas)).translated(m_canvas->pos());
    if (!m_hint->isHidden())  // already so when its Show or Hide event arrives
        visible += m_hint->geometry();  // the hint panel shows whole, whatever lies under it
    if (m_keyCut == KeyCut::WindowMask) {
        setMask(visible);
        return;
    }
    if (!mask().isEmpty())
        clearMask();  // the compositor is back: the alpha hides the key pixels, smoothly
    (void)setInputRegion(*this, visible);
}

void MainWindow::onCompositorWatch()
{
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
    m_canvas->setGeometry(-1, -1, w + 2, h + 2);
    m_dragStrip->setGeometry(m_canvas->width() / 2 - kDragStripHalf, 0, kDragStripWidth, kDragStripHeight);
    m_cover->setGeometry(m_cover->x() == 0 ? 0 : w / 2, 0, w / 2, h);
    m_hint->move((w - m_hint->width()) / 2, (h - m_hint->height()) / 2);
}

// --- viewer input ------------------------------------------------------------------------------

void MainWindow::turnPage(bool forward)
{
    if (!turnAllowed()) {
        emit passwordRequested();
        return;
    }
    const int t = m_engine->targetSpreadNumber();
    const int n = m_engine->pageCount();
    const int a = t + (forward ? 1 : -1);
    m_engine->setFlipSpeed(keptTurnSpeed(m_engine->flipSpeed(), m_settings.flipSpeed));
    if (isCoverTurn(t, n, forward)) {
        m_engine->goToSpread(a);
    } else if (m_flipMode != engine::FlipMode::Curl) {
        m_engine->turn(m_flipMode, a, forward);
    } else {
        (void)kEditorFlipSpeed;  // the text editor window does not exist yet
        m_engine->setFlipSpeed(keptTurnSpeed(0, m_settings.flipSpeed));
        m_engine->goToSpread(a);
    }
    startEngineTimer();
    hideCover();
}

void MainWindow::goToTypedPage()
{
    if (m_typedDigits.isEmpty())
        return;
    if (!m_editUnlocked) {
        emit passwordRequested();
        return;
    }
    hideCover();
    const double page = m_typedDigits.toDouble();
    m_engine->setFlipSpeed(keptTurnSpeed(m_engine->flipSpeed(), m_settings.flipSpeed));
    m_engine->goToSpread(spreadForTypedPage(page, m_settings.numberOffset, m_engine->pageCount()));
    startEngineTimer();
    m_typedDigits.clear();
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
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
    if (m_menuJustOpened || m_flipMode != engine::FlipMode::Curl)
        return;
    if (!turnAllowed()) {
        emit passwordRequested();
        return;
    }
    if (!m_engineTimer.isActive() && !m_dragActive) {
        const int t = m_engine->targetSpreadNumber();
        m_dragBackward = !isRightOfCentre(x, m_canvas->width());
        // The new page starts from its own corner at the pointer's speed, not at the speed the
        // last turn left behind (a stale negative one cancelled the turn at its first step).
        m_cornerX = m_dragBackward ? 0 : m_canvas->width();
        m_engine->setFlipSpeed(dragFlipSpeed(m_cornerX, x, m_dragBackward, m_settings.dragSpeed));
        m_engine->goToSpread(m_dragBackward ? t - 1 : t + 1);
        startEngineTimer();
    }
    m_dragActive = true;
    m_dragTimer.start(kDragTimerMs);
    hideCover();
}

void MainWindow::canvasReleased(double x, Qt::MouseButton button, QPoint globalPos)
{
    if (button == Qt::RightButton) {
        prepareMenu(x);
        m_menu->popup(globalPos);
        return;
    }
    if (button != Qt::LeftButton)
        return;
    m_dragActive = false;
    if (m_flipMode != engine::FlipMode::Curl && !m_menuJustOpened)
        turnPage(isRightOfCentre(x, m_canvas->width()));
    m_menuJustOpened = false;
}

void MainWindow::onDragTick()
{
    const double c = m_canvas->mapFromGlobal(QCursor::pos()).x();
    const int canvasWidth = m_canvas->width();
    if (!(c - canvasWidth < -1e-7 && c > 1e-7)) {
        m_dragActive = false;
        m_engine->stop();
        m_dragTimer.stop();
        return;
    }
    if (m_dragActive) {
        m_engine->setFlipSpeed(dragFlipSpeed(m_cornerX, c, m_dragBackward, m_settings.dragSpeed));
        return;
    }
    m_dragTimer.stop();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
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
    add(m_menu, texts::kMenuOpenNovel, false);
    connect(add(m_menu, texts::kMenuNew, true), &QAction::triggered, this, &MainWindow::newBook);
    connect(add(m_menu, texts::kMenuSaveAs, true), &QAction::triggered, this, &MainWindow::saveAs);
    m_menu->addSeparator();
    connect(add(m_menu, texts::kMenuPrevious, true), &QAction::triggered, this, [this] { turnPage(false); });
    connect(add(m_menu, texts::kMenuNext, true), &QAction::triggered, this, [this] { turnPage(true); });
    m_menu->addSeparator();
    connect(add(m_menu, texts::kMenuRefresh, true), &QAction::triggered, this, &MainWindow::reloadBook);
    m_menu->addSeparator();
    add(m_menu, texts::kMenuTextEditor, false);
    add(m_menu, texts::kMenuWatermark, false);
    QMenu* titles = addMenu(m_menu, texts::kMenuTitles, false);
    for (const char* item : texts::kTitleMenuItems)
        item[0] == '-' ? (void)titles->addSeparator() : (void)add(titles, item, false);
    QMenu* pages = addMenu(m_menu, texts::kMenuPages, false);
    for (const char* item : texts::kPageMenuItems)
        item[0] == '-' ? (void)pages->addSeparator() : (void)add(pages, item, false);
    QMenu* exports = addMenu(pages, texts::kExportMenu, false);
    for (const char* item : texts::kExportMenuItems)
        add(exports, item, false);
    m_menu->addSeparator();
    add(m_menu, texts::kMenuBuildExe, false);
    m_menu->addSeparator();

    QMenu* modes = addMenu(m_menu, texts::kMenuFlipMode, true);
    m_flipModes = new QActionGroup(this);
    auto addMode = [&](const QString& text, engine::FlipMode mode) {
        QAction* a = modes->addAction(text);
        a->setObjectName(text);
        a->setCheckable(true);
        a->setData(static_cast<int>(mode));
        a->setChecked(mode == engine::FlipMode::Curl);
        m_flipModes->addAction(a);
        connect(a, &QAction::triggered, this, [this, mode] { setFlipMode(mode); });
    };
    addMode(QString::fromUtf8(texts::kMenuDefaultMode), engine::FlipMode::Curl);
    for (int m = 1; m <= 12; ++m)
        addMode(QStringLiteral("ms%1").arg(m), static_cast<engine::FlipMode>(m));
    addMode(QString::fromUtf8(texts::kMenuRandomMode), engine::FlipMode::Random);

    add(m_menu, texts::kMenuSettings, false);
    add(m_menu, texts::kMenuMusic, false);
    QMenu* help = addMenu(m_menu, texts::kMenuHelp, true);
    connect(add(help, texts::kMenuHelpPage, true), &QAction::triggered, this,
            [] { QDesktopServices::openUrl(QUrl(QString::fromUtf8(texts::kHelpAddress))); });
    add(help, texts::kMenuUpdate, false);
    add(help, texts::kMenuAssociation, false);
    add(help, texts::kMenuAbout, false);
    m_menu->addSeparator();
    connect(add(m_menu, texts::kMenuExit, true), &QAction::triggered, this, [this] { exitProgram(); });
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
    return m_menu->findChild<QAction*>(QString::fromUtf8(text));
}

void MainWindow::prepareMenu(double x)
{
    m_menuJustOpened = true;
    m_targetRight = isRightOfCentre(x, m_canvas->width());
    const MenuRules rules = menuRulesFor(m_engine->currentSpreadNumber(), m_engine->pageCount(), m_novelPending);
    action(texts::kMenuPrevious)->setEnabled(rules.previous);
    action(texts::kMenuNext)->setEnabled(rules.next);
    // The text editor and the titles are not part of this program yet: they stay grey.
}

void MainWindow::setFlipMode(engine::FlipMode mode)
{
    m_flipMode = mode;
    for (QAction* a : m_flipModes->actions())
        a->setChecked(a->data().toInt() == static_cast<int>(mode));
    if (mode == engine::FlipMode::Random)
        m_engine->seedRandom(static_cast<std::uint32_t>(
            std::chrono::steady_clock::now().time_since_epoch().count()));
}

}  // namespace qw
