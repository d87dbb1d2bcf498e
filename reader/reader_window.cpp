/*
 * Runs the reader's layered popup window around a BookEngine. handle turns Windows messages into
 * page turns, typed-page jumps, moving the window by a top strip, and a context menu; three timers
 * drive engine steps, drag speed updates and the music service. The engine timer steps and
 * repaints until a step returns 1 with no drag active. paint copies the engine's canvas and fills
 * a colour-keyed half where the closed book has no page; the engine's spread callback sets that
 * half and any turn clears it. In Curl mode a press starts a drag turn whose speed follows the
 * pointer every 50 ms; other modes turn on release.
 */
#include "reader_window.h"

#include <windowsx.h>

#include <algorithm>
#include <chrono>
#include <cwchar>

#include "app/app_texts.h"
#include "engine/viewer_rules.h"
#include "reader/canvas_paint.h"
#include "reader/prompt_window.h"
#include "reader/win_text.h"

namespace qw::reader {

using engine::dragFlipSpeed;
using engine::isCoverTurn;
using engine::isRightOfCentre;
using engine::keptTurnSpeed;
using engine::spreadForTypedPage;

namespace {

constexpr wchar_t kClassName[] = L"QwReaderWindow";
// LWA_COLORKEY makes pixels of this colour see-through, so paint uses it for the uncovered half.
constexpr COLORREF kColourKey = RGB(230, 230, 255);
// A 188 × 52 strip at the top starting 92 pixels left of the canvas centre: on an 802-wide canvas
// it spans x 309 to 497.
constexpr int kDragStripWidth = 188;
constexpr int kDragStripHeight = 52;
constexpr int kDragStripHalf = 92;
// As in the viewer: Windows stretches a 1 ms timer to a system tick, and the curl speeds and
// the drag's 20-pixel steps assume that rate.
constexpr int kEngineTickMs = 16;
constexpr int kDragTimerMs = 50;
constexpr int kMaxTypedDigits = 12;

enum TimerId : UINT_PTR { kEngineTimer = 1, kDragTimer = 2, kMusicTimer = 3 };

enum Command : int {
    kCommandPrevious = 100,
    kCommandNext,
    kCommandGoToPage,
    kCommandMusic,
    kCommandAbout,
    kCommandExit,
    kCommandModeFirst = 200,  // + mode 0 … 12
    // 213 is one past mode 12's 212, so CheckMenuRadioItem's range 200 to 213 covers the whole
    // modes submenu.
    kCommandModeRandom = kCommandModeFirst + 13,
};

// The reader's own texts (the viewer's menu items come from app/app_texts.h).
constexpr char kMenuGoToPage[] = "转到页数(&G)...";
constexpr char kGoToPageTitle[] = "转到页数";
constexpr char kGoToPageLabel[] = "请输入页数：";

int commandOfMode(engine::FlipMode mode)
{
    return mode == engine::FlipMode::Random ? kCommandModeRandom : kCommandModeFirst + static_cast<int>(mode);
}

}  // namespace

// Engine and music callbacks capture this. The corner x from the engine is kept for drag speeds;
// the music service's timer requests map to kMusicTimer, with 0 meaning stop, and are dropped
// while no window exists.
ReaderWindow::ReaderWindow(engine::BookEngine& engine, const exebuilder::ReaderBook& book,
                           ReaderWindowOptions options)
    : m_engine(engine), m_book(book), m_options(std::move(options))
{
    m_engine.setSpreadReachedHandler([this](int s) { onSpreadReached(s); });
    m_engine.setCornerHandler([this](double x, double) { m_cornerX = static_cast<int>(x); });
    m_engine.seedRandom(static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    m_music.setTimerHandler([this](int ms) {
        if (!m_window)
            return;
        if (ms == 0)
            KillTimer(m_window, kMusicTimer);
        else
            SetTimer(m_window, kMusicTimer, static_cast<UINT>(ms), nullptr);
    });
    m_music.setMenuHandler([this](services::MusicMenu menu) { setMusicCaption(menu); });
    // The book opens closed on its front cover: the cover hides the empty left half.
    m_coverLeft = m_engine.currentSpreadNumber() == 1 ? 0 : -1;
}

ReaderWindow::~ReaderWindow()
{
    if (m_menu)
        DestroyMenu(m_menu);
}

// Registering fails if the class already exists, so a second reader window in one process returns
// false here.
bool ReaderWindow::create(HINSTANCE instance, int show)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.hbrBackground = nullptr;  // WM_PAINT covers every pixel
    windowClass.lpszClassName = kClassName;
    if (!RegisterClassW(&windowClass))
        return false;

    const int w = m_book.windowWidth;
    const int h = m_book.windowHeight;
    int x = 0;
    int y = 0;
    if (!m_options.atOrigin) {
        RECT area{0, 0, w, h};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        // Clamped to the work area's top-left, so a window bigger than the work area starts at its
        // corner: 1600 wide on a 1366-wide area gives −117, raised to 0.
        x = std::max<int>(area.left, area.left + (area.right - area.left - w) / 2);
        y = std::max<int>(area.top, area.top + (area.bottom - area.top - h) / 2);
    }
    m_window = CreateWindowExW(WS_EX_LAYERED | WS_EX_APPWINDOW, kClassName, m_options.caption.c_str(), WS_POPUP,
                               x, y, w, h, nullptr, nullptr, instance, this);
    if (!m_window)
        return false;
    SetLayeredWindowAttributes(m_window, kColourKey, 0, LWA_COLORKEY);

    m_menu = CreatePopupMenu();
    m_modes = CreatePopupMenu();
    auto add = [](HMENU menu, int id, const char* text) { AppendMenuW(menu, MF_STRING, id, wide(text).c_str()); };
    add(m_menu, kCommandPrevious, texts::kMenuPrevious);
    add(m_menu, kCommandNext, texts::kMenuNext);
    add(m_menu, kCommandGoToPage, kMenuGoToPage);
    AppendMenuW(m_menu, MF_SEPARATOR, 0, nullptr);
    add(m_modes, commandOfMode(engine::FlipMode::Curl), texts::kMenuDefaultMode);
    // Modes 1 to 12 get ids 201 to 212, the captions "ms" plus their number.
    for (int m = 1; m <= 12; ++m)
        AppendMenuW(m_modes, MF_STRING, kCommandModeFirst + m, (L"ms" + std::to_wstring(m)).c_str());
    add(m_modes, kCommandModeRandom, texts::kMenuRandomMode);
    AppendMenuW(m_menu, MF_POPUP, reinterpret_cast<UINT_PTR>(m_modes), wide(texts::kMenuFlipMode).c_str());
    add(m_menu, kCommandMusic, texts::kMenuMusic);
    add(m_menu, kCommandAbout, texts::kMenuAbout);
    AppendMenuW(m_menu, MF_SEPARATOR, 0, nullptr);
    add(m_menu, kCommandExit, texts::kMenuExit);
    setFlipMode(engine::FlipMode::Curl);

    ShowWindow(m_window, show);
    UpdateWindow(m_window);
    SetForegroundWindow(m_window);
    // The engine timer starts only after the window is shown.
    startEngineTimer(kEngineTickMs);
    return true;
}

// Stores the object pointer from CreateWindowExW's last argument on WM_NCCREATE and sets m_window
// then, so handle has m_window even for messages sent during CreateWindowExW; messages before that
// go to DefWindowProcW.
LRESULT CALLBACK ReaderWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* self = static_cast<ReaderWindow*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->m_window = window;
    }
    auto* self = reinterpret_cast<ReaderWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

