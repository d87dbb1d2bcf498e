/*
 * Shows a modal one-line text prompt without a dialog resource. askText registers a window class
 * and creates a centred topmost popup holding labels, an edit box and OK/Cancel buttons. It
 * disables the owner and runs its own message loop until finish marks the shared PromptState done.
 * The window procedure finds that state through the window's user data, set from the create
 * parameter on WM_NCCREATE. finish reads the edit text only when accepted and hides the window;
 * askText destroys it afterwards.
 */
#include "prompt_window.h"

namespace qw::reader {

namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 150;
constexpr int kEditId = 10;
constexpr wchar_t kClassName[] = L"QwReaderPrompt";

// Lives on askText's stack and its address is the window's user data; askText destroys the window
// before returning, so the state outlives it.
struct PromptState {
    HWND edit = nullptr;
    bool done = false;
    bool accepted = false;
    std::wstring text;
};

// Only the first call counts, so Enter followed by a button message cannot change the result. The
// buffer holds n + 1 characters because GetWindowTextW writes a terminating null, then is cut back
// to n.
void finish(HWND window, PromptState& state, bool accepted)
{
    if (state.done)
        return;
    state.done = true;
    state.accepted = accepted;
    if (accepted) {
        const int n = GetWindowTextLengthW(state.edit);
        state.text.assign(static_cast<std::size_t>(n) + 1, L'\0');
        GetWindowTextW(state.edit, state.text.data(), n + 1);
        state.text.resize(static_cast<std::size_t>(n));
    }
    ShowWindow(window, SW_HIDE);
}

LRESULT CALLBACK promptProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null for messages that arrive before WM_NCCREATE stores it, hence the checks below.
    auto* state = reinterpret_cast<PromptState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_NCCREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        break;
    }
    case WM_COMMAND:
        if (state && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
            finish(window, *state, LOWORD(wParam) == IDOK);
            return 0;
        }
        break;
    case WM_CLOSE:
        if (state)
            finish(window, *state, false);
        // Answered without DefWindowProcW, which would destroy the window; finish hides it and
        // askText destroys it after the loop.
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND addControl(HWND parent, const wchar_t* kind, const std::wstring& text, DWORD style, int x, int y, int w,
                int h, int id)
{
    HWND control = CreateWindowExW(0, kind, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
                                   nullptr);
    // Without WM_SETFONT, child controls draw in the system font rather than the stock GUI font.
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    return control;
}

}  // namespace

std::optional<std::wstring> askText(HWND owner, const PromptOptions& options)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = promptProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    RegisterClassW(&windowClass);  // fails harmlessly when already registered

    // Stays 800 × 600 if the work-area query fails; centring then gives x = (left + right − 300) /
    // 2, e.g. 810 on a 1920-wide work area.
    RECT area{0, 0, 800, 600};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    PromptState state;
    HWND window = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, kClassName, options.title.c_str(),
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                  (area.left + area.right - kWidth) / 2, (area.top + area.bottom - kHeight) / 2,
                                  kWidth, kHeight, owner, nullptr, instance, &state);
    if (!window)
        return std::nullopt;
    addControl(window, L"STATIC", options.label, 0, 12, 10, 270, 18, -1);
    if (!options.note.empty())
        addControl(window, L"STATIC", options.note, 0, 12, 30, 270, 18, -1);
    DWORD editStyle = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
    if (options.masked)
        editStyle |= ES_PASSWORD;
    if (options.digitsOnly)
        editStyle |= ES_NUMBER;
    state.edit = addControl(window, L"EDIT", L"", editStyle, 12, 52, 270, 22, kEditId);
    SendMessageW(state.edit, EM_LIMITTEXT, 64, 0);
    addControl(window, L"BUTTON", L"确 定", WS_TABSTOP | BS_DEFPUSHBUTTON, 130, 84, 72, 24, IDOK);
    addControl(window, L"BUTTON", L"取 消", WS_TABSTOP, 210, 84, 72, 24, IDCANCEL);

    if (owner)
        EnableWindow(owner, FALSE);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(state.edit);
    MSG message;
    // Enter and Esc are handled here whichever control has focus, before IsDialogMessageW sees
    // them.
    while (!state.done && GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_KEYDOWN && (message.wParam == VK_RETURN || message.wParam == VK_ESCAPE)) {
            finish(window, state, message.wParam == VK_RETURN);
            continue;
        }
        if (!IsDialogMessageW(window, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    if (!state.done)
        PostQuitMessage(static_cast<int>(message.wParam));  // WM_QUIT arrived: pass it on
    // The owner is enabled again before the prompt is destroyed, so activation returns to it and
    // not to another application.
    if (owner) {
        EnableWindow(owner, TRUE);
        SetForegroundWindow(owner);
    }
    DestroyWindow(window);
    if (!state.accepted)
        return std::nullopt;
    return state.text;
}

}  // namespace qw::reader
