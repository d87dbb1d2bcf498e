#include "services/background_music.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qw::services {
namespace {

// A player on a simulated clock, behaving as the list expects of a real one: a known address
// buffers, plays for its length, reads MediaEnded briefly and then Stopped; any other address
// fails at once (Ready, the state a player is left in by an address it cannot open).
class FakePlayer final : public Player {
public:
    static constexpr int kLoadMs = 300;
    static constexpr int kEndedMs = 500;

    void addTrack(const std::string& address, int lengthMs) { m_lengths[address] = lengthMs; }

    void play(const std::string& address) override
    {
        plays.emplace_back(now, address);
        m_current = address;
        m_startedAt = now;
        m_stopped = false;
    }
    void stop() override
    {
        if (!m_current.empty())
            m_stopped = true;
    }
    PlayState playState() const override
    {
        if (m_current.empty())
            return PlayState::Undefined;
        if (m_stopped)
            return PlayState::Stopped;
        const auto track = m_lengths.find(m_current);
        if (track == m_lengths.end())
            return PlayState::Ready;
        const int t = now - m_startedAt;
        if (t < kLoadMs)
            return PlayState::Buffering;
        if (t < kLoadMs + track->second)
            return PlayState::Playing;
        if (t < kLoadMs + track->second + kEndedMs)
            return PlayState::MediaEnded;
        return PlayState::Stopped;
    }

    int now = 0;
    std::vector<std::pair<int, std::string>> plays;  // (time, address)

private:
    std::map<std::string, int> m_lengths;
    std::string m_current;
    int m_startedAt = 0;
    bool m_stopped = false;
};

using Plays = std::vector<std::pair<int, std::string>>;

// The window's timer on the simulated clock: a period set restarts it, as QTimer::start does.
class MusicTest : public ::testing::Test {
protected:
    MusicTest()
    {
        music.setTimerHandler([this](int period) {
            m_period = period;
            m_nextTick = player.now + period;
        });
    }

    void runFor(int ms)
    {
        const int end = player.now + ms;
        while (m_period > 0 && m_nextTick <= end) {
            player.now = m_nextTick;
            m_nextTick += m_period;
            music.tick();
        }
        player.now = end;
    }

    // Rests on the cover (the list is made), then opens the book.
    void openPastCover(const std::string& stored)
    {
        music.spreadReached(1, stored);
        music.spreadReached(2, stored);
    }

