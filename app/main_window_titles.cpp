// The "添加标题插图(&Q)" commands of the main window: they ask and show; the session stores.
#include <QBuffer>
#include <QCursor>
#include <QFile>
#include <QImageReader>

#include <functional>

#include "app/app_texts.h"
#include "app/book_canvas.h"
#include "app/main_window.h"
#include "bookfile/book_reader.h"
#include "bookfile/overlay_placement.h"
#include "common/gbk.h"
#include "drawing/colour.h"
#include "editors/titles/overlay_editor.h"

namespace qw {

namespace {

constexpr const char* kTitlePrompt = "请输入标题内容!";
constexpr const char* kReplaceTitle = "当前书页已有标题,确定替换？ ";
constexpr const char* kReplaceIllustration = "当前书页已有插图,是否替换？ ";
constexpr const char* kDeleteTitleQuestion = "删除当前书页标题!! 是否确定？ ";
constexpr const char* kDeleteIllustrationQuestion = "删除当前书页插图!! 是否确定？ ";
constexpr const char* kNothingToMerge = "错误：当前页数没发现标题或插图! ";
constexpr const char* kChoosePicture = "选择插入图片";
constexpr const char* kPictureFilter = "图片类型(*.bmp,*.jpg,*.gif,*.png) (*.bmp *.jpg *.gif *.png)";
constexpr const char* kDefaultFamily = "宋体";
// Gap from the left edge of the chosen page to the box: 52 on the left page, half the canvas plus
// 52 on the right.
constexpr int kBoxMargin = 52;
constexpr double kTitlePoints = 16;
// Pictures larger than this in width times height are never decoded: 10000 x 10000 is exactly the
// limit and is shown, while 10001 x 10000 is refused.
constexpr std::int64_t kMaxShownPixels = 100'000'000;

// What the window does once a command has run: says what failed, shows the loaded book and
// lets the engine redraw it (which also takes a preview away).
using Finish = std::function<void(const Status&)>;

int styleBitsOf(const QFont& font)
{
    return bookfile::fontStyleBits(font.bold(), font.italic(), font.underline(), font.strikeOut());
}

// Reads the style bits as 1 bold, 2 italic, 4 underline and 8 strike-out, which is the layout
// styleBitsOf must produce for a font to survive the round trip; beginTitle passes 1, so a new
// title starts in bold.
QFont titleFont(const QString& family, double points, int styleBits)
{
    QFont font(family);
    font.setPointSizeF(points);
    font.setBold(styleBits & 1);
    font.setItalic(styleBits & 2);
    font.setUnderline(styleBits & 4);
    font.setStrikeOut(styleBits & 8);
    return font;
}

// Box left for the target side: a margin into the left page, or into the right one.
int boxLeftFor(MainWindow& w)
{
    const int canvasWidth = bookfile::canvasSideFor(w.settings().windowWidth);
    // With a canvas side of 800, a right-page box starts at 400 + 52 = 452 and a left-page box at
    // 52.
    return w.targetRight() ? static_cast<int>(canvasWidth / 2.0 + kBoxMargin) : kBoxMargin;
}

// The commits take the spread the book last rested on.
int restingSpread(MainWindow& w)
{
    // A last reached spread below 1 means none was recorded, so the engine's target spread is used
    // instead.
    return w.lastReachedSpread() >= 1 ? w.lastReachedSpread() : w.engine().targetSpreadNumber();
}

// Only draws through the engine; nothing is stored in the session. A font the backend cannot
// create falls back to its default, and the text sits kTitleAboveBox above the box's top edge.
void previewTitle(MainWindow& w, OverlayEditor& box, drawing::Backend& backend)
{
    const QFont& f = box.titleFont();
    auto font = backend.createFont(f.family().toStdString(), f.pointSizeF(), styleBitsOf(f), drawing::FontUnit::Point);
    if (!font.ok())
        font = backend.createDefaultFont();
    const auto brush = backend.createSolidBrush(drawing::argbFromColorRef(box.titleColour(), 255));
    const bookfile::BoxRect r = box.box();
    w.engine().previewTitle(box.titleText().toStdString(), r.left, r.top - bookfile::kTitleAboveBox, *brush, **font);
    w.repaintBook();
}

// The placement comes from the box, the canvas side and the resting spread. The session calls the
// yes/no callback only when it meets an existing title or illustration. Every status other than
// InvalidArgument, success or failure, closes the box and goes through finish.
void commit(MainWindow& w, OverlayEditor& box, const Finish& finish)
{
    const int canvasWidth = bookfile::canvasSideFor(w.settings().windowWidth);
    const int spread = restingSpread(w);
    Status st;
    if (box.mode() == OverlayEditor::Mode::Title) {
        const bookfile::TitlePlacement at = bookfile::placeTitle(box.box(), canvasWidth, spread);
        const QFont& f = box.titleFont();
        st = w.session().storeTitle(at, box.titleText().toStdString(), box.titleColour(),
                                    {f.family().toStdString(), f.pointSizeF(), styleBitsOf(f)},
                                    [&w](int) { return w.dialogs().askYesNo(QString::fromUtf8(kReplaceTitle)); });
        if (st.code() == StatusCode::InvalidArgument) {
            // Text the book cannot hold: the box stays open with it, to be mended.
            w.dialogs().message(QString::fromUtf8(texts::kCommandFailed) + QString::fromStdString(st.toString()),
                                QString());
            return;
        }
    } else {
        const bookfile::IllustrationPlacement at = bookfile::placeIllustration(box.box(), canvasWidth, spread);
        const QByteArray& file = box.pendingPicture();
        const auto* bytes = reinterpret_cast<const std::byte*>(file.constData());
        st = w.session().storeIllustration(
            at, common::ByteSpan(bytes, static_cast<std::size_t>(file.size())),
            [&w](int) { return w.dialogs().askYesNo(QString::fromUtf8(kReplaceIllustration)); });
    }
    box.close();
    finish(st);
    w.setFocus();
}

// Built once per main window, on the first beginTitle or beginIllustration. The lambdas capture w
// and backend by reference, so both must outlive the box.
OverlayEditor* makeOverlayEditor(MainWindow& w, QWidget* canvas, drawing::Backend& backend, Finish finish)
{
    auto* box = new OverlayEditor(canvas);
    QObject::connect(box, &OverlayEditor::previewWanted, &w, [&w, box, &backend] { previewTitle(w, *box, backend); });
    QObject::connect(box, &OverlayEditor::colourWanted, &w, [&w, box](QPoint at) {
        box->setTitleColour(w.dialogs().pickColour(box->titleColour(), at));
    });
    QObject::connect(box, &OverlayEditor::fontWanted, &w, [&w, box] {
        const QFont& f = box->titleFont();
        // The dialog opens on the box's font family with the current size and style bits.
        if (const std::optional<QFont> chosen = w.dialogs().chooseFont(titleFont(box->fontFamily(), f.pointSizeF(),
                                                                                   styleBitsOf(f))))
            box->setTitleFont(titleFont(chosen->family(), chosen->pointSizeF() > 0 ? chosen->pointSizeF() : kTitlePoints,
                                        styleBitsOf(*chosen)));
    });
    QObject::connect(box, &OverlayEditor::accepted, &w, [&w, box, finish] { commit(w, *box, finish); });
    // Also fired by beginTitle and beginIllustration to end a box that is still editing. Stepping
    // the engine and repainting removes any preview, and clearing the text means the next title
    // does not reuse it.
    QObject::connect(box, &OverlayEditor::cancelled, &w, [&w, box] {
        box->setTitleText(QString());
        box->close();
        w.engine().step();
        w.repaintBook();
        w.setFocus();
    });
    return box;
}

}  // namespace

void MainWindow::beginTitle()
{
    if (!requireUnlocked())
        return;
    if (!m_overlayEditor)
        m_overlayEditor = makeOverlayEditor(*this, m_canvas, *m_backend, [this](const Status& st) { finishPageCommand(st); });
    // Any earlier box is cancelled first, so its preview is gone before the new one starts.
    if (m_overlayEditor->editing())
        emit m_overlayEditor->cancelled();
    const int page = m_session->targetPage(m_targetRight);
    const auto& overlays = m_engine->content().pageOverlays;
    std::string loaded;
    // Pages are 1-based, so page 3 reads overlays[2]; a page outside 1..size leaves the text
    // empty.
    if (page >= 1 && static_cast<std::size_t>(page) <= overlays.size())
        loaded = overlays[static_cast<std::size_t>(page - 1)].title;
    // Only an existing title's text is taken over, not its place, colour or font.
    const QString text = common::toGbk(loaded).size() >= 2 ? QString::fromStdString(loaded)
                                                           : QString::fromUtf8(kTitlePrompt);
    m_overlayEditor->beginTitle(boxLeftFor(*this), text, settings().font.colour,
                                titleFont(QString::fromUtf8(kDefaultFamily), kTitlePoints, 1));
}

void MainWindow::beginIllustration()
{
    if (!requireUnlocked())
        return;
    if (!m_overlayEditor)
        m_overlayEditor = makeOverlayEditor(*this, m_canvas, *m_backend, [this](const Status& st) { finishPageCommand(st); });
    if (m_overlayEditor->editing())
        emit m_overlayEditor->cancelled();
    // An empty path means the dialog was cancelled, so nothing more happens.
    const QString path = m_dialogs.openPath(QString::fromUtf8(kChoosePicture), QString::fromUtf8(kPictureFilter));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_dialogs.message(QString::fromUtf8(texts::kCannotRead) + path, QString());
        return;
    }
    const QByteArray bytes = file.readAll();
    // Shown only when it is a picture the book can take: a bomb is refused from its header.
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // size() reads only the image header, so a huge or unreadable picture is refused before any
    // pixels are decoded.
    const QSize size = reader.size();
    QImage shown;
    if (size.isValid() && static_cast<std::int64_t>(size.width()) * size.height() <= kMaxShownPixels)
        shown = reader.read();
    if (shown.isNull()) {
        m_dialogs.message(QString::fromUtf8(texts::kNotAPicture) + path, QString());
        return;
    }
    // The file's bytes are kept unchanged alongside the decoded image; commit later stores
    // pendingPicture, not the decoded pixels.
    m_overlayEditor->beginIllustration(boxLeftFor(*this), bytes, shown);
}

void MainWindow::deleteTitle()
{
    // Because of short-circuiting, a locked book never gets the question.
    if (requireUnlocked() && m_dialogs.askYesNo(QString::fromUtf8(kDeleteTitleQuestion)))
        finishPageCommand(m_session->deleteTitle(m_session->targetPage(m_targetRight)));
}

void MainWindow::deleteIllustration()
{
    if (requireUnlocked() && m_dialogs.askYesNo(QString::fromUtf8(kDeleteIllustrationQuestion)))
        finishPageCommand(m_session->deleteIllustration(m_session->targetPage(m_targetRight)));
}

void MainWindow::mergeOverlays()
{
    if (!requireUnlocked())
        return;
    const int page = m_session->targetPage(m_targetRight);
    // Baking goes ahead when the page has at least one of the two.
    if (!m_session->hasTitle(page) && !m_session->hasIllustration(page)) {
        m_dialogs.message(QString::fromUtf8(kNothingToMerge), QString());
        return;
    }
    finishPageCommand(m_session->bakeOverlays(page));
}

}  // namespace qw
