// The background music of the open book: which entry of its play list plays when, driven by the
// window's music timer (时钟_播放) and by the spread the book comes to rest on. It does no audio
// work and reads no clock: it hands addresses to a Player, polls the player's state when the
// timer fires, and says through two handlers what period the timer should have (0 = stopped)
// and what the music menu item should read.
//
// State (process-wide in the window that owns it):
//   MusicList       entries of the open book's list, made on the first rest on the front cover
//   MusicNext       1-based entry to play next; 0 = the list is not made for the open book yet
//   MusicHasPlayed  set once the player has been seen playing; never cleared
//   menu            On "关闭音乐(&B)", Off "打开音乐(&B)", NoList "背景音乐(&B)"
//   timer period    0, 1000 (to start) or 2000 (between entries)
//
//   no list yet --spread 1--> idle --spread > 1 with menu On, or toggle on--> playing
//   playing --spread 1, toggle off, list given up--> idle;  any --reset--> no list yet
//
// Invariants: the timer runs only while MusicNext is in 1..size of MusicList and the menu is On;
// the player is only ever given an address that checkAddress accepts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qw::services {

// The player's state, numbered as the play list's rules count them.
enum class PlayState : std::uint8_t {
    Undefined = 0,
    Stopped = 1,
    Paused = 2,
    Playing = 3,
    ScanForward = 4,
    ScanReverse = 5,
    Buffering = 6,
    Waiting = 7,
    MediaEnded = 8,
    Transitioning = 9,
    Ready = 10,
    Reconnecting = 11,
};

// What the play list drives. An address that cannot be played must leave the player in a state
// outside Playing..Transitioning; a finished one too (MediaEnded only in passing).
class Player {
public:
    virtual ~Player() = default;
    virtual void play(const std::string& address) = 0;
    virtual void stop() = 0;  // nothing when no address has been played yet
    virtual PlayState playState() const = 0;
};

enum class MusicMenu : std::uint8_t { On, Off, NoList };

const char* musicMenuCaption(MusicMenu menu);  // the item's text, UTF-8

inline constexpr int kMusicStartMs = 1000;
inline constexpr int kMusicNextMs = 2000;

class BackgroundMusic {
public:
    explicit BackgroundMusic(Player& player);

    // Called with 0 to stop the timer, or with the period to (re)start it with. Only on changes.
    void setTimerHandler(std::function<void(int periodMs)> handler) { m_timerHandler = std::move(handler); }
    // Called when the menu item's caption changes.
    void setMenuHandler(std::function<void(MusicMenu)> handler) { m_menuHandler = std::move(handler); }

    // The book came to rest on `spread`; `playListText` is the open book's stored list (GBK,
    // CR LF), read only the first time the front cover is reached.
    void spreadReached(int spread, std::string_view playListText);
    // The timer fired.
    void tick();
    // The music menu item was chosen.
    void toggle();
    // Another book is about to be opened or created.
    void reset();

    MusicMenu menu() const { return m_menu; }
    int timerPeriodMs() const { return m_timerPeriodMs; }
    int musicNext() const { return m_musicNext; }
    bool hasPlayed() const { return m_musicHasPlayed; }
    const std::vector<std::string>& musicList() const { return m_musicList; }

private:
    void setTimer(int periodMs);
    void setMenu(MusicMenu menu);
    void playEntry(int index);

    Player& m_player;
    std::function<void(int)> m_timerHandler;
    std::function<void(MusicMenu)> m_menuHandler;
    std::vector<std::string> m_musicList;
    int m_musicNext = 0;
    bool m_musicHasPlayed = false;
    MusicMenu m_menu = MusicMenu::On;
    int m_timerPeriodMs = 0;
};

}  // namespace qw::services