RECT ReaderWindow::dragStrip() const
{
    const int left = canvasWidth() / 2 - kDragStripHalf;
    return RECT{left, 0, left + kDragStripWidth, kDragStripHeight};
}

LRESULT ReaderWindow::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
        // Reports the background as erased; paint draws every pixel.
        return 1;
    case WM_TIMER:
        if (wParam == kEngineTimer)
            onEngineTick();
        else if (wParam == kDragTimer)
            onDragTick();
        else if (wParam == kMusicTimer)
            m_music.tick();
        return 0;
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_LEFT:
        case VK_UP:
            turnPage(false);
            return 0;
        case VK_RIGHT:
        case VK_DOWN:
            turnPage(true);
            return 0;
        case VK_RETURN:
            goToTypedPage();
            return 0;
        case VK_ESCAPE:
            ShowWindow(m_window, SW_MINIMIZE);
            return 0;
        default:
            break;
        }
        // Top-row digits arrive as '0' to '9' and numpad ones as VK_NUMPAD0 to VK_NUMPAD9, both
        // mapped to the same character; other keys are ignored.
        if ((wParam >= '0' && wParam <= '9') || (wParam >= VK_NUMPAD0 && wParam <= VK_NUMPAD9)) {
            // Digits beyond any page count only ever mean "past the end".
            if (m_typedDigits.size() < kMaxTypedDigits)
                m_typedDigits += static_cast<wchar_t>(L'0' + (wParam >= VK_NUMPAD0 ? wParam - VK_NUMPAD0 : wParam - '0'));
        }
        return 0;
    case WM_LBUTTONDOWN: {
        const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        SetCapture(m_window);
        const RECT strip = dragStrip();
        if (PtInRect(&strip, p)) {
            m_stripDragActive = true;
            GetCursorPos(&m_dragLast);
            return 0;
        }
        // Canvas x is client x + 1, the offset also used on release, in drag ticks, for the menu
        // and as paint's canvas origin.
        canvasPressed(p.x + 1.0);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (m_stripDragActive) {
            POINT now;
            GetCursorPos(&now);
            RECT frame;
            GetWindowRect(m_window, &frame);
            // Moves by the cursor's screen-space change; screen coordinates are used because
            // client coordinates shift as the window itself moves.
            SetWindowPos(m_window, nullptr, frame.left + now.x - m_dragLast.x, frame.top + now.y - m_dragLast.y, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            m_dragLast = now;
        }
        return 0;
    case WM_LBUTTONUP:
        if (GetCapture() == m_window)
            ReleaseCapture();
        if (m_stripDragActive) {
            m_stripDragActive = false;
            return 0;
        }
        canvasReleased(GET_X_LPARAM(lParam) + 1.0);
        return 0;
    // Losing capture ends a strip drag even without a button-up.
    case WM_CAPTURECHANGED:
        m_stripDragActive = false;
        return 0;
    case WM_RBUTTONUP: {
        const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const RECT strip = dragStrip();
        if (PtInRect(&strip, p)) {
            ShowWindow(m_window, SW_MINIMIZE);
            return 0;
        }
        POINT screen = p;
        ClientToScreen(m_window, &screen);
        openMenu(screen, p.x + 1.0);
        return 0;
    }
    case WM_DESTROY:
        KillTimer(m_window, kEngineTimer);
        KillTimer(m_window, kDragTimer);
        KillTimer(m_window, kMusicTimer);
        m_player.stop();
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(m_window, message, wParam, lParam);
    }
}

