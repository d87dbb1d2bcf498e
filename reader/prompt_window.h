// A small modal window that asks for one line of text: the reading password before the book
// shows, and a page number from the menu. Built from standard controls at run time (no dialog
// resource), so the reader carries nothing but its book.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace qw::reader {

struct PromptOptions {
    std::wstring title;
    std::wstring label;
    std::wstring note;     // a second line under the label (a failed try); may be empty
    bool masked = false;   // password characters
    bool digitsOnly = false;
};

// The text typed, or nullopt for Cancel, Esc or the close button. `owner` (may be null) is
// disabled while the prompt is open.
std::optional<std::wstring> askText(HWND owner, const PromptOptions& options);

}  // namespace qw::reader