    FakePlayer player;
    BackgroundMusic music{player};

private:
    int m_period = 0;
    int m_nextTick = 0;
};

const std::string kA = "http://h/a.mp3";
const std::string kB = "http://h/b.mp3";

TEST_F(MusicTest, TwoPlayableAddressesPlayInTurnAndLoop)
{
    player.addTrack(kA, 5000);
    player.addTrack(kB, 5000);
    music.spreadReached(1, kA + "\r\n" + kB + "\r\n");
    EXPECT_EQ(music.menu(), MusicMenu::On);
    EXPECT_EQ(music.timerPeriodMs(), 0);
    runFor(5000);
    EXPECT_TRUE(player.plays.empty()) << "silent on the cover";

    music.spreadReached(2, "");
    runFor(30000);
    // a starts a second after the cover is left, at 6000, and ends at 6000 + 300 + 5000 (+500
    // ended): the tick at 12000 is the first to find it stopped.
    EXPECT_EQ(player.plays, (Plays{{6000, kA}, {12000, kB}, {18000, kA}, {24000, kB}, {30000, kA}}));
    EXPECT_TRUE(music.hasPlayed());
    EXPECT_EQ(music.menu(), MusicMenu::On);
}

TEST_F(MusicTest, AListWhoseEveryAddressFailsIsTriedOnceThenGivenUp)
{
    std::vector<MusicMenu> menus;
    music.setMenuHandler([&](MusicMenu m) { menus.push_back(m); });
    openPastCover("http://h/x\r\nhttp://h/y\r\nhttp://h/z");
    runFor(20000);
    EXPECT_EQ(player.plays, (Plays{{1000, "http://h/x"}, {3000, "http://h/y"}, {5000, "http://h/z"}}));
    EXPECT_EQ(music.timerPeriodMs(), 0);
    EXPECT_EQ(menus, std::vector<MusicMenu>{MusicMenu::Off});
    EXPECT_STREQ(musicMenuCaption(music.menu()), "打开音乐(&B)");

    // Switching it on tries the last entry once more.
    music.toggle();
    EXPECT_EQ(music.menu(), MusicMenu::On);
    runFor(20000);
    EXPECT_EQ(player.plays.size(), 4u);
    EXPECT_EQ(player.plays.back(), (std::pair<int, std::string>{21000, "http://h/z"}));
    EXPECT_EQ(music.menu(), MusicMenu::Off);
}

TEST_F(MusicTest, OnePlayableAddressPlaysOnceAndOnceMoreWhenSwitchedOn)
{
    player.addTrack(kA, 3000);
    openPastCover(kA);
    runFor(1000);
    // Given up at once (nothing was seen playing yet), but the track is not cut off.
    EXPECT_EQ(player.plays, (Plays{{1000, kA}}));
    EXPECT_EQ(music.menu(), MusicMenu::Off);
    EXPECT_EQ(music.timerPeriodMs(), 0);
    runFor(1000);
    EXPECT_EQ(player.playState(), PlayState::Playing);

    runFor(10000);
    music.toggle();
    runFor(12000);
    // No tick ever sees it playing, so each switch-on plays it once.
    EXPECT_EQ(player.plays, (Plays{{1000, kA}, {13000, kA}}));
    EXPECT_EQ(music.menu(), MusicMenu::Off);
}

TEST_F(MusicTest, ClosingOnTheCoverStopsAndReopeningGoesOnWithTheNextEntry)
{
    player.addTrack(kA, 5000);
    player.addTrack(kB, 5000);
    const std::string stored = kA + "\r\n" + kB;
    openPastCover(stored);
    runFor(3000);
    ASSERT_EQ(player.playState(), PlayState::Playing);

    music.spreadReached(1, "http://other/list.mp3");
    EXPECT_EQ(player.playState(), PlayState::Stopped);
    EXPECT_EQ(music.timerPeriodMs(), 0);
    runFor(10000);
    EXPECT_EQ(player.plays.size(), 1u);

    // Turning pages past the cover does not restart a running timer; the cover does not remake
    // the list of the same book.
    music.spreadReached(2, "");
    music.spreadReached(3, "");
    runFor(1000);
    EXPECT_EQ(player.plays, (Plays{{1000, kA}, {14000, kB}}));
    EXPECT_EQ(music.musicList(), (std::vector<std::string>{kA, kB}));
}

TEST_F(MusicTest, ABookWithoutAListNeverStartsTheTimer)
{
    for (const char* stored : {"", "\r\n"}) {
        SCOPED_TRACE(stored);
        music.reset();
        music.spreadReached(1, stored);
        if (*stored == '\0') {
            EXPECT_EQ(music.menu(), MusicMenu::NoList);
            EXPECT_STREQ(musicMenuCaption(music.menu()), "背景音乐(&B)");
            music.spreadReached(2, stored);
            music.toggle();
            EXPECT_EQ(music.timerPeriodMs(), 0);
            EXPECT_EQ(music.menu(), MusicMenu::NoList);
        } else {
            // One empty entry is a list: it is tried, plays nothing and is given up.
            music.spreadReached(2, stored);
            runFor(5000);
            EXPECT_EQ(music.menu(), MusicMenu::Off);
        }
        EXPECT_TRUE(player.plays.empty());
    }
}

TEST_F(MusicTest, EntriesThatAreNoNetworkAddressesAreNeverPlayedAndCostOneTick)
{
    player.addTrack(kA, 1000);
    openPastCover("file:///etc/passwd\r\n\r\njavascript:alert(1)\r\n../a.mp3\r\n" + kA);
    runFor(20000);
    ASSERT_FALSE(player.plays.empty());
    EXPECT_EQ(player.plays.front(), (std::pair<int, std::string>{9000, kA}));
    for (const auto& [when, address] : player.plays)
        EXPECT_EQ(address, kA) << "at " << when;
}

TEST_F(MusicTest, SwitchingOffStopsTheTrackAndKeepsItOffPastTheCover)
{
    player.addTrack(kA, 5000);
    player.addTrack(kB, 5000);
    openPastCover(kA + "\r\n" + kB);
    runFor(3000);
    music.toggle();
    EXPECT_EQ(music.menu(), MusicMenu::Off);
    EXPECT_EQ(player.playState(), PlayState::Stopped);
    music.spreadReached(1, "");
    music.spreadReached(2, "");
    runFor(10000);
    EXPECT_EQ(player.plays.size(), 1u);

    music.toggle();
    EXPECT_EQ(music.timerPeriodMs(), kMusicStartMs);
    runFor(1000);
    EXPECT_EQ(player.plays.back(), (std::pair<int, std::string>{14000, kB}));
}

TEST_F(MusicTest, ResetMakesTheListAgainFromTheNextBook)
{
    player.addTrack(kA, 5000);
    player.addTrack(kB, 5000);
    openPastCover(kA);
    runFor(3000);
    music.reset();
    EXPECT_EQ(player.playState(), PlayState::Stopped);
    EXPECT_EQ(music.timerPeriodMs(), 0);

    // The new book shows before it rests on its cover: nothing to play yet.
    music.spreadReached(2, "");
    runFor(5000);
    EXPECT_EQ(player.plays.size(), 1u);

    openPastCover(kB);
    runFor(1000);
    EXPECT_EQ(player.plays.back(), (std::pair<int, std::string>{9000, kB}));
    EXPECT_EQ(music.musicList(), std::vector<std::string>{kB});
}

}  // namespace
}  // namespace qw::services
