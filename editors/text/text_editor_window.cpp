/*
 * Edits a book's page texts in a QTextEdit whose document is laid out by PageTextLayout, so the
 * box breaks lines where the page does. In single-page mode the box holds one page: every change
 * is previewed on the main window through the engine, and the step buttons move between pages,
 * turning the main window's spread when needed. In the other modes the box holds the texts from
 * firstEditedPage to the last row page; stepping then only scrolls by one page's lines, while
 * m_counter tracks the page number shown. Whether the text changed is judged by an MD5 digest
 * taken at each load and save. Saves go through the book session, after which the engine steps
 * back and the book is repainted.
 */
#include "editors/text/text_editor_window.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "app/main_window.h"
#include "bookfile/text_pages.h"
#include "chrome/dialog_painter.h"
#include "chrome/frame_shape.h"
#include "chrome/push_button.h"
#include "chrome/skin_window.h"
#include "chrome/text_label.h"
#include "common/md5.h"
#include "drawing/qt/qt_objects.h"
#include "editors/text/page_text_layout.h"

namespace qw {
namespace {

// The window's own texts.
constexpr const char* kSinglePage = "单页编辑";
constexpr const char* kFromPage = "部分编辑";
constexpr const char* kWholeBook = "全部编辑";
constexpr const char* kOpenedStatus = " 当前模式可预览,保存时不会拆分.";
constexpr const char* kSingleModeStatus = "提示：当前模式可预览,保存时不会拆分.";
constexpr const char* kFromPageStatus = "提示：当前模式保存时会自动从 %1 页开始折分保存!";
constexpr const char* kWholeBookStatus = "提示：当前模式保存时会自动从 1 页开始折分保存!";
constexpr const char* kPageStatus = "当前编辑页：%1/%2";
constexpr const char* kSinglePageStatus = "当前编辑页： %1/%2";
constexpr const char* kLastPage = "当前编辑页:%1 当前已是最后一页!";
constexpr const char* kFirstPage = "当前编辑页:%1 上一页已经没有了!";
constexpr const char* kChangedStep = "内容已改变！是否保存!";
constexpr const char* kChangedClose = "文件内容已改变！是否保存？ ";
constexpr const char* kPageSaved = "提示：文本更新成功! 刷新或重启后将更改!";
constexpr const char* kPageNotSaved = "提示：文本更新失败!";
constexpr const char* kSaving = "正在保存数据!请稍后...";
constexpr const char* kPagesSaved = "提示：保存成完! ";
constexpr const char* kPagesNotSaved = "提示：保存失败,所有书页保持原样! ";
constexpr const char* kFound = "找到页数 %1带有文本 %2";
constexpr const char* kOutsideGbk = "有 %1 个字符无法以GBK保存,已保存为\"?\"。";

// Every UI string is UTF-8 in the source and is converted here.
QString tr8(const char* s) { return QString::fromUtf8(s); }

// Page q lies on spread q / 2, halves rounded up.
int spreadOf(int page) { return (page + 1) / 2; }

// Shows the wait cursor for the object's lifetime, so it is restored on every path out of the
// scope; copying is deleted so the restore happens once.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Geometry of the controls (window coordinates).
constexpr int kEditX = 10;
constexpr int kEditY = 68;
constexpr int kComboWidth = 90;
constexpr int kRowY = 24;

}  // namespace

TextEditorWindow::TextEditorWindow(MainWindow& main, int page)
    : QWidget(&main, Qt::Window | Qt::FramelessWindowHint), m_main(main), m_page(page)
{
    // The window deletes itself when closed and blocks input to the main window while it is open.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr8("文本编辑器"));
    const common::Bytes cover = main.engine().pagePicture(2);
    m_skin = new chrome::SkinWindow(this, QByteArray(reinterpret_cast<const char*>(cover.data()),
                                                     static_cast<qsizetype>(cover.size())),
                                    chrome::kCloseButton, -1, true);
    m_skin->setBackgroundPainter(chrome::paintStandardDialog);

    bookfile::BookSession& session = main.session();
    auto font = session.pageTextFont();
    QFont display;
    // The on-screen font is taken from the session font only when that font is Qt-backed;
    // otherwise a default QFont is shown, while measuring still uses the session font.
    if (const auto* qtFont = dynamic_cast<const drawing::qt::QtFont*>(font.get()))
        display = qtFont->qFont();
    // The line pitch in pixels is the font's em size times the page's line pitch in ems.
    const double lineHeight = font->emPixels() * drawing::kLinePitchEm;
    const double wrap = session.pageTextWidth();
    // The box is the wrap width rounded up plus 4 pixels wide, and its height holds exactly one
    // page of lines.
    m_editWidth = static_cast<int>(std::ceil(wrap)) + 4;
    m_editHeight = static_cast<int>(std::ceil(lineHeight * linesPerPage()));

    m_edit = new QTextEdit(this);
    m_edit->setAcceptRichText(false);
    m_edit->setFrameStyle(QFrame::NoFrame);
    m_edit->setLineWrapMode(QTextEdit::NoWrap);
    m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_edit->setFont(display);
    // With no margin, line k of the text starts at k times the pitch; firstShownLine, scrollLines
    // and filterKey's caret checks rely on this.
    m_edit->document()->setDocumentMargin(0);
    // The layout takes ownership of the session font, so `font` is empty after this move.
    m_layout = new PageTextLayout(m_edit->document(), std::move(font), display, wrap, lineHeight);
    m_edit->document()->setDocumentLayout(m_layout);
    // Key presses and shortcut overrides come through the box, and wheel and drag events through
    // its viewport; both go to eventFilter.
    m_edit->installEventFilter(this);
    m_edit->viewport()->installEventFilter(this);
    // Only the single page is previewed while typing.
    connect(m_edit, &QTextEdit::textChanged, this, [this] {
        if (m_mode == SinglePage)
            preview();
    });

    m_findLabel = new chrome::TextLabel(this, tr8("查找内容："), QRect(8, kRowY + 4, 64, 18));
    m_findBox = new QLineEdit(this);
    m_modes = new QComboBox(this);
    m_modes->addItems({tr8(kSinglePage), tr8(kFromPage), tr8(kWholeBook)});
    // activated fires only for a user's choice; setMode also sets the combo when it is called
    // directly.
    connect(m_modes, &QComboBox::activated, this, &TextEditorWindow::setMode);
    m_findButton = new chrome::PushButton(this, tr8("查找"), QRect(0, kRowY, 36, 22));
    m_refresh = new chrome::PushButton(this, tr8("刷新"), QRect(0, kRowY, 36, 22));
    m_status = new chrome::TextLabel(this, tr8("当前编辑页："), QRect(8, kRowY + 26, 100, 16));
    m_previous = new chrome::PushButton(this, tr8("上一页"), QRect(0, 0, 78, 25));
    m_next = new chrome::PushButton(this, tr8("下一页"), QRect(0, 0, 78, 25));
    m_save = new chrome::PushButton(this, tr8("保 存"), QRect(0, 0, 75, 25));
    m_wider = new chrome::PushButton(this, tr8("+"), QRect(0, 0, 18, 10));
    m_narrower = new chrome::PushButton(this, tr8("-"), QRect(0, 0, 18, 10));
    connect(m_previous, &QAbstractButton::clicked, this, &TextEditorWindow::stepBack);
    connect(m_next, &QAbstractButton::clicked, this, &TextEditorWindow::stepForward);
    connect(m_save, &QAbstractButton::clicked, this, [this] { save(); });
    connect(m_findButton, &QAbstractButton::clicked, this, &TextEditorWindow::find);
    connect(m_refresh, &QAbstractButton::clicked, this, &TextEditorWindow::refresh);
    connect(m_wider, &QAbstractButton::clicked, this, [this] { widen(1); });
    connect(m_narrower, &QAbstractButton::clicked, this, [this] { widen(-1); });

    // The window is 20 pixels wider and 108 taller than the box, leaving room for the rows above
    // it and the buttons below.
    resize(m_editWidth + 20, m_editHeight + 108);
    layOut();
    // The background page is capped at max(lastRowPage, 3): with last row page 10, page 12 uses
    // 10.
    m_main.engine().prepareEditBackground(std::min(m_page, std::max(lastRowPage(), 3)));
    load(QString::fromStdString(pageText(m_page)));
    // Page numbers are shown minus the settings' number offset.
    setStatus(QString::number(m_page - offset()) + tr8(kOpenedStatus));
    m_edit->setFocus();
}

TextEditorWindow::~TextEditorWindow() = default;

// --- what the window works with ----------------------------------------------------------------

// Page 2's text column holds the edit password's digest: the text pages start at 3.
int TextEditorWindow::firstEditedPage() const { return m_mode == FromPage ? std::max(m_page, 3) : 3; }

// This value is subtracted from a page index to give the number the user sees.
int TextEditorWindow::offset() const { return m_main.settings().numberOffset; }
// The value is at least 1, so the box height and the page count in setMode never use zero.
int TextEditorWindow::linesPerPage() const { return std::max(1, m_main.settings().linesPerPage); }
int TextEditorWindow::lastRowPage() const { return m_main.session().lastRowPage(); }

// Pages are numbered from 1 over a 0-based vector; an out-of-range page gives a static empty
// string, so the returned reference stays valid.
const std::string& TextEditorWindow::pageText(int page) const
{
    static const std::string none;
    const std::vector<std::string>& texts = m_main.engine().content().pageTexts;
    if (page < 1 || page > static_cast<int>(texts.size()))
        return none;
    return texts[static_cast<std::size_t>(page - 1)];
}

std::string TextEditorWindow::editedUtf8() const
{
    return m_edit->toPlainText().toStdString();
}

// Digests are compared instead of keeping a flag, so editing back to the loaded text counts as
// unchanged.
bool TextEditorWindow::changed() const
{
    return common::md5Hex(editedUtf8()) != m_digest;
}

QString TextEditorWindow::status() const { return m_status->text(); }
QStringList TextEditorWindow::shownLines() const { return m_layout->shownLines(); }

int TextEditorWindow::firstShownLine() const
{
    return static_cast<int>(m_edit->verticalScrollBar()->value() / m_layout->lineHeight() + 0.5);
}

void TextEditorWindow::setStatus(const QString& text) { m_status->setText(text); }

void TextEditorWindow::load(const QString& text)
{
    QString plain = text;
    // CR LF and lone CR become LF before loading, and the digest is taken from the box's own text
    // rather than from the argument.
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar('\r'), QChar('\n'));
    m_edit->setPlainText(plain);
    m_digest = common::md5Hex(editedUtf8());
}