void ReaderWindow::paint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_window, &ps);
    const RECT& r = ps.rcPaint;
    // Canvas coordinates are one more than client ones on each axis, matching the +1 that mouse
    // positions get.
    if (const drawing::Surface* canvas = m_engine.canvas())
        paintCanvas(dc, *canvas, r.left, r.top, r.right - r.left, r.bottom - r.top, r.left + 1, r.top + 1,
                    kColourKey);
    if (m_coverLeft >= 0) {
        // The empty half of the closed book shows the window background: see-through.
        HBRUSH key = CreateSolidBrush(kColourKey);
        const RECT cover{m_coverLeft, 0, m_coverLeft + m_book.windowWidth / 2, m_book.windowHeight};
        FillRect(dc, &cover, key);
        DeleteObject(key);
    }
    EndPaint(m_window, &ps);
}

void ReaderWindow::startEngineTimer(int periodMs)
{
    SetTimer(m_window, kEngineTimer, static_cast<UINT>(periodMs), nullptr);
    m_engineRunning = true;
}

// A step returning 1 with no drag active stops the timer and passes the target spread to the music
// service and the trace. Any other result, or an active drag, keeps it ticking at the engine's
// requested pause when positive, else every 16 ms.
void ReaderWindow::onEngineTick()
{
    const int r = m_engine.step();
    InvalidateRect(m_window, nullptr, FALSE);
    if (r != 1 || m_dragActive) {
        const int pauseMs = m_engine.pauseAfterStep();
        startEngineTimer(pauseMs > 0 ? pauseMs : kEngineTickMs);
        return;
    }
    KillTimer(m_window, kEngineTimer);
    m_engineRunning = false;
    const int spread = m_engine.targetSpreadNumber();
    m_music.spreadReached(spread, common::asText(m_book.musicList));
    if (m_options.trace)
        traceLine("spread " + std::to_string(spread));
}

