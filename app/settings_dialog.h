// "程序设置!": the settings row of the open book in a skinned window of 416 × 379. Filled from the
// loaded settings; "确 定" (Enter) checks the fields (bookfile/settings_form.h) and either says why
// one is refused, writing nothing, or hands the values and any new default backgrounds to
// BookSession::updateSettings, which writes the changed columns and reloads the book, and then
// closes accepted. "取 消" (Esc) closes rejected and writes nothing. Tab walks the fields in the
// order of the window's rows.
//
// While the text-rectangle or page-number boxes are edited, the engine's canvas shows the
// rectangle on the book (BookEngine::showPlacementBox); closing without a change redraws it.
//
// Everything that leaves the window (messages, file, colour and font choosers, the password and
// play-list windows, repainting the book) goes through SettingsDialogHooks, so tests answer it.
// Non-modal; one thread.
#pragma once

#include <QFont>
#include <QLabel>
#include <QLineEdit>

#include <cstdint>
#include <functional>
#include <optional>

#include "bookfile/book_session.h"
#include "bookfile/settings_form.h"
#include "chrome/check_box.h"
#include "chrome/dressed_dialog.h"
#include "common/bytes.h"
#include "drawing/backend.h"

class QAbstractButton;

namespace qw {

class ClickLabel;

struct SettingsDialogHooks {
    // A message box with the default title.
    std::function<void(const QString& text)> message;
    // title, filter -> the chosen file; empty when cancelled.
    std::function<QString(const QString& title, const QString& filter)> openPath;
    // A COLORREF in, the chosen one out (the one passed in when cancelled); PickColour unless set.
    std::function<std::int32_t(std::int32_t colour)> pickColour;
    // The font chosen, or nullopt when cancelled.
    std::function<std::optional<QFont>(const QFont& initial)> pickFont;
    // "设置编辑密码" and "添加背景音乐": the windows of their own.
    std::function<void()> changePassword;
    std::function<void()> editPlayList;
    // The engine's canvas changed (a preview drawn or removed): the book window repaints.
    std::function<void()> repaintBook;
};

class SettingsDialog : public chrome::DressedDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 416;
    static constexpr int kHeight = 379;

    // cover: the open book's front cover (encoded). Empty hooks take the standard dialogs.
    // The session and backend must outlive the window.
    SettingsDialog(bookfile::BookSession& session, drawing::Backend& backend, const QByteArray& cover,
                   SettingsDialogHooks hooks, QWidget* parent = nullptr);

    // The window's fields as they stand.
    bookfile::SettingsForm form() const;
    QLineEdit* box(bookfile::SettingsField field) const;
    chrome::CheckBox* pageShadowBox() const { return m_pageShadow; }
    QAbstractButton* okButton() const { return m_ok; }
    QAbstractButton* cancelButton() const { return m_cancel; }
    QString fontCaption() const;
    std::int32_t shadowColour() const { return m_shadowColour; }
    // The default backgrounds as the window shows them (the book's until one is chosen).
    QImage leftBackground() const;
    QImage rightBackground() const;

    // "确 定": check, then write and close, or say why not and stay.
    void apply();
    // The choosers behind the window's controls.
    void pickShadowColour();
    void pickFontColour();
    void pickFont();
    void chooseBothBackgrounds();
    void chooseBackground(bool right);

    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLabels();
    void buildFields();
    void buildButtons();
    void fill();
    QLineEdit* makeBox(bookfile::SettingsField field, const QRect& rect);
    void showShadowColour();
    void showFont();
    void previewTextRect();
    void previewNumberPosition();
    void repaintBook();
    std::optional<common::Bytes> readPicture(const QString& path);
    void showBackground(bool right, const common::Bytes& picture);

    bookfile::BookSession& m_session;
    drawing::Backend& m_backend;
    SettingsDialogHooks m_hooks;

    QLineEdit* m_boxes[static_cast<int>(bookfile::SettingsField::NumberPattern) + 1] = {};
    ClickLabel* m_shadowLabel = nullptr;  // 标签_颜色
    ClickLabel* m_fontLabel = nullptr;    // 标签_字体
    QLabel* m_leftPicture = nullptr;      // 图片框_左
    QLabel* m_rightPicture = nullptr;     // 图片框_右
    chrome::CheckBox* m_pageShadow = nullptr;
    QAbstractButton* m_ok = nullptr;
    QAbstractButton* m_cancel = nullptr;

    std::int32_t m_shadowColour = 0;
    // The working font text's four parts.
    std::string m_fontName;
    int m_fontSize = 0;
    std::int32_t m_fontColour = 0;
    std::string m_fontStyle;
    QFont m_font;  // the font as the label shows it

    std::optional<common::Bytes> m_left;   // a picture chosen for 默认左
    std::optional<common::Bytes> m_right;  // a picture chosen for 默认右
    bool m_previewShown = false;
};

}  // namespace qw