void TextEditorWindow::scrollLines(int lines)
{
    QScrollBar* bar = m_edit->verticalScrollBar();
    const int target = static_cast<int>(std::lround((firstShownLine() + lines) * m_layout->lineHeight()));
    bar->setValue(std::clamp(target, 0, bar->maximum()));
}

void TextEditorWindow::preview()
{
    // Only the engine is touched: typing never waits on the book file.
    const std::string text = bookfile::hardWrappedText(editedUtf8(), m_layout->font(), m_layout->wrapWidth());
    // The text is hard-wrapped with the box's own font and width before the engine shows it on
    // m_page, so the preview breaks where the box does.
    m_main.engine().previewPageText(text, m_page);
    m_main.repaintBook();
}

// --- layout ------------------------------------------------------------------------------------

void TextEditorWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void TextEditorWindow::layOut()
{
    // resizeEvent can arrive before the constructor has made the controls.
    if (!m_edit)
        return;
    const int w = width();
    const int h = height();
    // This is the spacing for the bottom buttons: m_next is centred, while m_previous and m_save
    // stand `gap` from the edges; a width of 534 gives gap 100.
    const int gap = (w - 234) / 3;
    m_next->move((w - m_next->width()) / 2, h - 33);
    m_previous->move(gap, h - 33);
    m_save->move(w - gap - m_save->width(), h - 33);
    // The width buttons sit in the bottom corners.
    m_wider->move(w - 18, h - 10);
    m_narrower->move(0, h - 10);
    // Only the width follows the window; the height stays one page of lines.
    m_edit->setGeometry(kEditX, kEditY, w - 20, m_editHeight);
    m_modes->setGeometry(w - kComboWidth - 6, kRowY, kComboWidth, 22);
    // The find and refresh buttons stand to the left of the combo box.
    m_findButton->move(m_modes->x() - 78, kRowY);
    m_refresh->move(m_modes->x() - 38, kRowY);
    m_status->resize(w - 68, m_status->height());
    // The find box fills the row up to the buttons and is never narrower than 20.
    m_findBox->setGeometry(72, kRowY, std::max(20, w - 239), 22);
    // Frames have a fixed rectangle: made again for the new width.
    for (QWidget* frame : m_frames)
        delete frame;
    // Each frame surrounds its control's current rectangle, the box's with a wider margin.
    m_frames = {new chrome::FrameShape(this, m_edit->geometry().adjusted(-5, -4, 5, 4)),
                new chrome::FrameShape(this, m_modes->geometry().adjusted(-1, -1, 0, 0)),
                new chrome::FrameShape(this, m_findBox->geometry().adjusted(-1, -1, 0, 0))};
    for (QWidget* frame : m_frames)
        frame->show();
}

