// The player over Qt Multimedia against a server on 127.0.0.1 that serves generated WAV files.
// It waits for real playback through the event loop, with a deadline; without a media backend
// the playback tests skip.
#include "services/qt/media_player.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/music_list.h"

namespace qw::services {
namespace {

void ensureApp()
{
    static int argc = 1;
    static char name[] = "qw_services_tests";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (QCoreApplication::instance() == nullptr)
        new QGuiApplication(argc, argv);  // lives until the process ends
}

void processEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A mono 16-bit PCM WAV of a tone.
QByteArray makeWav(int milliseconds, int hz)
{
    constexpr int kRate = 8000;
    const int samples = kRate * milliseconds / 1000;
    QByteArray pcm;
    for (int i = 0; i < samples; ++i) {
        const auto v = static_cast<qint16>(8000 * std::sin(2 * M_PI * hz * i / kRate));
        pcm.append(static_cast<char>(v & 0xFF)).append(static_cast<char>((v >> 8) & 0xFF));
    }
    auto u32 = [](QByteArray& b, quint32 v) {
        for (int k = 0; k < 4; ++k)
            b.append(static_cast<char>((v >> (8 * k)) & 0xFF));
    };
    auto u16 = [](QByteArray& b, quint16 v) {
        b.append(static_cast<char>(v & 0xFF)).append(static_cast<char>(v >> 8));
    };
    QByteArray wav("RIFF");
    u32(wav, static_cast<quint32>(36 + pcm.size()));
    wav.append("WAVEfmt ");
    u32(wav, 16);
    u16(wav, 1);  // PCM
    u16(wav, 1);  // mono
    u32(wav, kRate);
    u32(wav, kRate * 2);
    u16(wav, 2);
    u16(wav, 16);
    wav.append("data");
    u32(wav, static_cast<quint32>(pcm.size()));
    return wav + pcm;
}

// One request per connection: GET of a known path gets the file, anything else a 404.
class WavServer {
public:
    bool start()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    void add(const QString& path, QByteArray body) { m_files[path] = std::move(body); }
    std::string url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path).toStdString();
    }
    const QStringList& requests() const { return m_requests; }

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
        }
    }
    void read(QTcpSocket* socket)
    {
        QByteArray& head = m_heads[socket];
        head += socket->readAll();
        if (!head.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> line = head.left(head.indexOf("\r\n")).split(' ');
        m_heads.erase(socket);
        const QString path = line.size() >= 2 ? QString::fromLatin1(line[1]) : QString();
        m_requests.append(path);
        const auto file = m_files.find(path);
        if (line[0] == "GET" && file != m_files.end()) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: audio/x-wav\r\nContent-Length: "
                          + QByteArray::number(file->second.size()) + "\r\nConnection: close\r\n\r\n");
            socket->write(file->second);
        } else {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        }
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    std::map<QString, QByteArray> m_files;
    std::map<QTcpSocket*, QByteArray> m_heads;
    QStringList m_requests;
};

// What the play list saw: each address handed over, and Qt's own status at every poll.
class WatchedPlayer final : public Player {
public:
    explicit WatchedPlayer(MediaPlayer& player) : m_player(player) {}

    struct Poll {
        PlayState state;
        QMediaPlayer::MediaStatus status;
    };

    void play(const std::string& address) override
    {
        plays.push_back(address);
        pollsBefore.push_back(std::move(m_polls));
        m_polls.clear();
        m_player.play(address);
    }
    void stop() override { m_player.stop(); }
    PlayState playState() const override
    {
        const PlayState s = m_player.playState();
        m_polls.push_back({s, m_player.qtPlayer()->mediaStatus()});
        return s;
    }

    std::vector<std::string> plays;
    std::vector<std::vector<Poll>> pollsBefore;  // polls between the previous play and this one

private:
    MediaPlayer& m_player;
    mutable std::vector<Poll> m_polls;
};

bool sawPlaying(const std::vector<WatchedPlayer::Poll>& polls)
{
    for (const auto& p : polls)
        if (p.state == PlayState::Playing)
            return true;
    return false;
}

class MediaPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        if (!player.isAvailable())
            GTEST_SKIP() << "Qt Multimedia has no usable backend here (QT_MEDIA_BACKEND="
                         << qgetenv("QT_MEDIA_BACKEND").constData()
                         << "); install gstreamer1.0-plugins-base and -good";
        ASSERT_TRUE(server.start());
        server.add(QStringLiteral("/a.wav"), makeWav(400, 440));
        server.add(QStringLiteral("/b.wav"), makeWav(400, 660));
    }

    // Ticks faster than the window's timer would: the order of events is what counts here.
    template <typename Done>
    bool tickUntil(BackgroundMusic& music, Done done)
    {
        QDeadlineTimer deadline(30000);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            processEventsFor(50);
            music.tick();
        }
        return true;
    }

    WavServer server;
    MediaPlayer player;
};

