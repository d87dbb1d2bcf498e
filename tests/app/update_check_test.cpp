// "版本更新" through the main window against a server on 127.0.0.1 named by the host settings:
// the questions and messages, the percentage in the hint panel, the file at the chosen path, and
// a click on the panel that stops the download. A program of its own (its own QTEST_MAIN).
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "app/main_window.h"
#include "common/gbk.h"
#include "support/local_http_server.h"

using namespace qw;

namespace {

// One call of the message hook, kept as text and title so each can be compared on its own.
struct Said {
    QString text;
    QString title;
};

// Builds the upgrade description the local server hands out: three CRLF-ended lines giving a name,
// the version and the download address, turned into GBK bytes by common::toGbk. Each test changes
// the version to steer what the window decides, and the address to point at a route on the same
// server.
QByteArray upgradeFile(const QString& version, const QString& address)
{
    const std::string text = "软件名称：青梧图书库\r\n版本：" + version.toStdString() + "\r\n下载地址："
                             + address.toStdString() + "\r\n";
    return QByteArray::fromStdString(common::toGbk(text));
}

}  // namespace

class UpdateCheckTest : public QObject {
    Q_OBJECT

private:
    // Downloads are saved here, and files() lists it, so a stopped download can be checked to
    // leave nothing behind.
    QTemporaryDir m_dir;
    // One server serves every test slot; each test routes "/qwsk//Upgrade.txt" again before it
    // starts a check.
    test::LocalHttpServer m_server;
    QList<Said> m_messages;
    // Holds both the yes/no questions and the save-path requests, in the order they were made.
    QStringList m_asked;
    QString m_savePath;
    QStringList m_hintTexts;  // every text the shown hint panel had

    // Clears what earlier tests recorded, then builds a MainWindow whose dialogs only record.
    // askYesNo always answers yes, and savePath logs "title|filter" into the same m_asked list and
    // returns m_savePath. Because both go into one list, the update question comes at index 0 and
    // the save-path request at index 1.
    std::unique_ptr<MainWindow> window()
    {
        m_messages.clear();
        m_asked.clear();
        m_hintTexts.clear();
        auto w = std::make_unique<MainWindow>();
        Dialogs d;
        d.message = [this](const QString& text, const QString& title) { m_messages.append({text, title}); };
        d.askYesNo = [this](const QString& text) {
            m_asked << text;
            // Every question is accepted, both "update?" and "stop the download?".
            return true;
        };
        d.savePath = [this](const QString& title, const QString& filter) {
            m_asked << title + "|" + filter;
            return m_savePath;
        };
        w->setDialogs(d);
        return w;
    }

