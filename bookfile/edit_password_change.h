// What became of a change of the edit password (BookSession::changeEditPassword), and the text
// the change window shows for it. Passwords are UTF-8 here and hashed as GBK bytes
// (common/edit_password.h); a new password is refused when GBK cannot hold it, because GBK's '?'
// for a missing character would let another password with a '?' in that place open the book.
#pragma once

#include <string_view>

namespace qw::bookfile {

enum class PasswordChange {
    Changed,              // written; editing is unlocked
    ConfirmationDiffers,  // the new password and its confirmation differ; nothing written
    OldPasswordRefused,   // the old password neither opens the book nor is the master password
    NewPasswordUnusable,  // a character GBK cannot encode, a zero character or bad UTF-8
    NotWritten,           // a statement failed; the book holds the old password (see the Status)
};

// The window's text: a hint label for ConfirmationDiffers, a message box for the others; none
// for NotWritten.
constexpr std::string_view passwordChangeText(PasswordChange change)
{
    switch (change) {
    case PasswordChange::Changed: return "编辑密码更新成功! ";
    case PasswordChange::ConfirmationDiffers: return "新密码和确认新密码不相同! ";
    case PasswordChange::OldPasswordRefused: return "错误：原编辑密码错误! ";
    case PasswordChange::NewPasswordUnusable: return "错误：新密码含有无法保存的字符! ";
    case PasswordChange::NotWritten: return "";
    }
    return "";
}

}  // namespace qw::bookfile