void TextEditorWindow::widen(int pixels)
{
    // The lines stay those of the page: only the window and the box change width.
    resize(std::max(width() + pixels, 240), height());
}

// --- modes and steps ---------------------------------------------------------------------------

void TextEditorWindow::setMode(int mode)
{
    // Out-of-range modes are clamped, so 5 becomes WholeBook.
    m_mode = std::clamp(mode, 0, 2);
    if (m_modes->currentIndex() != m_mode)
        m_modes->setCurrentIndex(m_mode);
    // Returning to one page reloads that page's stored text.
    if (m_mode == SinglePage) {
        m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        load(QString::fromStdString(pageText(m_page)));
        setStatus(tr8(kSingleModeStatus));
        return;
    }
    WaitCursor wait;
    bookfile::BookSession& session = m_main.session();
    // The rows' texts only: the filler and the back cover hold none and would add empty pages.
    const int first = firstEditedPage();
    // m_counter is the shown number of the page in view, starting at the first edited page.
    m_counter = first - offset();
    load(QString::fromStdString(session.editedText(first, lastRowPage())));
    // This counts whole pages in the loaded text, truncated: 95 lines at 30 a page give 3.
    m_pagesInEdit = m_layout->lineCount() / linesPerPage();
    setStatus(m_mode == FromPage ? tr8(kFromPageStatus).arg(m_page - offset()) : tr8(kWholeBookStatus));
    // The box shows the book's text rather than the page: the resting spread comes back.
    m_main.engine().step();
    m_main.repaintBook();
}