TEST_F(MediaPlayerTest, PlaysTheListInTurnMovingOnAtTheEndOfEachTrack)
{
    WatchedPlayer watched(player);
    BackgroundMusic music(watched);
    const std::string a = server.url(QStringLiteral("/a.wav"));
    const std::string missing = server.url(QStringLiteral("/missing.wav"));
    const std::string b = server.url(QStringLiteral("/b.wav"));
    const std::string stored = joinPlayList({a, missing, "file:///etc/hostname", b});
    music.spreadReached(1, stored);
    music.spreadReached(2, stored);

    ASSERT_TRUE(tickUntil(music, [&] { return watched.plays.size() >= 4; }))
        << "plays: " << watched.plays.size() << ", requests: "
        << server.requests().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(watched.plays, (std::vector<std::string>{a, missing, b, a}));
    EXPECT_TRUE(music.hasPlayed());

    // a played to its end before the missing file was asked for; the missing one failed, and b
    // followed; b ended before a came round again.
    ASSERT_EQ(watched.pollsBefore.size(), 4u);
    EXPECT_TRUE(sawPlaying(watched.pollsBefore[1]));
    EXPECT_EQ(watched.pollsBefore[1].back().status, QMediaPlayer::EndOfMedia);
    EXPECT_FALSE(sawPlaying(watched.pollsBefore[2]));
    EXPECT_EQ(watched.pollsBefore[2].back().state, PlayState::Stopped);
    EXPECT_TRUE(sawPlaying(watched.pollsBefore[3]));
    EXPECT_EQ(watched.pollsBefore[3].back().status, QMediaPlayer::EndOfMedia);

    // The file address reached neither the player nor the server.
    for (const QString& path : server.requests())
        EXPECT_TRUE(path == "/a.wav" || path == "/b.wav" || path == "/missing.wav") << path.toStdString();
}

TEST_F(MediaPlayerTest, RefusesAnythingButNetworkAddresses)
{
    player.play(server.url(QStringLiteral("/a.wav")));
    QDeadlineTimer deadline(30000);
    while (player.playState() != PlayState::Playing && !deadline.hasExpired())
        processEventsFor(20);
    ASSERT_EQ(player.playState(), PlayState::Playing);
    const QUrl playing = player.qtPlayer()->source();

    for (const char* address : {"file:///etc/hostname", "javascript:alert(1)", "a.wav", "", "http:///x"}) {
        SCOPED_TRACE(address);
        player.play(address);
        EXPECT_EQ(player.playState(), PlayState::Stopped);
        EXPECT_EQ(player.qtPlayer()->playbackState(), QMediaPlayer::StoppedState);
        EXPECT_EQ(player.qtPlayer()->source(), playing);
    }
    processEventsFor(200);
    for (const QString& path : server.requests())
        EXPECT_EQ(path, QStringLiteral("/a.wav"));
}

// Qt 6.4 aborts when told to use a backend it cannot load; the player must see that coming and
// stay silent. Run in a fresh process, before anything there has touched Qt Multimedia.
TEST(MediaPlayerDeathTest, WithoutABackendEveryAddressFailsQuietly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qputenv("QT_MEDIA_BACKEND", "no-such-backend");
            ensureApp();
            MediaPlayer player;
            player.play("http://127.0.0.1:9/a.wav");
            const bool silent = player.playState() == PlayState::Stopped && !player.isAvailable()
                && player.qtPlayer() == nullptr;
            player.stop();
            std::_Exit(silent ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MediaPlayerStateTest, QtStatesReadAsTheListExpects)
{
    using P = QMediaPlayer;
    struct Row {
        const char* name;
        P::PlaybackState playback;
        P::MediaStatus status;
        P::Error error;
        PlayState expected;
    };
    const Row rows[] = {
        {"nothing set", P::StoppedState, P::NoMedia, P::NoError, PlayState::Undefined},
        {"connecting", P::PlayingState, P::LoadingMedia, P::NoError, PlayState::Transitioning},
        {"playing", P::PlayingState, P::BufferedMedia, P::NoError, PlayState::Playing},
        {"playing on a thin buffer", P::PlayingState, P::BufferingMedia, P::NoError, PlayState::Playing},
        {"stalled", P::PlayingState, P::StalledMedia, P::NoError, PlayState::Buffering},
        {"paused", P::PausedState, P::BufferedMedia, P::NoError, PlayState::Paused},
        {"ended", P::StoppedState, P::EndOfMedia, P::NoError, PlayState::Stopped},
        {"ended before the state caught up", P::PlayingState, P::EndOfMedia, P::NoError, PlayState::Stopped},
        {"unreachable", P::StoppedState, P::InvalidMedia, P::ResourceError, PlayState::Stopped},
        {"network error while playing", P::PlayingState, P::BufferedMedia, P::NetworkError, PlayState::Stopped},
        {"stopped", P::StoppedState, P::LoadedMedia, P::NoError, PlayState::Stopped},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MediaPlayer::stateFor(row.playback, row.status, row.error), row.expected);
    }
}

}  // namespace
}  // namespace qw::services
