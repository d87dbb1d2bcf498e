#include "services/background_music.h"

#include "services/music_list.h"

namespace qw::services {

const char* musicMenuCaption(MusicMenu menu)
{
    switch (menu) {
    case MusicMenu::On:
        return "关闭音乐(&B)";
    case MusicMenu::Off:
        return "打开音乐(&B)";
    case MusicMenu::NoList:
        return "背景音乐(&B)";
    }
    return "";
}

BackgroundMusic::BackgroundMusic(Player& player) : m_player(player) {}

void BackgroundMusic::setTimer(int periodMs)
{
    if (periodMs == m_timerPeriodMs)
        return;
    m_timerPeriodMs = periodMs;
    if (m_timerHandler)
        m_timerHandler(periodMs);
}

void BackgroundMusic::setMenu(MusicMenu menu)
{
    if (menu == m_menu)
        return;
    m_menu = menu;
    if (m_menuHandler)
        m_menuHandler(menu);
}

void BackgroundMusic::playEntry(int index)
{
    // Anything but a network address is passed over as an address that failed would be: the
    // next tick finds nothing playing and goes on.
    const AddressCheck check = checkAddress(m_musicList[static_cast<std::size_t>(index) - 1]);
    if (check.reason == SkipReason::None)
        m_player.play(std::string(check.address));
}

void BackgroundMusic::spreadReached(int spread, std::string_view playListText)
{
    if (spread == 1) {
        m_player.stop();
        setTimer(0);
        if (m_musicNext != 0)
            return;
        m_musicList = splitPlayList(playListText);
        setMenu(m_musicList.empty() ? MusicMenu::NoList : MusicMenu::On);
        m_musicNext = 1;
        return;
    }
    // Before the list is made (a book shown without resting on its cover first) there is
    // nothing to play yet.
    if (spread > 1 && m_timerPeriodMs == 0 && m_menu == MusicMenu::On && m_musicNext != 0
        && !m_musicList.empty())
        setTimer(kMusicStartMs);
}

void BackgroundMusic::tick()
{
    if (m_timerPeriodMs == 0)
        return;  // a tick that was under way when the timer stopped
    const int count = static_cast<int>(m_musicList.size());
    if (m_musicNext < 1 || m_musicNext > count) {
        setTimer(0);
        return;
    }
    const PlayState p = m_player.playState();
    if (p < PlayState::Playing || p > PlayState::Transitioning) {
        playEntry(m_musicNext);
        if (m_musicNext < count) {
            ++m_musicNext;
            setTimer(kMusicNextMs);
        } else if (m_musicHasPlayed) {
            m_musicNext = 1;
            setTimer(kMusicNextMs);
        } else {
            // The last entry has just been started and none was ever seen playing: this attempt
            // is the list's last.
            setTimer(0);
            setMenu(MusicMenu::Off);
        }
    } else if (p == PlayState::Playing) {
        m_musicHasPlayed = true;
    }
}

void BackgroundMusic::toggle()
{
    switch (m_menu) {
    case MusicMenu::On:
        m_player.stop();
        setTimer(0);
        setMenu(MusicMenu::Off);
        break;
    case MusicMenu::Off:
        setMenu(MusicMenu::On);
        if (m_musicNext != 0 && !m_musicList.empty())
            setTimer(kMusicStartMs);
        break;
    case MusicMenu::NoList:
        break;
    }
}

void BackgroundMusic::reset()
{
    m_player.stop();
    setTimer(0);
    m_musicNext = 0;
    m_musicList.clear();
}

}  // namespace qw::services
