/*
 * Builds a reader executable from the open book session. The constructor fills any empty hooks
 * with standard dialogs, lays out the seven single-line fields, the about box, the icon box and
 * the footer, then shows the default icon. chooseIcon replaces m_icon only after the chosen file
 * passes exebuilder::firstIconImage. build collects the fields, disables the window and runs
 * bookfile::buildReader. The build's progress callback lets the event loop paint at most every 40
 * ms. The status line then shows one of three outcomes. m_building turns away a second build or an
 * icon choice while one is running.
 */
#include "app/exe_builder_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "app/app_texts.h"
#include "chrome/chrome_look.h"
#include "chrome/dialog_painter.h"
#include "chrome/frame_shape.h"
#include "chrome/push_button.h"
#include "bookfile/book_session_exe.h"
#include "exebuilder/pe_resources.h"
#include "resources/default_icon.h"

namespace qw {

namespace {

// Fixed window texts: the caption, the two file dialogs and the status lines a build can end with.
constexpr const char* kTitle = "生成可执行EXE图书!";
constexpr const char* kIconCaption = "ICO图标(32*32)";
constexpr const char* kIconDialogTitle = "自定义ICO图标,规格最好为32*32大小";
constexpr const char* kIconDialogFilter = "ICO图标(*.ico) (*.ico)";
constexpr const char* kSaveDialogTitle = "生成EXE文件保存位置";
constexpr const char* kSaveDialogFilter = "EXE可执行文件(*.exe) (*.exe)";
constexpr const char* kBuilding = "提示：正在编译EXE图书,请稍后...";
constexpr const char* kBuildFailed = "提示：编译EXE图书失败!";
constexpr const char* kIconFailed = "提示：自定义图标错误!";
constexpr const char* kBuilt = "提示：EXE图书编译完成!";
// Our own: a chosen file that is no icon (or cannot be read), and a build without the reader.
constexpr const char* kNotAnIcon = "无法识别的ICO图标文件：";
constexpr const char* kNoReaderProgram = "此版本未附带阅读器程序(qwreader.exe),无法生成EXE电子书。";

// kCaptions and kFieldNames are indexed in Field order, the same order buildFields uses for the
// defaults, so entry i of each belongs to m_fields[i].
constexpr const char* kCaptions[] = {"阅读密码：", "版本：", "名称：", "作者：", "连接地址：", "描述：", "版权："};
constexpr const char* kAboutCaption = "关于文本：";
constexpr const char* kFieldNames[] = {"编辑框_密码", "编辑框_版本", "编辑框_名称", "编辑框_作者",
                                       "编辑框_主页", "编辑框_描述", "编辑框_版权"};

// An icon file larger than this is no icon of a reader.
constexpr qint64 kMaxIconFileBytes = 4 * 1024 * 1024;

// Geometry: captions right-aligned before the boxes, the icon column on the right.
constexpr int kCaptionX = 8;
// Captions are 72 px wide starting at x 8, so they end at x 80, just left of the boxes at x 84.
constexpr int kCaptionWidth = 72;
constexpr int kBoxX = 84;
constexpr int kBoxWidth = 208;
constexpr int kBoxHeight = 20;
constexpr int kFirstRowY = 46;
// Row i starts at y 46 + 27·i: Password at 46, Rights (i = 6) at 208, and the about caption after
// the last row at 46 + 7·27 = 235.
constexpr int kRowStep = 27;
constexpr int kIconColumnX = 304;
// A 32 px icon at x 343 sits centred in the icon column from x 304 to the window's 420 px edge,
// less its 6 px margin.
constexpr int kIconX = 343;
constexpr int kIconY = 76;
constexpr int kStatusWidth = 198;
constexpr int kButtonWidth = 65;
constexpr int kButtonHeight = 22;

// Between two turns of the event loop during a build: painting stays smooth, the build fast.
constexpr qint64 kPaintEveryMs = 40;

// QString::toStdString yields UTF-8, which is the form the session's text fields take.
std::string utf8(const QString& s)
{
    return s.toStdString();
}

// A view into the array's own storage with no copy: it is valid only while that QByteArray lives
// unchanged.
common::ByteSpan spanOf(const QByteArray& a)
{
    return {reinterpret_cast<const std::byte*>(a.constData()), static_cast<std::size_t>(a.size())};
}

// Copies the built-in icon into a QByteArray, so m_icon can later be replaced by a file's bytes in
// the same form.
QByteArray defaultIconBytes()
{
    const auto icon = resources::defaultIcon();
    return QByteArray(reinterpret_cast<const char*>(icon.data()), static_cast<qsizetype>(icon.size()));
}

// The engine's picture for page 2 is the cover image handed to the dressed dialog; the main window
// uses the same page for its dialogs.
QByteArray coverOf(bookfile::BookSession& session)
{
    const common::Bytes cover = session.engine().pagePicture(2);
    return QByteArray(reinterpret_cast<const char*>(cover.data()), static_cast<qsizetype>(cover.size()));
}

// Three white bands: top 35 px alpha 0 to 200, the middle from y 36 at 230, the bottom 35 px 150
// to 100.
void paintBuilderBands(QPainter& painter, int width, int height)
{
    chrome::paintWhiteBand(painter, {QRect(0, 0, width, 35), 0, 200});
    // For the 364 px window the middle band covers the 292 rows from y 36, and the bottom band
    // starts at y 329.
    chrome::paintWhiteBand(painter, {QRect(0, 36, width, height - 72), 230, 230});
    chrome::paintWhiteBand(painter, {QRect(0, height - 35, width, 35), 150, 100});
}

// The busy sign beside the status line: eight frames of a ring of dots, one of them dark.
QImage busyStrip()
{
    // All frames sit side by side in one strip, 128 × 16 px, which the animation box steps through
    // as 8 frames.
    constexpr int kFrames = 8;
    constexpr int kSide = 16;
    QImage strip(kSide * kFrames, kSide, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int f = 0; f < kFrames; ++f)
        for (int d = 0; d < kFrames; ++d) {
            // Dot d lies at angle 45°·d on a ring of radius 5.5 around the frame's centre (8, 8);
            // with its 1.8 radius it ends by x 15.3, inside the 16 px frame.
            const double a = 2 * M_PI * d / kFrames;
            // Only the dot whose index equals the frame is dark, so playing the frames in order
            // moves the dark dot once around the ring.
            const int alpha = d == f ? 220 : 60;
            p.setBrush(QColor(3, 105, 197, alpha));
            p.drawEllipse(QPointF(f * kSide + kSide / 2.0 + 5.5 * std::cos(a), kSide / 2.0 + 5.5 * std::sin(a)), 1.8,
                          1.8);
        }
    return strip;
}

QLineEdit* makeBox(QWidget* parent, const QRect& rect)
{
    // The frame is drawn one pixel up and left of the box and is made first, so the edit box
    // created after it lies above it.
    new chrome::FrameShape(parent, rect.adjusted(-1, -1, 0, 0));
    auto* box = new QLineEdit(parent);
    box->setFrame(false);
    box->setFont(chrome::chromeFont());
    // Both the attribute and the style sheet are set so the dialog's painted bands show through
    // the box.
    box->setAttribute(Qt::WA_TranslucentBackground);
    box->setStyleSheet(QStringLiteral("background: transparent;"));
    box->setGeometry(rect);
    return box;
}

// 图片框_ico: acts on a left-button release inside it.
class IconBox : public QLabel {
public:
    IconBox(QWidget* parent, std::function<void()> action) : QLabel(parent), m_action(std::move(action))
    {
        setCursor(Qt::PointingHandCursor);
        setAlignment(Qt::AlignCenter);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A press dragged off the box and released outside it does nothing; only a left release
        // inside runs the action.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_action();
    }

private:
    std::function<void()> m_action;
};

}  // namespace

ExeBuilderWindow::ExeBuilderWindow(bookfile::BookSession& session, common::ByteSpan readerProgram,
                                   ExeBuilderHooks hooks, QWidget* parent)
    : DressedDialog({QString::fromUtf8(kTitle), QSize(kWidth, kHeight), coverOf(session)}, parent),
      m_session(session), m_readerProgram(readerProgram), m_hooks(std::move(hooks)), m_icon(defaultIconBytes())
{
    // Modeless, so the main window stays usable while it is open.
    setModal(false);
    // Each empty hook gets a standard dialog parented to this window; a caller may pass its own
    // instead.
    if (!m_hooks.openPath)
        m_hooks.openPath = [this](const QString& title, const QString& filter) {
            return QFileDialog::getOpenFileName(this, title, QString(), filter);
        };
    if (!m_hooks.savePath)
        m_hooks.savePath = [this](const QString& title, const QString& filter) {
            return QFileDialog::getSaveFileName(this, title, QString(), filter);
        };
    if (!m_hooks.message)
        m_hooks.message = [this](const QString& text) {
            QMessageBox::information(this, QString::fromUtf8(texts::kDefaultMessageTitle), text);
        };
    // The three white bands are painted under every child widget, which is why the boxes are
    // transparent.
    skin().setBackgroundPainter(&paintBuilderBands);
    buildFields();
    buildIconBox();
    buildFooter();
    // showIcon needs m_iconBox, so it runs after buildIconBox; focus goes to the password field,
    // the first in Tab order.
    showIcon();
    m_fields[0]->setFocus();
}

void ExeBuilderWindow::buildFields()
{
    const bookfile::ReaderFields d = bookfile::defaultReaderFields();
    // Pointers into d, in Field order, so entry i seeds m_fields[i].
    const std::string* defaults[] = {&d.password, &d.version.version, &d.version.name, &d.version.author,
                                     &d.version.link, &d.version.description, &d.version.copyright};
    for (int i = 0; i < kFieldCount; ++i) {
        const int y = kFirstRowY + i * kRowStep;
        auto* caption = new chrome::TextLabel(this, QString::fromUtf8(kCaptions[i]),
                                              QRect(kCaptionX, y + 2, kCaptionWidth, kBoxHeight));
        caption->setTextFlags(Qt::AlignRight | Qt::AlignTop);
        m_fields[i] = makeBox(this, QRect(kBoxX, y, kBoxWidth, kBoxHeight));
        m_fields[i]->setObjectName(QString::fromUtf8(kFieldNames[i]));
        m_fields[i]->setAccessibleName(QString::fromUtf8(kCaptions[i]));
        m_fields[i]->setText(QString::fromStdString(*defaults[i]));
    }
    const int aboutY = kFirstRowY + kFieldCount * kRowStep;
    auto* caption = new chrome::TextLabel(this, QString::fromUtf8(kAboutCaption),
                                          QRect(kCaptionX, aboutY + 2, kCaptionWidth, kBoxHeight));
    caption->setTextFlags(Qt::AlignRight | Qt::AlignTop);
    // The about box fills what is left: 420 − 84 − 10 = 326 px wide and 364 − 44 − 235 = 85 px
    // high, ending above the footer.
    const QRect aboutRect(kBoxX, aboutY, kWidth - kBoxX - 10, kHeight - 44 - aboutY);
    new chrome::FrameShape(this, aboutRect.adjusted(-1, -1, 0, 0));
    m_about = new QPlainTextEdit(this);
    m_about->setObjectName(QStringLiteral("编辑框_关于"));
    m_about->setAccessibleName(QString::fromUtf8(kAboutCaption));
    m_about->setGeometry(aboutRect);
    m_about->setFont(chrome::chromeFont());
    m_about->setFrameShape(QFrame::NoFrame);
    m_about->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    // Without this the viewport would paint its own background over the bands, despite the style
    // sheet.
    m_about->viewport()->setAutoFillBackground(false);
    // Tab leaves the box instead of inserting a tab, so Tab order continues past it.
    m_about->setTabChangesFocus(true);
    // The default about text uses CR LF, while the edit uses LF; build turns LF back into CR LF.
    m_about->setPlainText(QString::fromStdString(d.about).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void ExeBuilderWindow::buildIconBox()
{
    auto* caption = new chrome::TextLabel(this, QString::fromUtf8(kIconCaption),
                                          QRect(kIconColumnX, kFirstRowY + 2, kWidth - kIconColumnX - 6, kBoxHeight));
    caption->setObjectName(QStringLiteral("透明标签1"));
    caption->setTextFlags(Qt::AlignHCenter | Qt::AlignTop);
    const QRect iconRect(kIconX, kIconY, kIconSide, kIconSide);
    // The frame sits 3 px outside the icon on each side: a 38 × 38 square from (340, 73).
    new chrome::FrameShape(this, iconRect.adjusted(-3, -3, 3, 3));
    // The box is a child of this window, so the captured this outlives it.
    m_iconBox = new IconBox(this, [this] { chooseIcon(); });
    m_iconBox->setObjectName(QStringLiteral("图片框_ico"));
    m_iconBox->setToolTip(QString::fromUtf8(kIconDialogTitle));
    m_iconBox->setGeometry(iconRect);
}

void ExeBuilderWindow::buildFooter()
{
    // Footer, left to right: status from x 5 (198 px), the busy sign at x 205, the percentage at x
    // 223, then OK at x 270 and Cancel at x 348.
    m_status = new chrome::TextLabel(this, QString(), QRect(5, kHeight - 28, kStatusWidth, 25));
    m_status->setObjectName(QStringLiteral("状态"));
    m_status->setTextFlags(Qt::AlignLeft | Qt::AlignVCenter);
    m_busy = new chrome::AnimationBox(this, QRect(5 + kStatusWidth + 2, kHeight - 24, 16, 16), busyStrip(), 8);
    // The busy sign is stopped and hidden until a build starts.
    m_busy->stop();
    m_busy->hide();
    m_progress = new chrome::TextLabel(this, QString(), QRect(5 + kStatusWidth + 20, kHeight - 28, 44, 25));
    m_progress->setTextFlags(Qt::AlignLeft | Qt::AlignVCenter);
    auto* ok = new chrome::PushButton(this, QString::fromUtf8(texts::kOk),
                                      QRect(kWidth - 150, kHeight - 30, kButtonWidth, kButtonHeight));
    auto* cancel = new chrome::PushButton(this, QString::fromUtf8(texts::kCancel),
                                          QRect(kWidth - 72, kHeight - 30, kButtonWidth, kButtonHeight));
    m_ok = ok;
    m_cancel = cancel;
    connect(ok, &QAbstractButton::clicked, this, &ExeBuilderWindow::build);
    // Cancel rejects the dialog; it is disabled during a build along with the rest of the window.
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
}

void ExeBuilderWindow::showIcon()
{
    // An unreadable icon clears the box instead of showing a stale picture.
    QImage image = chrome::decodePicture(m_icon);
    if (image.isNull()) {
        m_iconBox->clear();
        return;
    }
    if (image.size() != QSize(kIconSide, kIconSide))
        image = image.scaled(kIconSide, kIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_iconBox->setPixmap(QPixmap::fromImage(image));
}

void ExeBuilderWindow::chooseIcon()
{
    // The window is disabled during a build, but chooseIcon is public and can be called directly,
    // so it checks too.
    if (m_building)
        return;
    const QString path = m_hooks.openPath(QString::fromUtf8(kIconDialogTitle), QString::fromUtf8(kIconDialogFilter));
    if (path.isEmpty())
        return;
    QFile file(path);
    QByteArray bytes;
    // A file that cannot be opened, or one over 4 MiB, leaves bytes empty and is refused below
    // without being read.
    if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxIconFileBytes)
        bytes = file.readAll();
    // The reader takes the icon's first image as it is; a file without one would fail the build.
    if (bytes.isEmpty() || !exebuilder::firstIconImage(spanOf(bytes)).ok()) {
        m_hooks.message(QString::fromUtf8(kNotAnIcon) + path);
        return;
    }
    // m_icon changes only here, after the check, so a refused file keeps the previous icon.
    m_icon = bytes;
    showIcon();
}

void ExeBuilderWindow::showProgress(int done, int total)
{
    // The share is done × 100 / total, capped at 100: 3 of 8 gives 37%. A total of 0 or less
    // clears the text.
    m_progress->setText(total > 0 ? QStringLiteral("%1%").arg(std::min(100, done * 100 / total)) : QString());
}

void ExeBuilderWindow::build()
{
    // Also covers a build started by a direct call while another is under way.
    if (m_building)
        return;
    const QString chosen = m_hooks.savePath(QString::fromUtf8(kSaveDialogTitle), QString::fromUtf8(kSaveDialogFilter));
    if (chosen.isEmpty())
        return;

    // The flag is set and the window disabled before the event loop gets a turn, so nothing
    // painted or queued in between can start another build.
    m_building = true;
    emit buildStarted();
    setEnabled(false);
    m_status->setText(QString::fromUtf8(kBuilding));
    m_status->setToolTip(QString());
    m_progress->clear();
    m_busy->show();
    m_busy->start();
    // Lets the status text and the busy sign paint before the long build takes the thread.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    bookfile::ReaderFields fields;
    fields.password = utf8(field(Field::Password)->text());
    fields.version.version = utf8(field(Field::Version)->text());
    fields.version.name = utf8(field(Field::Name)->text());
    fields.version.author = utf8(field(Field::Author)->text());
    fields.version.link = utf8(field(Field::Link)->text());
    fields.version.description = utf8(field(Field::Description)->text());
    fields.version.copyright = utf8(field(Field::Rights)->text());
    // The reader is a Windows program: its about box breaks lines at CR LF.
    fields.about = utf8(m_about->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")));

    // Measures time since the last event-loop turn, so the callback yields at most once every 40
    // ms however often it is called.
    QElapsedTimer painted;
    painted.start();
    bookfile::ReaderBuildReport report;
    // The session writes the whole reader at the chosen path; report also records whether a custom
    // icon was used and how applying it went.
    const Status built = bookfile::buildReader(
        m_session, fields, spanOf(m_icon), utf8(chosen), m_readerProgram,
        [&](int done, int total) {
            if (painted.elapsed() < kPaintEveryMs)
                return;
            showProgress(done, total);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            painted.restart();
        },
        &report);

    m_busy->stop();
    m_busy->hide();
    m_progress->clear();
    // A failed build takes precedence: its detail goes to the tooltip and any icon outcome is not
    // shown.
    if (!built.ok()) {
        m_status->setText(QString::fromUtf8(kBuildFailed));
        m_status->setToolTip(QString::fromStdString(built.toString()));
    } else if (report.customIcon && !report.iconStatus.ok()) {
        // The book is in the file; only the icon is not. Said until the next build, not
        // overwritten at once by the success line.
        m_status->setText(QString::fromUtf8(kIconFailed));
        m_status->setToolTip(QString::fromStdString(report.iconStatus.toString()));
    } else {
        m_status->setText(QString::fromUtf8(kBuilt));
        // On success the tooltip carries the written file's path from the report.
        m_status->setToolTip(QString::fromStdString(report.path));
    }
    // Every outcome comes here, so the window is always enabled again and m_building cleared.
    setEnabled(true);
    m_building = false;
    // NotSupported gets an extra message box, shown after the window is enabled again.
    if (built.code() == StatusCode::NotSupported)
        m_hooks.message(QString::fromUtf8(kNoReaderProgram));
    // Emitted with true even when only the icon failed, since the book is in the file.
    emit buildFinished(built.ok());
}

}  // namespace qw
