// Small Windows helpers of the reader: UTF-8 <-> UTF-16 at the API boundary, the environment
// switches its tests use, and the one way a failure reaches the user (a message box, and the
// same line on stderr so a test can read it).
//
// Environment:
//   QWREADER_NO_DIALOGS=1  failures go to stderr only; no box waits for a click
//   QWREADER_AT_ORIGIN=1   the window opens at the screen's top-left corner, not centred
//   QWREADER_TRACE=1       one line "spread N" on stdout each time the book comes to rest, "mode N"
//                          when another flip mode is chosen, and the music player's addresses and
//                          states ("music play URL", "music state N")
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace qw::reader {

std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view text);

// True when the variable is set to anything but "" or "0".
bool environmentFlag(const wchar_t* name);

// The line on stderr, then (unless QWREADER_NO_DIALOGS) a message box with `title`.
void reportFailure(HWND owner, std::string_view text, std::string_view title);
// One line on stdout, written at once.
void traceLine(std::string_view text);

}  // namespace qw::reader
