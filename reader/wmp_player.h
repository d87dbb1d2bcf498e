// The background music's player: the Windows Media Player control, created without a window and
// driven by its automation names through IDispatch (URL, controls.play, controls.stop,
// playState). Where the control cannot be created (no Media Player, as under a bare Wine) every
// call does nothing and the state stays Undefined, which the play list takes for an address that
// failed: it tries each entry once and gives the list up.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>

#include "services/background_music.h"

namespace qw::reader {

class WmpPlayer : public services::Player {
public:
    // With `trace`, each address handed over and each new state the play list sees is one line on
    // stdout ("music play ADDRESS", "music state N").
    explicit WmpPlayer(bool trace = false) : m_trace(trace) {}
    ~WmpPlayer() override;
    WmpPlayer(const WmpPlayer&) = delete;
    WmpPlayer& operator=(const WmpPlayer&) = delete;

    void play(const std::string& address) override;
    void stop() override;
    services::PlayState playState() const override;

    // Whether the control exists (made on the first play).
    bool available() const { return m_player != nullptr; }

private:
    bool ensurePlayer();

    IDispatch* m_player = nullptr;
    bool m_tried = false;
    bool m_played = false;
    bool m_trace = false;
    mutable int m_lastState = -1;
};

}  // namespace qw::reader
