/*
 * Runs the HTTP side of update checking on Qt's event loop: fetching the upgrade text from a
 * primary address with one fallback to a mirror, and downloading a file through a QSaveFile that
 * replaces the target only on commit. send builds each request and wires the shared stall timer
 * and the redirect check to it. The readyRead and finished slots then drive the state held in
 * m_mode, m_reply, m_body and m_file. refuse notes the first reason a request is being ended, and
 * the finished slots report that reason instead of the abort's own network error.
 */
#include "services/qt/update_client.h"

#include <QHostAddress>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "services/update_check.h"

namespace qw::services {
namespace {

constexpr int kMaxRedirects = 5;
constexpr qint64 kReadBufferBytes = 1 << 20;  // what Qt may hold before we write it out

// The system's proxy, as the user configured it, except for this machine, which no proxy
// can reach on the user's behalf.
class SystemProxyFactory final : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        const QString host = query.peerHostName();
        const QHostAddress address(host);
        if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0
            || (!address.isNull() && address.isLoopback()))
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return systemProxyForQuery(query);
    }
};

// 0 when the reply has no HTTP status, as after a connection error, which isSuccess reads as
// failure.
int statusCode(const QNetworkReply* reply)
{
    const QVariant v = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return v.isValid() ? v.toInt() : 0;
}

bool isSuccess(const QNetworkReply* reply)
{
    const int code = statusCode(reply);
    return code >= 200 && code < 300;
}

// -1 when there is no Content-Length, or it does not parse as a non-negative number; callers then
// skip the length check.
qint64 announcedLength(const QNetworkReply* reply)
{
    const QVariant v = reply->header(QNetworkRequest::ContentLengthHeader);
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok && n >= 0 ? n : -1;
}

std::string utf8(const QString& s)
{
    return s.toStdString();
}

}  // namespace

UpdateClient::UpdateClient(QObject* parent) : QObject(parent)
{
    m_manager.setProxyFactory(new SystemProxyFactory);  // the manager owns it
    // Our own timer, not the request's transfer timeout: Qt 6.4's never ends a request that
    // stalls after a redirect.
    m_stall.setSingleShot(true);
    m_stall.setInterval(kDefaultStallTimeoutMs);
    connect(&m_stall, &QTimer::timeout, this, &UpdateClient::onStalled);
}

UpdateClient::~UpdateClient()
{
    // Disconnecting first keeps the abort's finished signal from reaching slots of an object being
    // destroyed.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    m_file.reset();  // an unfinished download leaves nothing
}

QNetworkReply* UpdateClient::send(const QUrl& url, bool forDownload)
{
    QNetworkRequest request(url);
    // With this policy Qt waits for redirectAllowed, emitted from onRedirected, before it follows
    // a redirect.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    // The cache is bypassed both ways, so each request reaches the server.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Accept", "*/*");
    request.setRawHeader("Accept-Language", "zh-cn");
    if (forDownload)
        request.setRawHeader("Accept-Encoding", "identity");  // store the file, not a gzip of it
    request.setRawHeader("Pragma", "no-cache");
    request.setRawHeader("Cache-Control", "no-cache");
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QByteArrayLiteral("Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)"));
    QNetworkReply* reply = m_manager.get(request);
    // Qt stops reading from the socket once this much is unread, so a large download goes to disk
    // in chunks instead of being held in memory.
    if (forDownload)
        reply->setReadBufferSize(kReadBufferBytes);
    connect(reply, &QNetworkReply::redirected, this, &UpdateClient::onRedirected);
    // Headers and each progress report restart the single-shot stall timer, and the end stops it,
    // so it fires only after a full interval without any sign of life.
    connect(reply, &QNetworkReply::metaDataChanged, &m_stall, qOverload<>(&QTimer::start));
    connect(reply, &QNetworkReply::downloadProgress, &m_stall, qOverload<>(&QTimer::start));
    connect(reply, &QNetworkReply::finished, &m_stall, &QTimer::stop);
    m_reply = reply;
    // Started here too, so a server that never answers is also caught.
    m_stall.start();
    return reply;
}

void UpdateClient::onStalled()
{
    // Once a reason is noted, the request is already being ended.
    if (!m_reply || !m_refusal.ok())
        return;
    const std::string where = utf8(m_reply->url().toDisplayString());
    const std::string quiet = std::to_string(m_stall.interval()) + " ms";
    // Without a 2xx status, no usable answer came, so it is an address failure; with one, the body
    // had begun, so it is a read error.
    if (isSuccess(m_reply))
        refuse(DownloadFailure::Read, Status::ioError(where + ": no data for " + quiet));
    else
        refuse(DownloadFailure::Address, Status::notFound(where + ": no answer for " + quiet));
    // The abort leads to the finished slot, which reports the reason just noted.
    m_reply->abort();
}

