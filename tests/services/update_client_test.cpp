// The update check over the network, against a server on 127.0.0.1: which Upgrade.txt is read,
// and what a download leaves at the chosen path when it succeeds, breaks, is refused or stopped.
#include "services/qt/update_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <optional>
#include <string>
#include <vector>

#include "common/gbk.h"
#include "services/update_check.h"
#include "support/local_http_server.h"

namespace qw::services {
namespace {

using test::HttpRoute;
using test::LocalHttpServer;

// Creates the one application object that every test in the process shares. argc and argv are
// static because QGuiApplication keeps references to them for as long as it lives. The offscreen
// platform is set before the application is constructed, and only when the environment has not
// already chosen a platform, so the tests can run without a display.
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

// Pumps the event loop until done() returns true or 60 seconds pass. Each wait is capped at 50 ms,
// so done() is checked again soon after every event. It returns false on timeout, and each caller
// asserts on that result.
template <typename Done>
bool runUntil(Done done)
{
    QDeadlineTimer deadline(60000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// The server records exact request paths, and the assertions below compare against these two
// strings. The double slash in the primary path therefore has to match what the client actually
// requests.
const QString kPrimaryPath = QStringLiteral("/qwsk//Upgrade.txt");
const QString kMirrorPath = QStringLiteral("/qwsk/Upgrade.txt");

// Builds the text of an upgrade file with CRLF line breaks and converts it to GBK bytes. With
// endWithCrLf false, the CRLF after the address is dropped, and the case table expects such a file
// to be Unreadable.
QByteArray upgradeFile(const char* version, const std::string& address, bool endWithCrLf = true)
{
    std::string text = "软件名称：青梧图书库\r\n版本：" + std::string(version) + "\r\n下载地址：" + address;
    if (endWithCrLf)
        text += "\r\n";
    return QByteArray::fromStdString(common::toGbk(text));
}

// Fills the body with a deterministic pattern. The i / 251 term keeps it from repeating every 256
// bytes, so bytes written at a wrong offset do not match by chance. For example, byte 0 is 0, but
// byte 256 is (1792 + 1) & 0xFF = 1.
QByteArray bodyOf(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return b;
}

// Passed to the client as its stall timeout in SetUp. It keeps the stalled-body case short
// compared with runUntil's 60-second limit.
constexpr int kStallMs = 1500;

class UpdateClientTest : public ::testing::Test {
protected:
    // Each handler only stores what its signal carries. The helpers below reset these fields
    // before a request and then poll them until the matching signal has arrived.
    void SetUp() override
    {
        ensureApp();
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(dir.isValid());
        client.setStallTimeout(kStallMs);
        QObject::connect(&client, &UpdateClient::upgradeTextReady, [this](const QByteArray& t) { fetched = t; });
        QObject::connect(&client, &UpdateClient::downloadProgress,
                         [this](qint64 received, qint64 total) { progress.push_back({received, total}); });
        QObject::connect(&client, &UpdateClient::downloadFinished, [this](DownloadFailure f, const Status& s) {
            failure = f;
            cause = s;
        });
    }

    // Asks for the primary address first and the mirror second, both built from the site's base
    // address. It waits for upgradeTextReady and parses the result against version 3.2. If the
    // text never arrives, the expectation fails and an empty text is parsed instead.
    UpgradeNotice check(const LocalHttpServer& site)
    {
        fetched.reset();
        const QString base = site.base();
        client.fetchUpgradeText(QUrl(QString::fromStdString(primaryUpgradeAddress(base.toStdString()))),
                                QUrl(QString::fromStdString(mirrorUpgradeAddress(base.toStdString()))));
        EXPECT_TRUE(runUntil([this] { return fetched.has_value(); }));
        const QByteArray text = fetched.value_or(QByteArray());
        return readUpgradeNotice(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), "3.2");
    }

    // Waits for downloadFinished, then requires that the client is no longer busy. If the signal
    // never came, it returns None, so the caller's comparison with the expected failure also
    // fails.
    DownloadFailure download(const QString& address, const QString& path)
    {
        failure.reset();
        progress.clear();
        client.download(QUrl(address), path);
        EXPECT_TRUE(runUntil([this] { return failure.has_value(); }));
        EXPECT_FALSE(client.busy());
        return failure.value_or(DownloadFailure::None);
    }

    QString target(const char* name = "setup.exe") const { return dir.filePath(QString::fromLatin1(name)); }
    // Hidden files are listed too, so a temporary file left beside the target would show up in the
    // comparisons.
    QStringList filesInDir() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // Returns an empty array when the file cannot be opened, so a missing file compares as empty.
    static QByteArray contents(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    struct Progress {
        qint64 received, total;
    };

    LocalHttpServer server;
    QTemporaryDir dir;
    UpdateClient client;
    // Stays empty until upgradeTextReady fires; check() resets it before each request.
    std::optional<QByteArray> fetched;
    // Stays empty until downloadFinished fires; cause holds the status that came with it.
    std::optional<DownloadFailure> failure;
    Status cause;
    std::vector<Progress> progress;
};

// Each case gets its own fresh server, so requests() lists only that check's requests. Every
// verdict is judged against version 3.2.
TEST_F(UpdateClientTest, UpgradeTextFromPrimaryOrMirror)
{
    const std::string address = "http://127.0.0.1/qwsk/setup.exe";
    const HttpRoute newer = HttpRoute::ok(upgradeFile("3.21", address));
    struct Case {
        const char* name;
        std::optional<HttpRoute> primary;  // nullopt: the server answers 404
        std::optional<HttpRoute> mirror;
        UpgradeVerdict verdict;
        bool mirrorAsked;
    };
    // A primary that answers 404 or 500 sends the client to the mirror, even when its body is a
    // valid upgrade file. A 200 answer sends it to the mirror only when the body is not upgrade
    // text, such as HTML. A 200 in the upgrade format is final even when it is Unreadable, as with
    // version "4" or a missing final CRLF. Whatever the mirror returns is what gets parsed.
    const Case cases[] = {
        {"3.2 is no newer version", HttpRoute::ok(upgradeFile("3.2", address)), newer, UpgradeVerdict::UpToDate, false},
        {"3.21 is offered", newer, std::nullopt, UpgradeVerdict::Newer, false},
        {"\"4\" is too short to read", HttpRoute::ok(upgradeFile("4", address)), newer, UpgradeVerdict::Unreadable, false},
        {"address without CR LF at the end", HttpRoute::ok(upgradeFile("3.21", address, false)), newer,
         UpgradeVerdict::Unreadable, false},
        {"primary's error page sends us to the mirror", HttpRoute::ok("<html>Service Unavailable</html>"), newer,
         UpgradeVerdict::Newer, true},
        {"primary's 404 sends us to the mirror", std::nullopt, newer, UpgradeVerdict::Newer, true},
        {"a 404 that names the product is still an error",
         HttpRoute::answer(404, upgradeFile("3.3", address)), HttpRoute::ok(upgradeFile("3.2", address)),
         UpgradeVerdict::UpToDate, true},
        {"the mirror is used whatever it holds", HttpRoute::answer(500, "oops"), HttpRoute::ok("<html>nothing</html>"),
         UpgradeVerdict::Unreadable, true},
        {"neither answers", std::nullopt, std::nullopt, UpgradeVerdict::Unreadable, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer site;
        ASSERT_TRUE(site.start());
        if (c.primary)
            site.route(kPrimaryPath, *c.primary);
        if (c.mirror)
            site.route(kMirrorPath, *c.mirror);
        const UpgradeNotice n = check(site);
        EXPECT_EQ(n.verdict, c.verdict);
        // On failure, prints every recorded request path so the order of fallback can be seen.
        EXPECT_EQ(site.requests().contains(kMirrorPath), c.mirrorAsked) << site.requests().join(' ').toStdString();
        // Whatever happens afterwards, the primary must be the first address requested.
        EXPECT_EQ(site.requests().value(0), kPrimaryPath);
    }
}

TEST_F(UpdateClientTest, UnreachablePrimaryFallsBackToMirror)
{
    server.route(kMirrorPath, HttpRoute::ok(upgradeFile("3.3", "http://127.0.0.1/qwsk/setup.exe")));
    // Listening on port 0 picks a free port; closing the server again leaves a port where
    // connections are refused.
    QTcpServer closed;  // a port that was free a moment ago and now refuses
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    fetched.reset();
    client.fetchUpgradeText(QUrl(QStringLiteral("http://127.0.0.1:%1/qwsk//Upgrade.txt").arg(port)),
                            QUrl(server.url(kMirrorPath)));
    ASSERT_TRUE(runUntil([this] { return fetched.has_value(); }));
    // Version 3.3 from the mirror is newer than 3.2.
    EXPECT_EQ(readUpgradeNotice(fetched->toStdString(), "3.2").verdict, UpgradeVerdict::Newer);
}

TEST_F(UpdateClientTest, DownloadStoresTheWholeBodyAtThePath)
{
    // The body is 307217 bytes, which is 300 KiB plus 17, so the text for the run without a length
    // shows 300KB.
    const QByteArray body = bodyOf(300 * 1024 + 17);
    server.route(QStringLiteral("/len"), HttpRoute::ok(body));
    server.route(QStringLiteral("/nolen"), HttpRoute::withoutLength(body));
    struct Case {
        const char* path;
        qint64 announced;
        const char* lastText;
    };
    const Case cases[] = {
        {"/len", body.size(), "正在下载,请稍后 100%"},
        // Without a length there is nothing to divide by: the bytes received are shown.
        {"/nolen", -1, "正在下载,请稍后 300KB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Skipping the leading slash names the files "len" and "nolen".
        const QString path = target(c.path + 1);
        ASSERT_EQ(download(server.url(QString::fromLatin1(c.path)), path), DownloadFailure::None) << cause.toString();
        EXPECT_EQ(contents(path), body);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back().received, body.size());
        // The announced total is the body size when a length is sent, and -1 when it is not.
        EXPECT_EQ(progress.back().total, c.announced);
        EXPECT_EQ(downloadProgressText(progress.back().total, progress.back().received), c.lastText);
    }
    // Exactly the two downloaded files must exist, with no temporary file left over.
    EXPECT_EQ(filesInDir(), (QStringList{QStringLiteral("len"), QStringLiteral("nolen")}));
}

TEST_F(UpdateClientTest, FailedDownloadLeavesNothingUnderTheChosenName)
{
    const QByteArray body = bodyOf(200 * 1024);
    // "/cut" sends 100 KiB of the 200 KiB body and then drops the connection. "/stall" sends 50
    // KiB and then goes quiet until the 1500 ms stall timeout ends the download as a read failure.
    server.route(QStringLiteral("/cut"), HttpRoute::cut(body, 100 * 1024));
    server.route(QStringLiteral("/to-ftp"), HttpRoute::redirect("ftp://127.0.0.1/setup.exe"));
    server.route(QStringLiteral("/to-file"), HttpRoute::redirect("file:///etc/hostname"));
    server.route(QStringLiteral("/to-http"), HttpRoute::redirect(server.url(QStringLiteral("/len")).toUtf8()));
    // Replacing the first four characters, "http", with "https" keeps the same host, port and
    // path.
    server.route(QStringLiteral("/to-https"), HttpRoute::redirect(server.url(QStringLiteral("/len")).replace(0, 4, "https").toUtf8()));
    server.route(QStringLiteral("/len"), HttpRoute::ok(body));
    server.route(QStringLiteral("/stall"), HttpRoute::stall(body, 50 * 1024));
    LocalHttpServer silent;
    ASSERT_TRUE(silent.start());
    silent.setSilent(true);

    struct Case {
        const char* name;
        QString address;
        QString path;
        DownloadFailure failure;
    };
    const Case cases[] = {
        {"connection cut midway", server.url(QStringLiteral("/cut")), target(), DownloadFailure::Read},
        {"body stalls midway", server.url(QStringLiteral("/stall")), target(), DownloadFailure::Read},
        {"host never answers", silent.url(QStringLiteral("/setup.exe")), target(), DownloadFailure::Address},
        {"404 page is not the file", server.url(QStringLiteral("/missing")), target(), DownloadFailure::Address},
        {"redirect to ftp refused", server.url(QStringLiteral("/to-ftp")), target(), DownloadFailure::Address},
        {"redirect to file refused", server.url(QStringLiteral("/to-file")), target(), DownloadFailure::Address},
        {"not an http address", QStringLiteral("file:///etc/hostname"), target(), DownloadFailure::Address},
        {"no such folder", server.url(QStringLiteral("/len")), dir.filePath(QStringLiteral("no/such/setup.exe")),
         DownloadFailure::LocalFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A file the user agreed to replace stays as it was until a whole new one has arrived.
        QFile old(target());
        // The old file is rewritten before every case, so each one starts from the same
        // replaceable file at the target.
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("old installer");
        old.close();
        // The failure kind must match the case, and the status reported with it must be an error.
        EXPECT_EQ(download(c.address, c.path), c.failure) << cause.toString();
        EXPECT_FALSE(cause.ok());
        EXPECT_EQ(contents(target()), QByteArray("old installer"));
        EXPECT_EQ(filesInDir(), QStringList{QStringLiteral("setup.exe")});  // no temporary file left
    }

    // A redirect within http is followed; one to https is followed too (it fails here only
    // because nothing speaks TLS on that port), while the refusals above never left http.
    QFile::remove(target());
    // After the old file is removed, a redirect within http must complete and leave the whole body
    // at the target.
    EXPECT_EQ(download(server.url(QStringLiteral("/to-http")), target()), DownloadFailure::None) << cause.toString();
    EXPECT_EQ(contents(target()), body);
    QFile::remove(target());
    // The https redirect must end as an address failure. Its cause must not be NotSupported, and
    // no file may remain.
    EXPECT_EQ(download(server.url(QStringLiteral("/to-https")), target()), DownloadFailure::Address);
    EXPECT_NE(cause.code(), StatusCode::NotSupported) << cause.toString();
    EXPECT_TRUE(filesInDir().isEmpty());
}

TEST_F(UpdateClientTest, StoppedGigabyteDownloadLeavesNoFile)
{
    // 1 GiB, generated by the server as it is sent.
    constexpr qint64 kGigabyte = qint64{1} << 30;
    server.route(QStringLiteral("/big"), HttpRoute::generated(kGigabyte));
    failure.reset();
    progress.clear();
    client.download(QUrl(server.url(QStringLiteral("/big"))), target());
    // Waits until at least 4 MiB (4 << 20) has arrived or the download has ended; an early end
    // fails the next assertion.
    ASSERT_TRUE(runUntil([this] { return (!progress.empty() && progress.back().received >= 4 << 20) || failure; }));
    ASSERT_FALSE(failure.has_value()) << cause.toString();
    EXPECT_TRUE(client.downloading());
    EXPECT_EQ(progress.back().total, kGigabyte);
    client.stop();
    ASSERT_TRUE(runUntil([this] { return failure.has_value(); }));
    EXPECT_EQ(*failure, DownloadFailure::Stopped);
    EXPECT_FALSE(client.busy());
    EXPECT_TRUE(filesInDir().isEmpty());
    // The server must have sent less than 128 MiB (kGigabyte / 8). This shows that stop() closed
    // the transfer instead of reading it to the end.
    EXPECT_LT(server.generatedSent(), kGigabyte / 8);
}

}  // namespace
}  // namespace qw::services
