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

#include <QFont>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/see_through.h"
#include "bookfile/book_session.h"
#include "bookfile/book_settings.h"
#include "drawing/backend.h"
#include "engine/book_engine.h"
#include "services/background_music.h"
#include "services/qt/media_player.h"

namespace qw {

class AboutDialog;
class BookCanvas;
class PasswordPrompt;
class SettingsDialog;
class CoverLabel;
class OverlayEditor;
class TextEditorWindow;
class ImageEditorWindow;
class ExeBuilderWindow;

struct Dialogs {
    // title, filter -> the chosen path; empty when cancelled.
    std::function<QString(const QString&, const QString&)> savePath;
    std::function<QString(const QString&, const QString&)> openPath;
    // title, filter -> the chosen files (several may be chosen); empty when cancelled.
    std::function<QStringList(const QString&, const QString&)> openPaths;
    // text, title (empty: the default title "信息：").
    std::function<void(const QString&, const QString&)> message;
    std::function<bool(const QString&)> askYesNo;
    // title, text -> true for OK.
    std::function<bool(const QString&, const QString&)> askOkCancel;
    // text -> QMessageBox::Yes, No or Cancel.
    std::function<int(const QString&)> askYesNoCancel;
    // The font dialog 通用对话框_字体 (shared by the settings, the title box and the image editor):
    // the chosen font, or nullopt when cancelled.
    std::function<std::optional<QFont>(const QFont&)> chooseFont;
    // The colour picker at a screen position: the chosen COLORREF (the start colour on Cancel).
    std::function<std::int32_t(std::int32_t, QPoint)> pickColour;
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
    // Opens a book file, or a reader executable as a book (Open, a drop, the command line); on
    // failure a message and the book that was open stays.
    void openBookFile(const QString& path);
    void saveAs();
    void reloadBook();
    // "退出(&X)": false when the program keeps running (the unsaved question was answered Yes).
    bool exitProgram();
    void importNovel();

    // Page commands of "页面管理(&T)", on the page of the last right-click's side.
    void addPage();
    void deletePage();
    void replacePicture(bool halves);
    void deletePicture();
    void importPictures(bool halves);
    void exportPagePicture();
    void exportWindowPicture();

    // "请输入密码!" (opened whenever a command needs the edit password) and "关于!"; both are
    // application-modal and return at once.
    void showPasswordPrompt();
    void showAbout();
    // "程序设置!", non-modal; it writes the settings through the session and reloads the book.
    void showSettings();
    SettingsDialog* settingsDialog() const;
    PasswordPrompt* passwordPrompt() const;
    AboutDialog* aboutDialog() const;
    bool musicTimerActive() const { return m_musicTimer.isActive(); }

    // "添加标题插图(&Q)" (app/main_window_titles.cpp, the box in editors/titles/).
    void beginTitle();
    void beginIllustration();
    void deleteTitle();
    void deleteIllustration();
    void mergeOverlays();
    OverlayEditor* overlayEditor() const { return m_overlayEditor; }
    // "文本编辑器(&W)" (app/main_window_text_editor.cpp, the window in editors/text/).
    void openTextEditor();
    TextEditorWindow* textEditor() const;
    // "添加水印标识(&M)" (app/main_window_image_editor.cpp, the window in editors/image/).
    void openImageEditor();
    ImageEditorWindow* imageEditor() const;
    // "生成EXE电子书" (app/main_window_exe_builder.cpp, the window in app/exe_builder_window.h).
    void showExeBuilder();
    ExeBuilderWindow* exeBuilder() const;
    // The reader program the builder writes out (bookfile/reader_program.h; the program sets it).
    void setReaderProgram(common::ByteSpan program) { m_readerProgram = program; }
    // The open book is the temporary book a reader executable was unpacked to.
    bool readerBookOpen() const;
    // "版本更新" (app/main_window_update.cpp) and "文件关联(.qwb)" (app/main_window_association.cpp).
    void checkForUpdate();
    void associateFiles();
    Dialogs& dialogs() { return m_dialogs; }
    // Shows what the engine last drew on its canvas (an editor's preview).
    void repaintBook();
    // The spread the book last came to rest on.
    int lastReachedSpread() const { return m_lastReachedSpread; }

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

