// The background-music player over Qt Multimedia: a QMediaPlayer with a QAudioOutput, made on the
// first address played, so a book without music never starts the media stack. Headless machines
// have no audio device, on which the ffmpeg backend crashes; the gstreamer backend is chosen
// (QT_MEDIA_BACKEND) unless the environment names another. Without a backend that loads, the
// player stays silent and every address reads as failed.
//
// Only http and https addresses with a host are played; play() refuses anything else, stopping
// what played, so the play list moves on. State is polled; nothing is signalled.
// Needs a QCoreApplication and its event loop; UI thread only.
#pragma once

#include <QMediaPlayer>

#include <memory>
#include <string>

#include "services/background_music.h"

class QAudioOutput;

namespace qw::services {

class MediaPlayer final : public Player {
public:
    MediaPlayer();
    ~MediaPlayer() override;
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    void play(const std::string& address) override;
    void stop() override;
    PlayState playState() const override;

    // Whether Qt has a working media backend here (this makes the player); without one every
    // address fails.
    bool isAvailable();

    // How Qt's playback state, media status and error read as the play list's state. A finished
    // or failed address reads Stopped, so the next tick plays the next entry.
    static PlayState stateFor(QMediaPlayer::PlaybackState playback, QMediaPlayer::MediaStatus status,
                              QMediaPlayer::Error error);

    // For inspection; null until the first address is played or isAvailable() is asked.
    const QMediaPlayer* qtPlayer() const { return m_player.get(); }

private:
    bool makePlayer();

    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
    bool m_refused = false;   // the last address was not one we play
    bool m_unusable = false;  // no media backend loads here: every address fails, silently
};

}  // namespace qw::services
