// "版本更新": asks whether a newer version exists and downloads it without blocking the window.
// The network work is services::UpdateClient's, on this thread's event loop; this file only asks
// and shows. While the download runs its progress is in the hint panel, and a click on the panel
// (or the menu item again) asks whether to stop it. One check runs at a time: there is one panel.
#include <QEvent>
#include <QMouseEvent>
#include <QUrl>

#include <functional>

#include "app/app_texts.h"
#include "app/main_window.h"
#include "common/app_settings.h"
#include "services/qt/update_client.h"
#include "services/update_check.h"

namespace qw {
namespace {


constexpr const char* kCheckFailed = "检查版本失败! ";
constexpr const char* kCheckFailedTitle = "错误!";
constexpr const char* kNoNewVersion = "当前还没有更新版本~   ";
constexpr const char* kNoticeTitle = "提示!";
constexpr const char* kUpdateQuestion = "检查到新版本,请问是否更新？   \r\n\r\n当前版本：";
constexpr const char* kUpdateTo = "  更新到：";
constexpr const char* kSaveTitle = "请选择下载文件保存位置!";
constexpr const char* kSaveFilter = "所有文件(*.*)";
constexpr const char* kDownloaded = "新版本已成功下载到:";
constexpr const char* kCannotOpenAddress = "不能打开网络文件,请确定地址存在! ";
constexpr const char* kCannotCreateFile = "不能打开本地的文件! ";
constexpr const char* kReadFailed = "读文件出错! ";
// Our own: how a running download is stopped.
constexpr const char* kStopQuestion = "正在下载新版本,是否停止下载？ ";
constexpr const char* kStopTip = "单击可停止下载";

// With this object name, later calls can find the one client among the window's direct children.
// It is created on the first check and reused after that.
constexpr const char* kClientName = "qw_update_client";

// A left click on the hint panel while a download runs.
class HintClick final : public QObject {
public:
    HintClick(QObject* parent, std::function<bool()> onClick) : QObject(parent), m_onClick(std::move(onClick)) {}

protected:
    // A left-button release is passed to the callback: true swallows the click, false lets the
    // panel handle it as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            return m_onClick();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> m_onClick;
};

}  // namespace

void MainWindow::checkForUpdate()
{
    auto* client = findChild<services::UpdateClient*>(QLatin1String(kClientName), Qt::FindDirectChildrenOnly);
    auto askStop = [this](services::UpdateClient* c) {
        if (c->downloading() && m_dialogs.askYesNo(QString::fromUtf8(kStopQuestion)))
            c->stop();
    };
    // Calling again during a download offers to stop it. A client that is still busy afterwards
    // gets no new fetch; an idle one fetches again with the signal connections it already has.
    if (client != nullptr) {
        if (client->downloading())
            askStop(client);
        if (client->busy())
            return;
    } else {
        client = new services::UpdateClient(this);
        client->setObjectName(QLatin1String(kClientName));
        // The filter is parented to the client, so it is deleted with the client. While nothing is
        // downloading it returns false and the click passes through.
        m_hint->installEventFilter(new HintClick(client, [client, askStop] {
            if (!client->downloading())
                return false;
            askStop(client);
            return true;
        }));
        connect(client, &services::UpdateClient::downloadProgress, this, [this](qint64 received, qint64 total) {
            const QString text = QString::fromStdString(services::downloadProgressText(total, received));
            // showHint is called only when the text has changed or the panel was hidden, not on
            // every progress signal.
            if (text != m_hint->text() || m_hint->isHidden())
                showHint(text);
        });
        connect(client, &services::UpdateClient::upgradeTextReady, this, [this, client](const QByteArray& bytes) {
            const services::UpgradeNotice notice = services::readUpgradeNotice(
                std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), texts::kProgramVersion);
            // An unreadable notice and an up-to-date one each end the check with their own
            // message; only a newer version goes on to the question.
            if (notice.verdict == services::UpgradeVerdict::Unreadable) {
                m_dialogs.message(QString::fromUtf8(kCheckFailed), QString::fromUtf8(kCheckFailedTitle));
                return;
            }
            if (notice.verdict == services::UpgradeVerdict::UpToDate) {
                m_dialogs.message(QString::fromUtf8(kNoNewVersion), QString::fromUtf8(kNoticeTitle));
                return;
            }
            const QString question = QString::fromUtf8(kUpdateQuestion) + QString::fromUtf8(texts::kProgramVersion)
                                     + QString::fromUtf8(kUpdateTo) + QString::fromStdString(notice.version);
            if (!m_dialogs.askYesNo(question))
                return;
            const QString path = m_dialogs.savePath(QString::fromUtf8(kSaveTitle), QString::fromUtf8(kSaveFilter));
            // The client is checked again after the two dialogs; if it is busy by then, no second
            // download starts.
            if (path.isEmpty() || client->busy())
                return;
            // A single-shot connection, made once per download, fires one time and then
            // disconnects, so handlers from earlier checks do not pile up on downloadFinished.
            connect(client, &services::UpdateClient::downloadFinished, this,
                    [this, path](services::DownloadFailure failure, const Status&) {
                        // Every outcome clears the panel and its stop tip, including a stop the
                        // user chose.
                        hideHint();
                        m_hint->setToolTip(QString());
                        switch (failure) {
                        case services::DownloadFailure::None:
                            m_dialogs.message(QString::fromUtf8(kDownloaded) + path, QString::fromUtf8(kNoticeTitle));
                            break;
                        case services::DownloadFailure::Address:
                            m_dialogs.message(QString::fromUtf8(kCannotOpenAddress), QString());
                            break;
                        case services::DownloadFailure::LocalFile:
                            m_dialogs.message(QString::fromUtf8(kCannotCreateFile), QString());
                            break;
                        case services::DownloadFailure::Read:
                            m_dialogs.message(QString::fromUtf8(kReadFailed), QString());
                            break;
                        case services::DownloadFailure::Stopped:
                            break;  // the user's own choice needs no message
                        }
                    },
                    Qt::SingleShotConnection);
            m_hint->setToolTip(QString::fromUtf8(kStopTip));
            // Progress text for 0 of 1 fills the panel until the client's first progress signal
            // arrives.
            showHint(QString::fromStdString(services::downloadProgressText(1, 0)));
            // The notice's address is trimmed of surrounding whitespace before it is turned into a
            // URL.
            client->download(QUrl(QString::fromStdString(notice.address).trimmed()), path);
        });
    }
    // Both the primary and the mirror address are handed over; which one serves the notice is up
    // to the client.
    client->fetchUpgradeText(QUrl(QString::fromStdString(services::primaryUpgradeAddress(common::updatePrimaryBase()))),
                             QUrl(QString::fromStdString(services::mirrorUpgradeAddress(common::updateMirrorBase()))));
}

}  // namespace qw