// Returns true when the step may go on: unchanged text, No, or Yes with a successful save. Cancel
// or a failed save stops it.
bool TextEditorWindow::askToSaveBeforeStep()
{
    if (!changed())
        return true;
    const int answer = m_main.dialogs().askYesNoCancel(tr8(kChangedStep));
    if (answer == QMessageBox::Cancel)
        return false;
    if (answer == QMessageBox::Yes)
        return save();
    return true;
}

void TextEditorWindow::showPage()
{
    // The same cap as in the constructor applies to the background page.
    m_main.engine().prepareEditBackground(std::min(m_page, std::max(lastRowPage(), 3)));
    load(QString::fromStdString(pageText(m_page)));
    preview();
    setStatus(tr8(kSinglePageStatus).arg(m_page - offset()).arg(m_main.engine().pageCount() - 4));
}

void TextEditorWindow::stepForward()
{
    // In the multi-page modes a step is a scroll by one page's lines, and m_counter stops at
    // m_pagesInEdit + base; with base 1 and 3 pages it stops at 4.
    if (m_mode != SinglePage) {
        const int base = firstEditedPage() - offset();
        scrollLines(linesPerPage());
        if (m_counter < m_pagesInEdit + base)
            ++m_counter;
        setStatus(tr8(kPageStatus).arg(m_counter).arg(m_pagesInEdit + base));
        return;
    }
    // Stepping forward stops at the last row page.
    if (m_page >= lastRowPage()) {
        setStatus(tr8(kLastPage).arg(m_page - offset()));
        return;
    }
    if (!askToSaveBeforeStep())
        return;
    const int before = m_page++;
    // The main window turns only when the new page lies on another spread: 3→4 stays on spread 2,
    // while 4→5 moves from 2 to 3.
    if (spreadOf(m_page) != spreadOf(before)) {
        m_main.turnPage(true);
        m_main.finishTurn();
    }
    showPage();
}

