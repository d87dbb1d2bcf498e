// UpdateClient: the network half of "版本更新" over Qt Network, on the event loop of the thread
// that owns it (the UI thread): nothing here blocks.
//
// fetchUpgradeText asks the primary for Upgrade.txt and, when its answer does not name the
// product (an error, an error page, nothing), the mirror; upgradeTextReady then carries the text
// to read (empty when neither answered). A failed request counts as an empty body.
//
// download stores the body of an http or https address at a path. The bytes go to a temporary
// file beside the path, which takes the path's name only when the whole body has arrived: a
// download that fails or is stopped leaves nothing new, and a file that was at the path stays
// as it was. Only 2xx answers are stored (an error page is not the file). Redirects are followed
// only to https or to the scheme already in use. A request that gets no byte for the stall
// timeout (30 s) ends: as no answer before the response, as a read error within the body. The
// body is asked for without content coding, so what is stored is the resource itself. An
// Upgrade.txt over 1 MiB counts as no answer.
//
// The object never runs or opens what it downloaded.
#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSaveFile>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <memory>

#include "common/status.h"

namespace qw::services {

// Which step of a download failed; each has its own message in the window.
enum class DownloadFailure : std::uint8_t {
    None,
    Address,    // not http(s), unreachable, refused redirect, no 2xx answer
    LocalFile,  // the temporary file beside the path cannot be made, written or renamed
    Read,       // the transfer broke off or stalled midway, or ended short of its length
    Stopped,    // stop() was called
};

class UpdateClient : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultStallTimeoutMs = 30000;
    static constexpr qint64 kMaxUpgradeTextBytes = 1 << 20;  // an Upgrade.txt is a few lines

    explicit UpdateClient(QObject* parent = nullptr);
    ~UpdateClient() override;
    UpdateClient(const UpdateClient&) = delete;
    UpdateClient& operator=(const UpdateClient&) = delete;

    // Requires: !busy().
    void fetchUpgradeText(const QUrl& primary, const QUrl& mirror);
    // Requires: !busy(). Ends with downloadFinished, never synchronously.
    void download(const QUrl& address, const QString& path);
    // Ends a running fetch (upgradeTextReady with an empty text) or download (Stopped).
    void stop();

    void setStallTimeout(int ms) { m_stall.setInterval(ms); }

    bool busy() const { return m_reply != nullptr || m_pendingFinish; }
    bool downloading() const { return m_mode == Mode::Download && busy(); }

signals:
    void upgradeTextReady(const QByteArray& gbkText);
    // total: the announced length, or -1 when the server gave none.
    void downloadProgress(qint64 received, qint64 total);
    void downloadFinished(qw::services::DownloadFailure failure, const qw::Status& cause);

private:
    enum class Mode : std::uint8_t { Idle, FetchPrimary, FetchMirror, Download };

    QNetworkReply* send(const QUrl& url, bool forDownload);
    void onRedirected(const QUrl& url);
    void onStalled();
    void onFetchData();
    void onFetchFinished();
    void onDownloadData();
    void onDownloadFinished();
    bool openTarget();
    // Notes why the running request is being ended; the first reason counts.
    void refuse(DownloadFailure failure, Status cause);
    void finishDownload(DownloadFailure failure, Status cause);

    QNetworkAccessManager m_manager;
    QPointer<QNetworkReply> m_reply;
    Mode m_mode = Mode::Idle;
    QUrl m_mirror;
    QByteArray m_body;
    QString m_path;
    std::unique_ptr<QSaveFile> m_file;
    qint64 m_received = 0;
    bool m_stopRequested = false;
    bool m_pendingFinish = false;
    QTimer m_stall;  // restarted by every sign of life of the request
    DownloadFailure m_refused = DownloadFailure::None;
    Status m_refusal;  // why we ended the running request, when we did
};

}  // namespace qw::services
