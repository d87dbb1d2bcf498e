#include "services/qt/media_player.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QUrl>

#include "services/music_list.h"

namespace qw::services {
namespace {

// Qt 6.4 aborts the process when it cannot load the media backend it is to use, so the plugin is
// looked up and loaded first, the way Qt finds it: by its key in a "multimedia" plugin folder.
bool backendLoads(const QString& key)
{
    for (const QString& path : QCoreApplication::libraryPaths()) {
        const QDir dir(path + QStringLiteral("/multimedia"));
        for (const QString& file : dir.entryList(QDir::Files)) {
            QPluginLoader loader(dir.absoluteFilePath(file));
            const QJsonObject meta = loader.metaData();
            if (meta.value(QStringLiteral("IID")).toString() != QStringLiteral("org.qt-project.Qt.QPlatformMediaPlugin"))
                continue;
            const QJsonArray keys = meta.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray();
            for (const QJsonValue& k : keys)
                if (k.toString().compare(key, Qt::CaseInsensitive) == 0 && loader.load())
                    return true;
        }
    }
    return false;
}

}  // namespace

MediaPlayer::MediaPlayer() = default;

MediaPlayer::~MediaPlayer()
{
    if (m_player)
        m_player->stop();
    m_player.reset();  // before the output it plays into
}

bool MediaPlayer::makePlayer()
{
    if (m_player)
        return true;
    if (m_unusable)
        return false;
    // Read once, when Qt first makes its media integration; an explicit choice is kept.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    if (!backendLoads(qEnvironmentVariable("QT_MEDIA_BACKEND"))) {
        m_unusable = true;
        return false;
    }
    m_output = std::make_unique<QAudioOutput>();
    m_player = std::make_unique<QMediaPlayer>();
    m_player->setAudioOutput(m_output.get());
    return true;
}

bool MediaPlayer::isAvailable()
{
    return makePlayer() && m_player->isAvailable();
}

void MediaPlayer::play(const std::string& address)
{
    const AddressCheck check = checkAddress(address);
    QUrl url;
    if (check.reason == SkipReason::None)
        url = QUrl(QString::fromUtf8(check.address.data(), static_cast<qsizetype>(check.address.size())),
                   QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty()) {
        stop();
        m_refused = true;
        return;
    }
    m_refused = false;
    if (!makePlayer())
        return;
    m_player->setSource(url);
    m_player->play();
}

void MediaPlayer::stop()
{
    if (m_player)
        m_player->stop();
}

PlayState MediaPlayer::playState() const
{
    if (m_refused || m_unusable)
        return PlayState::Stopped;
    if (!m_player)
        return PlayState::Undefined;
    return stateFor(m_player->playbackState(), m_player->mediaStatus(), m_player->error());
}

PlayState MediaPlayer::stateFor(QMediaPlayer::PlaybackState playback, QMediaPlayer::MediaStatus status,
                                QMediaPlayer::Error error)
{
    // Qt keeps the error of a failed address until the next source is set.
    if (error != QMediaPlayer::NoError || status == QMediaPlayer::InvalidMedia)
        return PlayState::Stopped;
    // Qt stays at EndOfMedia; read as "ended" it would hold the list at this entry for good.
    if (status == QMediaPlayer::EndOfMedia)
        return PlayState::Stopped;
    if (status == QMediaPlayer::NoMedia)
        return PlayState::Undefined;
    switch (playback) {
    case QMediaPlayer::PlayingState:
        if (status == QMediaPlayer::LoadingMedia)
            return PlayState::Transitioning;
        if (status == QMediaPlayer::StalledMedia)
            return PlayState::Buffering;
        return PlayState::Playing;
    case QMediaPlayer::PausedState:
        return PlayState::Paused;
    case QMediaPlayer::StoppedState:
        break;
    }
    return PlayState::Stopped;
}

}  // namespace qw::services