void TextEditorWindow::stepBack()
{
    if (m_mode != SinglePage) {
        const int base = firstEditedPage() - offset();
        // This scrolls back one page, and m_counter does not go below base.
        scrollLines(-linesPerPage());
        if (m_counter > base)
            --m_counter;
        setStatus(tr8(kPageStatus).arg(m_counter).arg(m_pagesInEdit + base));
        return;
    }
    // Stepping back stops at page 3, the first text page.
    if (m_page <= 3) {
        setStatus(tr8(kFirstPage).arg(m_page - offset()));
        return;
    }
    if (!askToSaveBeforeStep())
        return;
    const int before = m_page--;
    if (spreadOf(m_page) != spreadOf(before)) {
        m_main.turnPage(false);
        m_main.finishTurn();
    }
    showPage();
}

// --- save, close, find, refresh ----------------------------------------------------------------

bool TextEditorWindow::save()
{
    // With nothing to write, the call counts as a success, so steps and closing go on.
    if (!changed())
        return true;
    bookfile::BookSession& session = m_main.session();
    bookfile::BookSession::TextSave report;
    Status st;
    if (m_mode == SinglePage) {
        st = session.saveEditedPage(m_page, editedUtf8(), &report);
        setStatus(tr8(st.ok() ? kPageSaved : kPageNotSaved));
    } else {
        setStatus(tr8(kSaving));
        WaitCursor wait;
        // The box's whole text is saved starting at firstEditedPage.
        st = session.saveEditedText(firstEditedPage(), editedUtf8(), &report);
        setStatus(tr8(st.ok() ? kPagesSaved : kPagesNotSaved));
    }
    // A refused permission asks the main window for the password, in either mode.
    if (st.code() == StatusCode::PermissionDenied)
        emit m_main.passwordRequested();
    if (!st.ok())
        return false;  // the text stays changed, so leaving still asks
    m_saved = true;
    // The saved text becomes the new reference for changed().
    m_digest = common::md5Hex(editedUtf8());
    // The save counts the characters that GBK cannot hold, and the count is reported once.
    if (report.outsideGbk > 0)
        m_main.dialogs().message(tr8(kOutsideGbk).arg(report.outsideGbk), QString());
    // The save loaded the book again: its page texts are what was stored, and the canvas is new,
    // so the resting spread is drawn under the preview again.
    m_main.engine().step();
    // In single-page mode the edit background is prepared again and the preview redrawn over the
    // new canvas; the other modes only repaint.
    if (m_mode == SinglePage) {
        m_main.engine().prepareEditBackground(std::min(m_page, std::max(lastRowPage(), 3)));
        preview();
    } else {
        m_main.repaintBook();
    }
    return true;
}

void TextEditorWindow::closeEvent(QCloseEvent* event)
{
    if (changed()) {
        const int answer = m_main.dialogs().askYesNoCancel(tr8(kChangedClose));
        // Cancel, or Yes followed by a failed save, keeps the window open with its text.
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Yes && !save())) {
            event->ignore();
            return;
        }
    }
    // The resting book replaces the preview.
    m_main.engine().step();
    m_main.repaintBook();
    event->accept();
}

void TextEditorWindow::find()
{
    const QString wanted = m_findBox->text();
    // The UTF-8 needle is searched byte-wise in each page's UTF-8 text, and an empty needle
    // matches no page. Matches are listed as shown numbers, i + 1 minus the offset, separated by
    // spaces.
    const std::string needle = wanted.toStdString();
    QString pages;
    const std::vector<std::string>& texts = m_main.engine().content().pageTexts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!needle.empty() && texts[i].find(needle) != std::string::npos)
            pages += QString::number(static_cast<int>(i) + 1 - offset()) + QStringLiteral(" ");
    }
    // arg with two strings fills %1 with the pages and %2 with the searched text.
    setStatus(tr8(kFound).arg(pages, wanted));
}

