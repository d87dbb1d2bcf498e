// MainWindow: the frameless viewer window. The book the engine composes fills it; pixels in the
// colour key RGB(230,230,255) are see-through and click-through (app/see_through.h: a window mask
// from the spread on X11, per-pixel alpha with an input shape where a compositor runs).
// It translates input into engine calls and runs the book operations of the file menu through
// the database; it holds no book rules of its own (bookfile/book_reader.h, engine/viewer_rules.h).
//
// Timers: 时钟1 (m_engineTimer) steps the engine and repaints until the book rests; 时钟2
// (m_dragTimer, 50 ms) makes a dragged page follow the pointer.
//
// The dialogs and message boxes go through Dialogs, so tests can answer them.
#pragma once

#include <QActionGroup>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include "app/see_through.h"
#include "bookfile/book_database.h"
#include "bookfile/book_settings.h"
#include "drawing/backend.h"
#include "engine/book_engine.h"

namespace qw {

class BookCanvas;
class CoverLabel;

struct Dialogs {
    // title, filter -> the chosen path; empty when cancelled.
    std::function<QString(const QString&, const QString&)> savePath;
    std::function<QString(const QString&, const QString&)> openPath;
    // text, title (empty: the default title).
    std::function<void(const QString&, const QString&)> message;
    std::function<bool(const QString&)> askYesNo;
    static Dialogs standard(QWidget* parent);
};

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // Requires: a QApplication. The see-through mode is fixed for the window's life.
    explicit MainWindow(SeeThroughMode seeThrough = detectSeeThroughMode(), QWidget* parent = nullptr);
    ~MainWindow() override;

    void setDialogs(Dialogs dialogs) { m_dialogs = std::move(dialogs); }

    // Opens `argument` (when not empty), else lsszk.qwb in programDir, else a fresh blank book at
    // the temp book path. False (after the failure message) when not even that opens.
    bool startUp(const QString& argument, const QString& programDir);

    // File commands of the menu.
    void newBook();
    void openBook();
    void saveAs();
    void reloadBook();
    // "退出(&X)": false when the program keeps running (the unsaved question was answered Yes).
    bool exitProgram();

    // Viewer commands.
    void turnPage(bool forward);
    void goToTypedPage();
    void setFlipMode(engine::FlipMode mode);
    engine::FlipMode flipMode() const { return m_flipMode; }

    // Right-button release on the canvas at canvas x: sets the target side and the enabling of
    // the items, then pops the menu up at globalPos (when popUp).
    void prepareMenu(double x);
    QMenu* contextMenu() const { return m_menu; }
    QAction* action(const char* text) const;
    bool targetRight() const { return m_targetRight; }

    QString currentBookPath() const { return m_currentPath; }
    bool editUnlocked() const { return m_editUnlocked; }
    bool novelPending() const { return m_novelPending; }
    const engine::BookEngine& engine() const { return *m_engine; }
    engine::BookEngine& engine() { return *m_engine; }
    const bookfile::BookSettings& settings() const { return m_settings; }
    bool bookOpen() const { return m_db.isOpen(); }
    SeeThroughMode seeThroughMode() const { return m_seeThrough; }
    bool engineRunning() const { return m_engineTimer.isActive(); }
    // Runs 时钟1 to its end without waiting (tests).
    void finishTurn();

signals:
    // A command needs the edit password first (the password window is not part of this window).
    void passwordRequested();
    void bookLoaded();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Status loadBook();
    bool openWithPassword(const QString& path);
    void applyEditLock();
    void startEngineTimer();
    void onEngineTick();
    void onDragTick();
    void onSpreadReached(int spread);
    void canvasPressed(double x);
    void canvasReleased(double x, Qt::MouseButton button, QPoint globalPos);
    bool turnAllowed() const { return m_editUnlocked || m_novelPending; }
    void updateMask();
    void onCompositorWatch();
    void onMenuClosed();
    void layoutControls();
    void buildMenu();
    void hideCover();
    void setCaption(const QString& caption) { setWindowTitle(caption); }
    bool reopenPrevious(const QString& previous);

    const SeeThroughMode m_seeThrough;
    Dialogs m_dialogs;
    std::unique_ptr<drawing::Backend> m_backend;
    std::unique_ptr<engine::BookEngine> m_engine;
    bookfile::BookDatabase m_db;
    bookfile::BookSettings m_settings;

    BookCanvas* m_canvas = nullptr;
    QWidget* m_dragStrip = nullptr;
    CoverLabel* m_cover = nullptr;
    QLabel* m_hint = nullptr;  // 图片框_提示 with its text 透明_提示
    QMenu* m_menu = nullptr;
    QActionGroup* m_flipModes = nullptr;

    QTimer m_engineTimer;  // 时钟1
    QTimer m_dragTimer;    // 时钟2
    QTimer m_compositorWatch;  // PerPixelAlpha only: notices a compositor that stops or starts
    KeyCut m_keyCut = KeyCut::None;
    QElapsedTimer m_maskClock;  // last mask update during a turn

    QString m_currentPath;
    QString m_typedDigits;
    bool m_editUnlocked = false;
    bool m_novelPending = false;
    bool m_menuJustOpened = false;
    bool m_targetRight = false;
    bool m_dragActive = false;
    bool m_dragBackward = false;
    bool m_stripDragActive = false;
    QPoint m_dragLast;
    int m_cornerX = 0;
    int m_lastReachedSpread = 0;
    engine::FlipMode m_flipMode = engine::FlipMode::Curl;
};

}  // namespace qw