    // Runs the event loop until done(), noting the hint panel's texts on the way.
    template <typename Done>
    bool runUntil(const MainWindow& w, Done done)
    {
        // Gives up after 60 s, so a check that never ends fails the QVERIFY instead of hanging the
        // run.
        QDeadlineTimer deadline(60000);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            // Waits at most 20 ms for events, so done() and the hint panel are polled at least
            // that often.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            // A text is added only when it differs from the last one, so the list counts changes
            // of the panel, not polls.
            if (w.hintShown() && (m_hintTexts.isEmpty() || m_hintTexts.last() != w.hintText()))
                m_hintTexts << w.hintText();
        }
        return true;
    }

    // Hidden is included so a partial file whose name starts with a dot also counts.
    QStringList files() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_server.start());
        // The primary and the mirror both point at the local server, so a check never leaves
        // 127.0.0.1.
        qputenv("QWBOOK_UPDATE_PRIMARY", m_server.base().toUtf8());
        qputenv("QWBOOK_UPDATE_MIRROR", m_server.base().toUtf8());
        // Any request for the single-slash path gets a 404, so only the double-slash route set in
        // each test can supply a version file.
        m_server.route(QStringLiteral("/qwsk/Upgrade.txt"), test::HttpRoute::answer(404, "not here"));
    }

    void answersWithoutDownload_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        // "3.2" equals the window's own version, which downloadsWithPercentageToThePath shows as
        // "当前版本：3.2", so the answer is that there is nothing newer.
        QTest::newRow("same version") << "3.2" << QStringLiteral("当前还没有更新版本~   ") << QStringLiteral("提示!");
        QTest::newRow("one character") << "4" << QStringLiteral("检查版本失败! ") << QStringLiteral("错误!");
    }

    void answersWithoutDownload()
    {
        QFETCH(QString, version);
        QFETCH(QString, message);
        QFETCH(QString, title);
        m_server.route(QStringLiteral("/qwsk//Upgrade.txt"), test::HttpRoute::ok(upgradeFile(version, m_server.url("/setup.exe"))));
        auto w = window();
        w->checkForUpdate();
        // Neither row leads to a download, so the first message ends the check.
        QVERIFY(runUntil(*w, [this] { return !m_messages.isEmpty(); }));
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0].text, message);
        QCOMPARE(m_messages[0].title, title);
        QVERIFY(m_asked.isEmpty());
    }

    void downloadsWithPercentageToThePath()
    {
        // 8 << 20 = 8,388,608 bytes, large enough for the hint panel to show at least two
        // different percentages.
        constexpr qint64 kSize = 8 << 20;
        m_server.route(QStringLiteral("/qwsk//Upgrade.txt"), test::HttpRoute::ok(upgradeFile("3.21", m_server.url("/setup.exe"))));
        m_server.route(QStringLiteral("/setup.exe"), test::HttpRoute::generated(kSize));
        m_savePath = m_dir.filePath(QStringLiteral("新版本.exe"));
        auto w = window();
        w->checkForUpdate();
        // The success message comes only after the file is written, so waiting for it covers the
        // whole check and download.
        QVERIFY(runUntil(*w, [this] { return !m_messages.isEmpty(); }));

        QCOMPARE(m_asked.value(0), QStringLiteral("检查到新版本,请问是否更新？   \r\n\r\n当前版本：3.2  更新到：3.21"));
        QCOMPARE(m_asked.value(1), QStringLiteral("请选择下载文件保存位置!|所有文件(*.*)"));
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0].text, QStringLiteral("新版本已成功下载到:") + m_savePath);
        QCOMPARE(m_messages[0].title, QStringLiteral("提示!"));
        QVERIFY(!w->hintShown());

        // Accepts texts such as "正在下载,请稍后 37.5%" or "正在下载,请稍后 100%": one to three digits and at
        // most one decimal.
        const QRegularExpression percent(QStringLiteral("^正在下载,请稍后 \\d{1,3}(\\.\\d)?%$"));
        QVERIFY2(!m_hintTexts.isEmpty(), "the hint panel never showed");
        for (const QString& t : m_hintTexts)
            QVERIFY2(percent.match(t).hasMatch(), qPrintable(t));
        QVERIFY2(m_hintTexts.size() >= 2, qPrintable(m_hintTexts.join(' ')));  // it moved while it ran

        QFile f(m_savePath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.size(), kSize);
        const QByteArray head = f.read(1000);
        for (int i = 0; i < head.size(); ++i)
            QCOMPARE(head[i], test::LocalHttpServer::generatedByte(i));
        f.close();
        // m_dir is shared, and userStopsTheDownload expects it to be empty, so the file must be
        // removed here.
        QVERIFY(QFile::remove(m_savePath));
    }

    void userStopsTheDownload_data()
    {
        QTest::addColumn<bool>("byMenu");
        QTest::newRow("click on the hint panel") << false;
        QTest::newRow("版本更新 again") << true;
    }

    void userStopsTheDownload()
    {
        QFETCH(bool, byMenu);
        m_server.route(QStringLiteral("/qwsk//Upgrade.txt"), test::HttpRoute::ok(upgradeFile("3.3", m_server.url("/big.exe"))));
        // 1 << 30 bytes (1 GiB), so the download is still running when the user stops it.
        m_server.route(QStringLiteral("/big.exe"), test::HttpRoute::generated(qint64{1} << 30));
        m_savePath = m_dir.filePath(QStringLiteral("big.exe"));
        // The server's counters keep adding up across tests and rows, so only the differences from
        // here are checked.
        const qint64 sentBefore = m_server.generatedSent();
        const qsizetype requestsBefore = m_server.requests().size();
        auto w = window();
        w->checkForUpdate();
        // Three different hint texts mean the download is running and reporting progress.
        QVERIFY(runUntil(*w, [this] { return m_hintTexts.size() >= 3; }));
        auto* hint = w->findChild<QLabel*>(QStringLiteral("图片框_提示"));
        QVERIFY(hint != nullptr);
        if (byMenu) {
            w->checkForUpdate();  // does not start a second check beside the running one
        } else {
            // Only a button release is sent, at (5, 5) inside the label.
            QMouseEvent click(QEvent::MouseButtonRelease, QPointF(5, 5), hint->mapToGlobal(QPointF(5, 5)),
                              Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(hint, &click);
        }
        // Both ways of stopping ask the same question, and the hook answers yes.
        QCOMPARE(m_asked.last(), QStringLiteral("正在下载新版本,是否停止下载？ "));
        QVERIFY(runUntil(*w, [&w] { return !w->hintShown(); }));
        QVERIFY(m_messages.isEmpty());  // stopping is the user's own choice
        QVERIFY2(files().isEmpty(), qPrintable(files().join(' ')));
        // Fewer than the full 1 GiB went out, so the stop really cut the transfer short.
        QVERIFY(m_server.generatedSent() - sentBefore < (qint64{1} << 30));
        // The menu asked about the running download and started no second one.
        QCOMPARE(m_server.requests().mid(requestsBefore),
                 (QStringList{QStringLiteral("/qwsk//Upgrade.txt"), QStringLiteral("/big.exe")}));
    }
};

QTEST_MAIN(UpdateCheckTest)
#include "update_check_test.moc"