void TextEditorWindow::refresh()
{
    WaitCursor wait;
    // Laid out afresh without replacing the text, so undo keeps its history.
    m_edit->document()->markContentsDirty(0, m_edit->document()->characterCount());
    // The view goes back to the top and, in the multi-page modes, to the page m_counter names: 4
    // lines a page, counter 3 and base 1 give a scroll of 8 lines.
    m_edit->verticalScrollBar()->setValue(0);
    if (m_mode != SinglePage)
        scrollLines(linesPerPage() * (m_counter - (firstEditedPage() - offset())));
}

// --- keys and mouse ----------------------------------------------------------------------------

bool TextEditorWindow::filterKey(QKeyEvent* event)
{
    // Returns true to swallow the key before the box sees it.
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int key = event->key();
    // Ctrl+Y and Ctrl+Shift+Z both redo; plain Ctrl+Z falls through to the box's own undo.
    if (ctrl && key == Qt::Key_Y) {
        m_edit->redo();
        return true;
    }
    if (ctrl && (event->modifiers() & Qt::ShiftModifier) && key == Qt::Key_Z) {
        m_edit->redo();
        return true;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (event->modifiers() & Qt::ShiftModifier) &&
        m_mode == SinglePage) {
        // A paragraph break, never Qt's in-paragraph line separator: pages know only CR LF.
        m_edit->textCursor().insertBlock();
        return true;
    }
    // Single-page mode puts no limit on where the caret goes.
    if (m_mode == SinglePage) {
        if (ctrl && key == Qt::Key_A) {
            m_edit->selectAll();
            return true;
        }
        return false;
    }
    // In the multi-page modes the caret stays on the page in view.
    const QRect caret = m_edit->cursorRect();
    const double lh = m_layout->lineHeight();
    // cursorRect is in viewport coordinates, so with no margin the caret's top is a multiple of
    // the pitch, and half a line of tolerance absorbs rounding. With pitch 20 and 30 lines a page,
    // the bottom line starts at 580 and counts from 570.
    const bool topLine = caret.top() < lh / 2;
    const bool bottomLine = caret.top() >= (linesPerPage() - 1) * lh - lh / 2;
    const QTextCursor cursor = m_edit->textCursor();
    const QTextBlock block = cursor.block();
    const int inBlock = cursor.position() - block.position();
    const QTextLine line = block.layout()->lineForTextPosition(inBlock);
    // A block with no lines gives an invalid line, which counts as both line start and line end.
    const bool lineEnd = !line.isValid() || inBlock >= line.textStart() + line.textLength();
    const bool lineStart = !line.isValid() || inBlock <= line.textStart();
    // Each key that would take the caret off the page in view is swallowed: Left and Backspace at
    // the start of the top line, Up on the top line, Down and Enter on the bottom line, Right at
    // the end of the bottom line, and the page keys always.
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Backspace: return topLine && lineStart;
    case Qt::Key_Up: return topLine;
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter: return bottomLine;
    case Qt::Key_Right: return bottomLine && lineEnd;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: return true;
    default: return false;
    }
}

bool TextEditorWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress)
        return filterKey(static_cast<QKeyEvent*>(event));
    // Accepting the override makes Ctrl+Y and Ctrl+Z arrive as key presses, so filterKey sees them
    // instead of a shortcut taking them.
    if (watched == m_edit && event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & Qt::ControlModifier) && (key->key() == Qt::Key_Y || key->key() == Qt::Key_Z)) {
            event->accept();
            return true;
        }
    }
    if (watched == m_edit->viewport()) {
        // The wheel is ignored in the multi-page modes, where the view moves only by page steps.
        if (event->type() == QEvent::Wheel && m_mode != SinglePage)
            return true;
        if (event->type() == QEvent::MouseMove) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->buttons() & Qt::LeftButton) {
                const double y = mouse->position().y();
                // A drag selection must not scroll the text away from the page.
                if (y < 8 || (m_mode != SinglePage && y > m_edit->viewport()->height() - 8))
                    return true;
            }
        }
    }
    // Every other event goes on to its target as usual.
    return QWidget::eventFilter(watched, event);
}

}  // namespace qw
