/*
 * Provides the book's settings window. Its constructor fills in any missing hooks with Qt's own
 * dialogs, then builds captions, number boxes, swatches, pictures and buttons, and finally loads
 * the session's settings through bookfile::settingsFormOf. Edits stay in the boxes and in pending
 * fields until OK. apply gathers them as text with form(), has bookfile::checkSettingsForm accept
 * or refuse them, and passes the accepted values and any new backgrounds to
 * BookSession::updateSettings. While the text-rectangle or page-number boxes are focused or
 * edited, the engine shows a placement box on the book. m_previewShown records this so that Cancel
 * can step the engine and repaint before closing.
 */
#include "app/settings_dialog.h"

#include <QFile>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFontDialog>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>

#include <cmath>

#include "app/app_texts.h"
#include "app/colour_picker.h"
#include "bookfile/picture_ops.h"
#include "chrome/chrome_look.h"
#include "chrome/frame_shape.h"
#include "chrome/image_button.h"
#include "chrome/push_button.h"
#include "chrome/text_label.h"
#include "common/number_text.h"

namespace qw {

using bookfile::SettingsField;

namespace {

constexpr const char* kTitle = "程序设置!";
constexpr const char* kFlipSpeedLabel = "程序翻页速度：";
constexpr const char* kDragSpeedLabel = "鼠标翻页速度：";
constexpr const char* kDragSpeedHint = "(10-50)";
constexpr const char* kShadowColourLabel = "阴影颜色：";
// Runs of two or more spaces split a caption into parts; buildLabels places each part after the
// first next to its box.
constexpr const char* kWindowSizeLabel = "界面大小： 宽:        高:";
constexpr const char* kFontLabel = "字体：";
constexpr const char* kTextRectLabel = "正文位置： 左:        顶:        宽:        高:   ";
constexpr const char* kNumberPositionLabel = "页数显示位置： 左:        顶:";
constexpr const char* kNumberPatternLabel = "页数样式：                        (*表示页数、#表示总页数)";
constexpr const char* kStartPageLabel = "页数开始显示：";
constexpr const char* kBothBackgrounds = "默认书页_左右";
constexpr const char* kLeftBackground = "默认书页_左";
constexpr const char* kRightBackground = "默认书页_右";
constexpr const char* kChangePassword = "设置编辑密码";
constexpr const char* kPlayList = "添加背景音乐";
constexpr const char* kPageShadow = "是否显示分页阴影";
constexpr const char* kPictureDialogTitle = "选择图片";
// Qt filter syntax: the text before the parentheses is shown to the user, and the patterns inside
// them do the filtering.
constexpr const char* kBothFilter = "图片(*.bmp,*.jpg,*.gif,*.png) (*.bmp *.jpg *.jpeg *.gif *.png)";
constexpr const char* kOneFilter = "图片类型(*.bmp,*.jpg,*.gif,*.png) (*.bmp *.jpg *.jpeg *.gif *.png)";
constexpr const char* kBold = "加粗";
constexpr const char* kItalic = "倾斜";
constexpr const char* kRegular = "普通";

// A picture file larger than this is no page background; reading it whole would only cost memory.
constexpr qint64 kMaxPictureFileBytes = 256 * 1024 * 1024;

// Both helpers convert through UTF-8, the encoding bookfile's strings are read in.
QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

std::string utf8(const QString& s)
{
    return s.toStdString();
}

QByteArray byteArrayOf(const common::Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// A number box's text read as the previews read it; nullopt for text that is no finite number.
std::optional<double> previewNumber(const QLineEdit* box)
{
    // Infinite and NaN results are rejected here, so a placement preview only ever receives finite
    // coordinates.
    const std::optional<double> v = common::parseNumberText(utf8(box->text()));
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    return v;
}

}  // namespace

// 标签_颜色 and 标签_字体: labels that act on a mouse release and, as Tab stops, on Space.
class ClickLabel : public QLabel {
public:
    // StrongFocus makes the label a Tab stop, so it can receive the Space key.
    ClickLabel(QWidget* parent, const QRect& rect, std::function<void()> action)
        : QLabel(parent), m_action(std::move(action))
    {
        setGeometry(rect);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A release outside the label does nothing, so pressing and then dragging off it cancels
        // the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_action();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Every other key goes to QLabel, so Tab still moves focus on.
        if (event->key() == Qt::Key_Space)
            m_action();
        else
            QLabel::keyPressEvent(event);
    }

private:
    std::function<void()> m_action;
};

SettingsDialog::SettingsDialog(bookfile::BookSession& session, drawing::Backend& backend, const QByteArray& cover,
                               SettingsDialogHooks hooks, QWidget* parent)
    : DressedDialog({QString::fromUtf8(kTitle), QSize(kWidth, kHeight), cover}, parent),
      m_session(session), m_backend(backend), m_hooks(std::move(hooks))
{
    // Any hook left empty falls back to a Qt dialog; the rest of the class calls these hooks
    // without checking them, except for changePassword, editPlayList and repaintBook.
    if (!m_hooks.message)
        m_hooks.message = [this](const QString& text) {
            QMessageBox::information(this, QString::fromUtf8(texts::kDefaultMessageTitle), text);
        };
    if (!m_hooks.openPath)
        m_hooks.openPath = [this](const QString& title, const QString& filter) {
            return QFileDialog::getOpenFileName(this, title, QString(), filter);
        };
    if (!m_hooks.pickColour)
        m_hooks.pickColour = [this](std::int32_t colour) {
            // The picker's "no colour" (OK on an empty box) is no colour a book can store.
            const engine::ColorRef chosen = PickColour(this, colour);
            // A negative result means the picker chose no colour, so the previous colour is kept:
            // for example, with current colour 255 and a result of -1, 255 stays.
            return chosen < 0 ? colour : chosen;
        };
    if (!m_hooks.pickFont)
        m_hooks.pickFont = [this](const QFont& initial) -> std::optional<QFont> {
            bool ok = false;
            const QFont font = QFontDialog::getFont(&ok, initial, this);
            // Cancelling the font dialog returns nullopt, which pickFont treats as "no change".
            return ok ? std::optional<QFont>(font) : std::nullopt;
        };
    // The fields must exist before fill() writes into them.
    buildLabels();
    buildFields();
    buildButtons();
    fill();
}

// A caption that runs through a row of boxes spaces its parts out for the original's font; here
// each part after the first sits right before the box it names (or, for a hint, after the last
// box), so that no face puts a part under a box.
void SettingsDialog::buildLabels()
{
    struct Caption {
        const char* text;
        QPoint at;
        // For example, kWindowSizeLabel splits into two parts; the second, placed before the box
        // at x 171, gets the 40-px-wide rectangle starting at x 129 and is right-aligned, so it
        // ends 2 px before the box.
        std::initializer_list<int> boxesX;  // left edges of the row's boxes after the first part
        int hintX = 0;                      // where a part after the boxes starts
    };
    // kTextRectLabel's trailing spaces also form a separator; the empty part after them is
    // skipped, leaving three parts for its three boxes.
    const Caption captions[] = {
        {kFlipSpeedLabel, {17, 35}, {}},
        {kDragSpeedLabel, {17, 62}, {}},
        {kDragSpeedHint, {143, 62}, {}},
        {kShadowColourLabel, {232, 63}, {}},
        {kWindowSizeLabel, {17, 90}, {171}},
        {kFontLabel, {231, 90}, {}},
        {kTextRectLabel, {17, 120}, {174, 240, 307}},
        {kNumberPositionLabel, {17, 152}, {197}},
        {kNumberPatternLabel, {17, 180}, {}, 220},
        {kStartPageLabel, {207, 206}, {}},
    };
    static const QRegularExpression gap(QStringLiteral(" {2,}"));
    for (const Caption& c : captions) {
        const QStringList parts = QString::fromUtf8(c.text).split(gap, Qt::SkipEmptyParts);
        // The first part is as wide as the rest of the row allows, 4 px short of the window edge.
        new chrome::TextLabel(this, parts.value(0), QRect(c.at, QSize(kWidth - c.at.x() - 4, 20)));
        auto boxX = c.boxesX.begin();
        for (qsizetype i = 1; i < parts.size(); ++i) {
            if (boxX != c.boxesX.end()) {
                auto* label = new chrome::TextLabel(this, parts[i], QRect(*boxX - 42, c.at.y(), 40, 20));
                label->setTextFlags(Qt::AlignRight | Qt::AlignTop);
                ++boxX;
            } else if (c.hintX > 0) {
                new chrome::TextLabel(this, parts[i], QRect(c.hintX, c.at.y(), kWidth - c.hintX - 4, 20));
            }
        }
    }
}

QLineEdit* SettingsDialog::makeBox(SettingsField field, const QRect& rect)
{
    // The frame starts 1 px up and left of the box, so the transparent box draws inside its
    // outline.
    new chrome::FrameShape(this, rect.adjusted(-1, -1, 0, 0));
    auto* box = new QLineEdit(this);
    box->setFrame(false);
    box->setFont(chrome::chromeFont());
    box->setAttribute(Qt::WA_TranslucentBackground);
    box->setStyleSheet(QStringLiteral("background: transparent;"));
    box->setGeometry(rect);
    // m_boxes is indexed by the SettingsField value; box() reads the same slot.
    m_boxes[static_cast<int>(field)] = box;
    return box;
}

// Made in the order Tab walks them: the window's rows, top to bottom, left to right.
void SettingsDialog::buildFields()
{
    using F = SettingsField;
    makeBox(F::FlipSpeed, QRect(104, 38, 32, 16));
    // Made between the two speed boxes, so that Tab reaches the check box in its row.
    m_pageShadow = new chrome::CheckBox(this, QString::fromUtf8(kPageShadow), QRect(228, 36, 120, 22));
    makeBox(F::DragSpeed, QRect(105, 65, 32, 16));

    new chrome::FrameShape(this, QRect(292, 65, 40, 18));
    m_shadowLabel = new ClickLabel(this, QRect(293, 66, 39, 17), [this] { pickShadowColour(); });
    // The swatch shows its palette's Window colour only when it fills its own background.
    m_shadowLabel->setAutoFillBackground(true);
    auto* shadowButton = new chrome::ImageButton(this, QRect(315, 66, 16, 16), chrome::paletteIcon());
    shadowButton->setAccessibleName(QString::fromUtf8(kShadowColourLabel));
    connect(shadowButton, &QAbstractButton::clicked, this, &SettingsDialog::pickShadowColour);

    makeBox(F::WindowWidth, QRect(104, 93, 36, 18));
    makeBox(F::WindowHeight, QRect(171, 93, 36, 18));
    new chrome::FrameShape(this, QRect(271, 93, 109, 19));
    m_fontLabel = new ClickLabel(this, QRect(272, 94, 108, 18), [this] { pickFont(); });
    m_fontLabel->setAccessibleName(QString::fromUtf8(kFontLabel));
    auto* fontColourButton = new chrome::ImageButton(this, QRect(381, 95, 16, 16), chrome::paletteIcon());
    fontColourButton->setAccessibleName(QString::fromUtf8(kFontLabel));
    connect(fontColourButton, &QAbstractButton::clicked, this, &SettingsDialog::pickFontColour);

    makeBox(F::TextLeft, QRect(107, 123, 33, 18));
    makeBox(F::TextTop, QRect(174, 123, 33, 18));
    makeBox(F::TextWidth, QRect(240, 123, 33, 18));
    makeBox(F::TextHeight, QRect(307, 123, 33, 18));
    makeBox(F::NumberX, QRect(132, 152, 33, 18));
    makeBox(F::NumberY, QRect(197, 152, 33, 18));
    makeBox(F::NumberPattern, QRect(83, 180, 133, 18));
    makeBox(F::StartPage, QRect(295, 208, 32, 16));

    m_leftPicture = new QLabel(this);
    m_leftPicture->setGeometry(13, 209, 88, 125);
    m_leftPicture->setScaledContents(true);
    m_rightPicture = new QLabel(this);
    m_rightPicture->setGeometry(101, 209, 88, 125);
    m_rightPicture->setScaledContents(true);

    for (F f : {F::TextLeft, F::TextTop, F::TextWidth, F::TextHeight}) {
        box(f)->installEventFilter(this);
        // textEdited fires only for the user's edits, not for setText in fill(), so loading the
        // settings shows no preview; focusing a box previews through eventFilter.
        connect(box(f), &QLineEdit::textEdited, this, &SettingsDialog::previewTextRect);
    }
    for (F f : {F::NumberX, F::NumberY}) {
        box(f)->installEventFilter(this);
        connect(box(f), &QLineEdit::textEdited, this, &SettingsDialog::previewNumberPosition);
    }
    QLineEdit* start = box(F::StartPage);
    // textChanged also fires for the setText below, so the corrected text is checked once more;
    // the loop stops once a text equals its own correction.
    connect(start, &QLineEdit::textChanged, this, [start](const QString& text) {
        const QString fixed = qs(bookfile::startPageBoxText(utf8(text)));
        if (fixed != text)
            start->setText(fixed);
    });
}

void SettingsDialog::buildButtons()
{
    auto button = [this](const char* text, const QRect& rect, void (SettingsDialog::*action)()) {
        auto* b = new chrome::PushButton(this, QString::fromUtf8(text), rect);
        connect(b, &QAbstractButton::clicked, this, action);
        return b;
    };
    button(kBothBackgrounds, QRect(208, 236, 85, 23), &SettingsDialog::chooseBothBackgrounds);
    auto* left = new chrome::PushButton(this, QString::fromUtf8(kLeftBackground), QRect(208, 269, 85, 23));
    connect(left, &QAbstractButton::clicked, this, [this] { chooseBackground(false); });
    auto* right = new chrome::PushButton(this, QString::fromUtf8(kRightBackground), QRect(208, 302, 85, 23));
    connect(right, &QAbstractButton::clicked, this, [this] { chooseBackground(true); });
    auto* password = new chrome::PushButton(this, QString::fromUtf8(kChangePassword), QRect(315, 236, 85, 23));
    connect(password, &QAbstractButton::clicked, this, [this] {
        if (m_hooks.changePassword)
            m_hooks.changePassword();
    });
    auto* music = new chrome::PushButton(this, QString::fromUtf8(kPlayList), QRect(315, 269, 85, 23));
    connect(music, &QAbstractButton::clicked, this, [this] {
        if (m_hooks.editPlayList)
            m_hooks.editPlayList();
    });
    auto* ok = button(texts::kOk, QRect(kWidth - 168, kHeight - 33, 68, 25), &SettingsDialog::apply);
    // Default button: Enter in any box applies the settings.
    ok->setDefault(true);
    m_ok = ok;
    // Routed to the overriding reject(), so that Cancel first clears any preview.
    m_cancel = button(texts::kCancel, QRect(kWidth - 82, kHeight - 33, 68, 25), &SettingsDialog::reject);
}

void SettingsDialog::fill()
{
    const bookfile::BookSettings& settings = m_session.settings();
    // The form carries every value as text, exactly as the boxes show it.
    const bookfile::SettingsForm f = bookfile::settingsFormOf(settings);
    using F = SettingsField;
    const std::pair<F, const std::string*> texts[] = {
        {F::WindowWidth, &f.windowWidth}, {F::WindowHeight, &f.windowHeight}, {F::TextLeft, &f.textLeft},
        {F::TextTop, &f.textTop},         {F::TextWidth, &f.textWidth},       {F::TextHeight, &f.textHeight},
        {F::FlipSpeed, &f.flipSpeed},     {F::DragSpeed, &f.dragSpeed},       {F::StartPage, &f.startPage},
        {F::NumberX, &f.numberX},         {F::NumberY, &f.numberY},           {F::NumberPattern, &f.numberPattern},
    };
    for (const auto& [field, text] : texts)
        box(field)->setText(qs(*text));
    m_pageShadow->setChecked(f.pageShadow);
    m_shadowColour = settings.shadowColour;
    showShadowColour();

    m_fontName = settings.font.name;
    m_fontSize = settings.font.sizePoints;
    m_fontColour = settings.font.colour;
    m_fontStyle = settings.font.style;
    m_font = QFont(qs(m_fontName));
    // QFont takes only positive point sizes, so a stored size of 0 or below shows as 1 pt while
    // m_fontSize keeps the stored number.
    m_font.setPointSize(std::max(1, m_fontSize));
    // The style is matched against the bold and italic strings; any other text shows as regular.
    m_font.setBold(m_fontStyle == kBold);
    m_font.setItalic(m_fontStyle == kItalic);
    showFont();

    showBackground(false, settings.leftBackground);
    showBackground(true, settings.rightBackground);
    box(F::FlipSpeed)->setFocus();
}

QLineEdit* SettingsDialog::box(SettingsField field) const
{
    return m_boxes[static_cast<int>(field)];
}

bookfile::SettingsForm SettingsDialog::form() const
{
    using F = SettingsField;
    bookfile::SettingsForm f;
    f.windowWidth = utf8(box(F::WindowWidth)->text());
    f.windowHeight = utf8(box(F::WindowHeight)->text());
    f.textLeft = utf8(box(F::TextLeft)->text());
    f.textTop = utf8(box(F::TextTop)->text());
    f.textWidth = utf8(box(F::TextWidth)->text());
    f.textHeight = utf8(box(F::TextHeight)->text());
    f.flipSpeed = utf8(box(F::FlipSpeed)->text());
    f.dragSpeed = utf8(box(F::DragSpeed)->text());
    f.startPage = utf8(box(F::StartPage)->text());
    // Colours and font size are written as integer text, so checkSettingsForm checks every field
    // in one form.
    f.shadowColour = common::integerText(m_shadowColour);
    f.fontName = m_fontName;
    f.fontSize = common::integerText(m_fontSize);
    f.fontColour = common::integerText(m_fontColour);
    f.fontStyle = m_fontStyle;
    f.pageShadow = m_pageShadow->isChecked();
    f.numberX = utf8(box(F::NumberX)->text());
    f.numberY = utf8(box(F::NumberY)->text());
    f.numberPattern = utf8(box(F::NumberPattern)->text());
    return f;
}

QString SettingsDialog::fontCaption() const
{
    return m_fontLabel->text();
}

QImage SettingsDialog::leftBackground() const
{
    return m_leftPicture->pixmap().toImage();
}

QImage SettingsDialog::rightBackground() const
{
    return m_rightPicture->pixmap().toImage();
}

void SettingsDialog::apply()
{
    const bookfile::SettingsFormCheck check = bookfile::checkSettingsForm(form());
    if (!check.values) {
        m_hooks.message(qs(check.refusal.message));
        // When box() returns null for the refused field, nothing takes focus and only the message
        // is shown.
        if (QLineEdit* refused = box(check.refusal.field))
            refused->setFocus();
        return;
    }
    // Backgrounds are stored at the page size; a new window size needs them re-encoded.
    const bookfile::BookSettings& settings = m_session.settings();
    // For example, with the width changed from 800 to 900 and no new left picture chosen, the
    // stored left bytes are passed back so the session stores them again at the new size. An empty
    // stored background stays nullopt.
    const bool resized = check.values->windowWidth != settings.windowWidth ||
        check.values->windowHeight != settings.windowHeight;
    std::optional<common::Bytes> left = m_left;
    std::optional<common::Bytes> right = m_right;
    if (resized && !left && !settings.leftBackground.empty())
        left = settings.leftBackground;
    if (resized && !right && !settings.rightBackground.empty())
        right = settings.rightBackground;
    const Status st = m_session.updateSettings(*check.values, left, right);
    if (!st.ok()) {
        m_hooks.message(QString::fromUtf8(texts::kCommandFailed) + qs(st.message()));
        return;
    }
    // The applied settings replace whatever the preview showed, so reject() must not act on it
    // later.
    m_previewShown = false;
    accept();
}

void SettingsDialog::reject()
{
    // m_previewShown is set by each showPlacementBox call. On Cancel the engine is stepped and the
    // book repainted before the dialog closes.
    if (m_previewShown) {
        m_session.engine().step();
        m_previewShown = false;
        repaintBook();
    }
    DressedDialog::reject();
}

bool SettingsDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Focusing a box shows its preview from the text already there; the event still goes on to the
    // base filter.
    if (event->type() == QEvent::FocusIn) {
        using F = SettingsField;
        for (F f : {F::TextLeft, F::TextTop, F::TextWidth, F::TextHeight})
            if (watched == box(f))
                previewTextRect();
        for (F f : {F::NumberX, F::NumberY})
            if (watched == box(f))
                previewNumberPosition();
    }
    return DressedDialog::eventFilter(watched, event);
}

void SettingsDialog::pickShadowColour()
{
    m_shadowColour = m_hooks.pickColour(m_shadowColour);
    showShadowColour();
}

void SettingsDialog::pickFontColour()
{
    m_fontColour = m_hooks.pickColour(m_fontColour);
    showFont();
}

void SettingsDialog::pickFont()
{
    // Nothing changes when the dialog is cancelled.
    const std::optional<QFont> chosen = m_hooks.pickFont(m_font);
    if (!chosen)
        return;
    // The dialog lists installed faces only; a book's name such as "宋体" comes back as the face
    // standing in for it, and stays as stored unless the user chose another face.
    const QString family = chosen->family();
    // For example, when the stored name is not installed, the dialog offers the face substituted
    // for it. Getting that face back leaves the stored name unchanged; only a different face
    // replaces it.
    if (family != qs(m_fontName) && family != QFontInfo(m_font).family())
        m_fontName = utf8(family);
    int points = chosen->pointSize();
    // pointSize() is -1 for a font sized in pixels, so the point size the face actually resolves
    // to is used.
    if (points <= 0)
        points = QFontInfo(*chosen).pointSize();
    m_fontSize = points;
    // Bold takes precedence, so a face chosen both bold and italic is stored as bold only.
    m_fontStyle = chosen->bold() ? kBold : chosen->italic() ? kItalic : kRegular;
    m_font = *chosen;
    // The preview font keeps the stored family name, so the caption shows the book's name.
    m_font.setFamily(qs(m_fontName));
    showFont();
}

void SettingsDialog::showShadowColour()
{
    QPalette palette = m_shadowLabel->palette();
    palette.setColor(QPalette::Window, chrome::colourFromColorRef(m_shadowColour));
    m_shadowLabel->setPalette(palette);
}

void SettingsDialog::showFont()
{
    m_fontLabel->setFont(m_font);
    QPalette palette = m_fontLabel->palette();
    palette.setColor(QPalette::WindowText, chrome::colourFromColorRef(m_fontColour));
    m_fontLabel->setPalette(palette);
    // Caption reads "name size style", for example a 12-point bold face as its name, then 12, then
    // the bold text.
    m_fontLabel->setText(qs(m_fontName) + ' ' + QString::number(m_fontSize) + ' ' + qs(m_fontStyle));
}

std::optional<common::Bytes> SettingsDialog::readPicture(const QString& path)
{
    QFile file(path);
    // The size is checked before readAll; a file that will not open and one over the limit give
    // the same message.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPictureFileBytes) {
        m_hooks.message(QString::fromUtf8(texts::kCannotRead) + path);
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    const auto* begin = reinterpret_cast<const std::byte*>(data.constData());
    return common::Bytes(begin, begin + data.size());
}

void SettingsDialog::chooseBothBackgrounds()
{
    const QString path = m_hooks.openPath(QString::fromUtf8(kPictureDialogTitle), QString::fromUtf8(kBothFilter));
    if (path.isEmpty())
        return;
    const std::optional<common::Bytes> file = readPicture(path);
    if (!file)
        return;
    // A picture that fails to split sets neither side, so both pending backgrounds stay as they
    // were.
    auto halves = bookfile::SplitPicture(m_backend, *file, std::nullopt, "");
    if (!halves.ok()) {
        m_hooks.message(QString::fromUtf8(texts::kNotAPicture) + path);
        return;
    }
    // Both halves stay pending until apply(); Cancel discards them.
    m_left = std::move(halves->left);
    m_right = std::move(halves->right);
    showBackground(false, *m_left);
    showBackground(true, *m_right);
}

void SettingsDialog::chooseBackground(bool right)
{
    const QString path = m_hooks.openPath(QString::fromUtf8(kPictureDialogTitle), QString::fromUtf8(kOneFilter));
    if (path.isEmpty())
        return;
    std::optional<common::Bytes> file = readPicture(path);
    if (!file)
        return;
    // The file is only decoded to check it; the bytes themselves are kept unchanged, not
    // re-encoded.
    if (chrome::decodePicture(byteArrayOf(*file)).isNull()) {
        m_hooks.message(QString::fromUtf8(texts::kNotAPicture) + path);
        return;
    }
    // Shown before the move below, which leaves `file` empty.
    showBackground(right, *file);
    (right ? m_right : m_left) = std::move(file);
}

void SettingsDialog::showBackground(bool right, const common::Bytes& picture)
{
    QLabel* box = right ? m_rightPicture : m_leftPicture;
    const QImage image = chrome::decodePicture(byteArrayOf(picture));
    // Bytes that do not decode give a null image and so an empty picture box, as an empty stored
    // background does.
    box->setPixmap(QPixmap::fromImage(image));
}

void SettingsDialog::previewTextRect()
{
    using F = SettingsField;
    const auto x = previewNumber(box(F::TextLeft));
    const auto y = previewNumber(box(F::TextTop));
    const auto w = previewNumber(box(F::TextWidth));
    const auto h = previewNumber(box(F::TextHeight));
    // While any of the four boxes holds no number, the placement box already shown stays as it
    // was.
    if (!x || !y || !w || !h)
        return;
    m_session.engine().showPlacementBox(*x, *y, *w, *h);
    m_previewShown = true;
    repaintBook();
}

void SettingsDialog::previewNumberPosition()
{
    const auto x = previewNumber(box(SettingsField::NumberX));
    const auto y = previewNumber(box(SettingsField::NumberY));
    if (!x || !y)
        return;
    // The two-argument form places only a point, at the page number's position.
    m_session.engine().showPlacementBox(*x, *y);
    m_previewShown = true;
    repaintBook();
}

void SettingsDialog::repaintBook()
{
    // Without a repaintBook hook, a preview appears only at the book's next repaint.
    if (m_hooks.repaintBook)
        m_hooks.repaintBook();
}

}  // namespace qw