// Spread 1 puts the cover over the left half (x 0); the spread where 2 × spread equals the page
// count puts it over the right half, e.g. spread 20 of 40 pages. Other spreads leave m_coverLeft
// as it is.
void ReaderWindow::onSpreadReached(int spread)
{
    const int n = m_engine.pageCount();
    if (spread == 1)
        m_coverLeft = 0;
    else if (2 * spread == n)
        m_coverLeft = m_book.windowWidth / 2;
    if (m_window)
        InvalidateRect(m_window, nullptr, FALSE);
}

void ReaderWindow::hideCover()
{
    m_coverLeft = -1;
}

// Counts from the target spread, so a second press during a turn aims one beyond it. Cover turns
// and Curl mode go through goToSpread, other modes through the engine's own turn. Curl mode sets
// the speed again from keptTurnSpeed of 0 instead of the current speed.
void ReaderWindow::turnPage(bool forward)
{
    const int t = m_engine.targetSpreadNumber();
    const int n = m_engine.pageCount();
    const int a = t + (forward ? 1 : -1);
    m_engine.setFlipSpeed(keptTurnSpeed(m_engine.flipSpeed(), m_book.flipSpeed));
    if (isCoverTurn(t, n, forward)) {
        m_engine.goToSpread(a);
    } else if (m_flipMode != engine::FlipMode::Curl) {
        m_engine.turn(m_flipMode, a, forward);
    } else {
        m_engine.setFlipSpeed(keptTurnSpeed(0, m_book.flipSpeed));
        m_engine.goToSpread(a);
    }
    startEngineTimer(kEngineTickMs);
    hideCover();
}

void ReaderWindow::goToPage(double page)
{
    hideCover();
    m_engine.setFlipSpeed(keptTurnSpeed(m_engine.flipSpeed(), m_book.flipSpeed));
    m_engine.goToSpread(spreadForTypedPage(page, m_book.look.numberOffset, m_engine.pageCount()));
    startEngineTimer(kEngineTickMs);
}

void ReaderWindow::goToTypedPage()
{
    if (m_typedDigits.empty())
        return;
    // Parses up to 12 digits, which a double holds exactly; the digits are cleared before the
    // jump.
    const double page = std::wcstod(m_typedDigits.c_str(), nullptr);
    m_typedDigits.clear();
    goToPage(page);
}

void ReaderWindow::askPage()
{
    PromptOptions options;
    options.title = wide(kGoToPageTitle);
    options.label = wide(kGoToPageLabel);
    options.digitsOnly = true;
    const auto typed = askText(m_window, options);
    if (!typed || typed->empty())
        return;
    // Cut to 12 characters like keyed digits.
    goToPage(std::wcstod(typed->substr(0, kMaxTypedDigits).c_str(), nullptr));
}

// Ignored right after the menu and in modes other than Curl, which turn on release. With no turn
// or drag running it starts one: the side of the centre picks the direction, the corner starts at
// the canvas edge, and the first speed comes from the pointer's place against that corner. A press
// during a running turn only marks the drag active, which keeps the engine timer going.
void ReaderWindow::canvasPressed(double x)
{
    if (m_menuJustOpened || m_flipMode != engine::FlipMode::Curl)
        return;
    if (!m_engineRunning && !m_dragActive) {
        const int t = m_engine.targetSpreadNumber();
        m_dragBackward = !isRightOfCentre(x, canvasWidth());
        // The page starts from its own corner at the pointer's speed.
        m_cornerX = m_dragBackward ? 0 : canvasWidth();
        m_engine.setFlipSpeed(dragFlipSpeed(m_cornerX, x, m_dragBackward, m_book.dragSpeed));
        m_engine.goToSpread(m_dragBackward ? t - 1 : t + 1);
        startEngineTimer(kEngineTickMs);
    }
    m_dragActive = true;
    SetTimer(m_window, kDragTimer, kDragTimerMs, nullptr);
    m_dragTimerRunning = true;
    hideCover();
}

// In modes other than Curl the release picks the direction, forward when right of centre;
// m_menuJustOpened is cleared here.
void ReaderWindow::canvasReleased(double x)
{
    m_dragActive = false;
    if (m_flipMode != engine::FlipMode::Curl && !m_menuJustOpened)
        turnPage(isRightOfCentre(x, canvasWidth()));
    m_menuJustOpened = false;
}