void UpdateClient::onRedirected(const QUrl& url)
{
    if (!m_reply)
        return;
    const QString from = m_reply->url().scheme().toLower();
    const QString to = url.scheme().toLower();
    // Allowed: any hop to https, and http to http. A hop from https to http, or to any other
    // scheme, is refused. An allowed hop restarts the stall timer.
    if (to == QLatin1String("https") || (to == from && to == QLatin1String("http"))) {
        m_stall.start();
        emit m_reply->redirectAllowed();
        return;
    }
    refuse(DownloadFailure::Address,
           Status::notSupported("redirect from " + utf8(m_reply->url().toDisplayString()) + " to "
                                + utf8(url.toDisplayString()) + " refused: only https or the same scheme"));
    m_reply->abort();
}

// --- Upgrade.txt -------------------------------------------------------------------------------

void UpdateClient::fetchUpgradeText(const QUrl& primary, const QUrl& mirror)
{
    m_mode = Mode::FetchPrimary;
    m_mirror = mirror;
    m_body.clear();
    m_stopRequested = false;
    // Passing None always clears, so no reason from an earlier request remains.
    refuse(DownloadFailure::None, Status());
    QNetworkReply* reply = send(primary, false);
    connect(reply, &QNetworkReply::readyRead, this, &UpdateClient::onFetchData);
    connect(reply, &QNetworkReply::finished, this, &UpdateClient::onFetchFinished);
}

void UpdateClient::onFetchData()
{
    // Signals from any reply other than the running one are ignored.
    if (!m_reply || sender() != m_reply)
        return;
    m_body += m_reply->readAll();
    // The cap is checked after each chunk; past it, the body is dropped and the request refused,
    // which the finished slot turns into an empty text.
    if (m_body.size() > kMaxUpgradeTextBytes) {
        m_body.clear();
        refuse(DownloadFailure::Address, Status::invalidArgument("the answer is too large for an upgrade text"));
        m_reply->abort();
    }
}

void UpdateClient::onFetchFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (reply == nullptr || reply != m_reply)
        return;
    // The remainder is read only when no reason is noted, so a refused body stays empty.
    if (m_refusal.ok())
        m_body += reply->readAll();
    const bool usable = reply->error() == QNetworkReply::NoError && isSuccess(reply) && m_refusal.ok();
    QByteArray text = usable ? m_body : QByteArray();
    // m_reply and the refusal are cleared before a mirror request, so send can take the slot and
    // the mirror starts with no reason noted.
    m_reply = nullptr;
    reply->deleteLater();
    m_body.clear();
    refuse(DownloadFailure::None, Status());
    // Falls back once: only from FetchPrimary and only when namesProduct rejects the text. The
    // mirror's result is emitted whatever it holds.
    if (m_mode == Mode::FetchPrimary && !m_stopRequested
        && !namesProduct(std::string_view(text.constData(), static_cast<std::size_t>(text.size())))) {
        m_mode = Mode::FetchMirror;
        QNetworkReply* next = send(m_mirror, false);
        connect(next, &QNetworkReply::readyRead, this, &UpdateClient::onFetchData);
        connect(next, &QNetworkReply::finished, this, &UpdateClient::onFetchFinished);
        return;
    }
    if (m_stopRequested)
        text.clear();
    m_mode = Mode::Idle;
    emit upgradeTextReady(text);
}

// --- the download ------------------------------------------------------------------------------

void UpdateClient::download(const QUrl& address, const QString& path)
{
    m_mode = Mode::Download;
    m_path = path;
    m_received = 0;
    m_stopRequested = false;
    refuse(DownloadFailure::None, Status());
    m_file.reset();
    // A bad address is reported through a zero-delay timer, so downloadFinished never comes before
    // download returns; m_pendingFinish keeps busy() true until then.
    if (!address.isValid() || address.host().isEmpty() || !isDownloadAddress(utf8(address.toString()))) {
        m_pendingFinish = true;
        const Status cause = Status::invalidArgument("not an http or https address: " + utf8(address.toDisplayString()));
        QTimer::singleShot(0, this, [this, cause] {
            m_pendingFinish = false;
            finishDownload(DownloadFailure::Address, cause);
        });
        return;
    }
    QNetworkReply* reply = send(address, true);
    connect(reply, &QNetworkReply::readyRead, this, &UpdateClient::onDownloadData);
    connect(reply, &QNetworkReply::finished, this, &UpdateClient::onDownloadFinished);
}