    QString currentBookPath() const { return QString::fromStdString(m_session->path()); }
    bool editUnlocked() const { return m_session->editUnlocked(); }
    bool novelPending() const { return m_session->novelPending(); }
    const engine::BookEngine& engine() const { return *m_engine; }
    engine::BookEngine& engine() { return *m_engine; }
    bookfile::BookSession& session() { return *m_session; }
    const bookfile::BookSettings& settings() const { return m_session->settings(); }
    bool bookOpen() const { return m_session->isOpen(); }
    QString hintText() const { return m_hint->text(); }
    bool hintShown() const { return !m_hint->isHidden(); }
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
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Window size, controls and menu captions after the session loaded or changed the book.
    void showLoadedBook();
    // Names the damaged pages not named before; once per page and book.
    void reportDamagedPictures();
    void updateBookMenus();
    bool requireUnlocked();
    // The guard's message, the password, then the OK/Cancel question: true to go on.
    bool confirmDeletion(int page, const char* question);
    // After a page command: what the session could not do is said; the book is shown.
    void finishPageCommand(const Status& status);
    void showHint(const QString& text);
    QByteArray coverBytes() const;
    void hideHint();
    QString failureText(const Status& status) const;
    void startEngineTimer();
    void onEngineTick();
    void onDragTick();
    void onSpreadReached(int spread);
    void canvasPressed(double x);
    void canvasReleased(double x, Qt::MouseButton button, QPoint globalPos);
    bool turnAllowed() const { return editUnlocked() || novelPending(); }
    void updateMask();
    void onCompositorWatch();
    void onMenuClosed();
    void layoutControls();
    void buildMenu();
    void hideCover();
    void setCaption(const QString& caption) { setWindowTitle(caption); }

    const SeeThroughMode m_seeThrough;
    Dialogs m_dialogs;
    std::unique_ptr<drawing::Backend> m_backend;
    std::unique_ptr<engine::BookEngine> m_engine;
    std::unique_ptr<bookfile::BookSession> m_session;

    BookCanvas* m_canvas = nullptr;
    QWidget* m_dragStrip = nullptr;
    CoverLabel* m_cover = nullptr;
    QLabel* m_hint = nullptr;  // 图片框_提示 with its text 透明_提示
    QMenu* m_menu = nullptr;
    QAction* m_saveAsAction = nullptr;  // its caption shows NovelPending
    QActionGroup* m_flipModes = nullptr;

    QTimer m_engineTimer;  // 时钟1
    QTimer m_dragTimer;    // 时钟2
    QTimer m_compositorWatch;  // PerPixelAlpha only: notices a compositor that stops or starts
    services::MediaPlayer m_player;
    services::BackgroundMusic m_music{m_player};
    QTimer m_musicTimer;  // 时钟_播放
    KeyCut m_keyCut = KeyCut::None;
    QElapsedTimer m_maskClock;  // last mask update during a turn

    QString m_typedDigits;
    bool m_busy = false;  // a long book operation runs; input waits for it
    int m_passwordFailures = 0;  // wrong edit passwords since the program started
    QPointer<PasswordPrompt> m_prompt;
    QPointer<AboutDialog> m_about;
    QPointer<SettingsDialog> m_settingsDialog;
    OverlayEditor* m_overlayEditor = nullptr;  // 图片框, a child over the canvas
    QPointer<TextEditorWindow> m_textEditor;
    QPointer<ImageEditorWindow> m_imageEditor;
    QPointer<ExeBuilderWindow> m_exeBuilder;
    common::ByteSpan m_readerProgram;
    QString m_readerBook;  // where the last reader executable opened was unpacked
    // Removes the reader's temporary book once another book is open in its place.
    void dropReaderBook();
    bool m_menuJustOpened = false;
    bool m_targetRight = false;
    bool m_dragActive = false;
    bool m_dragBackward = false;
    bool m_stripDragActive = false;
    QPoint m_dragLast;
    int m_cornerX = 0;
    int m_lastReachedSpread = 0;
    std::vector<int> m_reportedDamaged;  // cleared when another book opens
    engine::FlipMode m_flipMode = engine::FlipMode::Curl;
};

}  // namespace qw
