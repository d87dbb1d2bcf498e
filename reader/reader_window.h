// ReaderWindow: the reader's frameless window, the viewer of qwbook over the same engine. The
// book fills it; pixels in the colour key RGB(230,230,255) are see-through (a layered window
// with that colour key). It translates input into engine calls as the viewer does
// (engine/viewer_rules.h) and holds no book rules of its own.
//
// Layout, as in the viewer: the canvas is the window plus one pixel on each side, placed at
// (-1, -1), so canvas x = client x + 1; the drag strip is 188 x 52 at the top centre (left press
// moves the window, right click minimises); the cover hides the empty half of a closed book.
//
// Timers (window timers): the engine timer steps the engine every 16 ms (or the transition's
// pause) until the book rests; the drag timer (50 ms) makes a dragged page follow the pointer;
// the music timer drives the play list.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "drawing/backend.h"
#include "engine/book_engine.h"
#include "exebuilder/exe_book_data.h"
#include "reader/wmp_player.h"
#include "services/background_music.h"

namespace qw::reader {

struct ReaderWindowOptions {
    bool atOrigin = false;  // top-left corner of the screen instead of centred
    bool trace = false;     // "spread N" on stdout whenever the book rests
    std::wstring caption;
};

class ReaderWindow {
public:
    // Requires: `engine` initialised with `book`'s pages; both outlive the window.
    ReaderWindow(engine::BookEngine& engine, const exebuilder::ReaderBook& book, ReaderWindowOptions options);
    ~ReaderWindow();
    ReaderWindow(const ReaderWindow&) = delete;
    ReaderWindow& operator=(const ReaderWindow&) = delete;

    // Creates and shows the window and starts the engine timer. False when Windows refuses.
    bool create(HINSTANCE instance, int show);
    HWND handle() const { return m_window; }

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

    int canvasWidth() const { return m_book.windowWidth + 2; }
    RECT dragStrip() const;
    void paint();
    void startEngineTimer(int periodMs);
    void onEngineTick();
    void onDragTick();
    void onSpreadReached(int spread);
    void turnPage(bool forward);
    void goToPage(double page);
    void goToTypedPage();
    void askPage();
    void canvasPressed(double x);
    void canvasReleased(double x);
    void openMenu(POINT screen, double canvasX);
    void runCommand(int id);
    void setFlipMode(engine::FlipMode mode);
    void showAbout();
    void setMusicCaption(services::MusicMenu menu);
    void hideCover();

    engine::BookEngine& m_engine;
    const exebuilder::ReaderBook& m_book;
    ReaderWindowOptions m_options;
    HWND m_window = nullptr;
    HMENU m_menu = nullptr;
    HMENU m_modes = nullptr;

    WmpPlayer m_player{m_options.trace};
    services::BackgroundMusic m_music{m_player};
    services::MusicMenu m_musicMenu = services::MusicMenu::On;

    engine::FlipMode m_flipMode = engine::FlipMode::Curl;
    bool m_engineRunning = false;
    bool m_dragTimerRunning = false;
    bool m_dragActive = false;
    bool m_dragBackward = false;
    bool m_stripDragActive = false;
    bool m_menuJustOpened = false;
    POINT m_dragLast{};
    int m_cornerX = 0;
    int m_coverLeft = -1;  // left of the cover in the client area; -1 hidden
    std::wstring m_typedDigits;
};

}  // namespace qw::reader