bool UpdateClient::openTarget()
{
    // Opened lazily, on the first data of a 2xx answer, so an error answer never touches the disk.
    m_file = std::make_unique<QSaveFile>(m_path);
    if (m_file->open(QIODevice::WriteOnly))
        return true;
    refuse(DownloadFailure::LocalFile,
           Status::ioError("cannot create a file beside " + utf8(m_path) + ": " + utf8(m_file->errorString())));
    // On failure m_file stays null.
    m_file.reset();
    return false;
}

void UpdateClient::onDownloadData()
{
    if (!m_reply || sender() != m_reply || !m_refusal.ok())
        return;
    QNetworkReply* reply = m_reply;
    // The status is checked for every chunk, so an error page is refused before any of it is
    // written.
    if (!isSuccess(reply)) {
        refuse(DownloadFailure::Address, Status::notFound("the server answered " + std::to_string(statusCode(reply))
                                                          + " for " + utf8(reply->url().toDisplayString())));
        reply->abort();
        return;
    }
    if (!m_file && !openTarget()) {
        reply->abort();
        return;
    }
    const QByteArray chunk = reply->readAll();
    // A short write counts as a failure.
    if (m_file->write(chunk) != chunk.size()) {
        refuse(DownloadFailure::LocalFile, Status::ioError("cannot write " + utf8(m_path) + ": " + utf8(m_file->errorString())));
        reply->abort();
        return;
    }
    m_received += chunk.size();
    emit downloadProgress(m_received, announcedLength(reply));
}

void UpdateClient::onDownloadFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (reply == nullptr || reply != m_reply)
        return;
    // Data that arrived with the end goes through the same path as readyRead.
    if (reply->error() == QNetworkReply::NoError && m_refusal.ok() && isSuccess(reply))
        onDownloadData();  // what arrived with the end
    // Cleared before finishDownload, so busy() is false when downloadFinished is emitted.
    // deleteLater keeps the reply readable for the rest of this slot.
    m_reply = nullptr;
    reply->deleteLater();

    // Order of precedence: a stop, then a noted reason, then the HTTP status, then a network
    // error, then the length, then the file.
    if (m_stopRequested)
        return finishDownload(DownloadFailure::Stopped, Status::ioError("the download was stopped"));
    if (!m_refusal.ok())
        return finishDownload(m_refused, m_refusal);
    const std::string where = utf8(reply->url().toDisplayString());
    if (!isSuccess(reply)) {
        // Without a status, the network error text is the only explanation, as for a host that
        // cannot be resolved.
        const std::string why = statusCode(reply) != 0 ? "the server answered " + std::to_string(statusCode(reply))
                                                      : utf8(reply->errorString());
        return finishDownload(DownloadFailure::Address, Status::notFound(where + ": " + why));
    }
    if (reply->error() != QNetworkReply::NoError)
        return finishDownload(DownloadFailure::Read, Status::ioError(where + ": " + utf8(reply->errorString())));
    const qint64 total = announcedLength(reply);
    // 900 of 1000 announced bytes is a read error. With no announced length, any amount is
    // accepted.
    if (total >= 0 && m_received != total)
        return finishDownload(DownloadFailure::Read,
                              Status::ioError(where + ": " + std::to_string(m_received) + " of "
                                              + std::to_string(total) + " bytes arrived"));
    // Makes sure a target exists before commit, even when no data slot opened one.
    if (!m_file && !openTarget())
        return finishDownload(DownloadFailure::LocalFile, m_refusal);
    // Commit puts the temporary file in the path's place; on failure the old file stays.
    if (!m_file->commit())
        return finishDownload(DownloadFailure::LocalFile,
                              Status::ioError("cannot store " + utf8(m_path) + ": " + utf8(m_file->errorString())));
    m_file.reset();
    finishDownload(DownloadFailure::None, Status());
}

void UpdateClient::refuse(DownloadFailure failure, Status cause)
{
    // The first reason other than None wins, and later ones are ignored while it is noted. None
    // always clears, which each new request and each finish do.
    if (failure != DownloadFailure::None && !m_refusal.ok())
        return;
    m_refused = failure;
    m_refusal = std::move(cause);
}

void UpdateClient::finishDownload(DownloadFailure failure, Status cause)
{
    if (m_file) {
        // cancelWriting keeps the reset from putting anything at the target path.
        m_file->cancelWriting();
        m_file.reset();  // removes the temporary file
    }
    m_mode = Mode::Idle;
    refuse(DownloadFailure::None, Status());
    emit downloadFinished(failure, cause);
}

void UpdateClient::stop()
{
    // Only a running request can be stopped; its abort leads to the finished slot, which checks
    // m_stopRequested. A pending bad-address finish has no reply and is not affected.
    if (!m_reply)
        return;
    m_stopRequested = true;
    m_reply->abort();
}

}  // namespace qw::services