// The pointer must stay strictly inside 0 < c < w, with 1e-7 slack; for w = 802, c = 802 is
// outside, and leaving stops the engine and the drag. While the button is held the speed follows
// the pointer; after release only this timer stops and the engine timer runs on.
void ReaderWindow::onDragTick()
{
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(m_window, &p);
    const double c = p.x + 1.0;
    const int w = canvasWidth();
    if (!(c - w < -1e-7 && c > 1e-7)) {
        m_dragActive = false;
        m_engine.stop();
        KillTimer(m_window, kDragTimer);
        m_dragTimerRunning = false;
        return;
    }
    if (m_dragActive) {
        m_engine.setFlipSpeed(dragFlipSpeed(m_cornerX, c, m_dragBackward, m_book.dragSpeed));
        return;
    }
    KillTimer(m_window, kDragTimer);
    m_dragTimerRunning = false;
}

// TPM_RETURNCMD makes TrackPopupMenu return the chosen id, 0 for none, instead of posting
// WM_COMMAND; the posted WM_NULL follows the SetForegroundWindow pattern that lets the popup close
// when focus leaves it.
void ReaderWindow::openMenu(POINT screen, double /*canvasX*/)
{
    m_menuJustOpened = true;
    const engine::MenuRules rules = engine::menuRulesFor(m_engine.currentSpreadNumber(), m_engine.pageCount(), false);
    EnableMenuItem(m_menu, kCommandPrevious, MF_BYCOMMAND | (rules.previous ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(m_menu, kCommandNext, MF_BYCOMMAND | (rules.next ? MF_ENABLED : MF_GRAYED));
    SetForegroundWindow(m_window);
    const int id = TrackPopupMenu(m_menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, screen.x,
                                  screen.y, 0, m_window, nullptr);
    // The click that closed the menu went to the menu, not to the book.
    m_menuJustOpened = false;
    PostMessageW(m_window, WM_NULL, 0, 0);
    if (id != 0)
        runCommand(id);
}

// Mode ids 200 to 212 map back to FlipMode by subtracting 200, 213 to Random; other ids do
// nothing.
void ReaderWindow::runCommand(int id)
{
    switch (id) {
    case kCommandPrevious: turnPage(false); return;
    case kCommandNext: turnPage(true); return;
    case kCommandGoToPage: askPage(); return;
    case kCommandMusic: m_music.toggle(); return;
    case kCommandAbout: showAbout(); return;
    case kCommandExit: DestroyWindow(m_window); return;
    default: break;
    }
    if (id == kCommandModeRandom)
        setFlipMode(engine::FlipMode::Random);
    else if (id >= kCommandModeFirst && id <= kCommandModeFirst + 12)
        setFlipMode(static_cast<engine::FlipMode>(id - kCommandModeFirst));
}

void ReaderWindow::setFlipMode(engine::FlipMode mode)
{
    if (m_options.trace && mode != m_flipMode)
        traceLine("mode " + std::to_string(static_cast<int>(mode)));
    m_flipMode = mode;
    CheckMenuRadioItem(m_modes, kCommandModeFirst, kCommandModeRandom, commandOfMode(mode), MF_BYCOMMAND);
    // Random mode is reseeded from the clock each time it is chosen.
    if (mode == engine::FlipMode::Random)
        m_engine.seedRandom(static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
}

// Appends the author and link lines only when non-empty, with CRLF between lines and no leading
// break when the about text is empty.
void ReaderWindow::showAbout()
{
    std::string text = m_book.about;
    for (const auto& [label, value] : {std::pair{"作者：", &m_book.author}, std::pair{"连接地址：", &m_book.link}})
        if (!value->empty())
            text += std::string(text.empty() ? "" : "\r\n") + label + *value;
    MessageBoxW(m_window, wide(text).c_str(), wide(texts::kAboutTitle).c_str(), MB_OK);
}

void ReaderWindow::setMusicCaption(services::MusicMenu menu)
{
    m_musicMenu = menu;
    // The music service may report before create has built the menu; the state is still kept.
    if (m_menu)
        ModifyMenuW(m_menu, kCommandMusic, MF_BYCOMMAND | MF_STRING, kCommandMusic,
                    wide(services::musicMenuCaption(menu)).c_str());
}

}  // namespace qw::reader
