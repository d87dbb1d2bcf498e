// BookSession: the edit password's change and the settings row, the two operations of the
// settings window.

#include <variant>

#include "bookfile/book_schema.h"
#include "bookfile/book_session.h"
#include "common/app_settings.h"
#include "common/edit_password.h"
#include "common/gbk.h"
#include "common/number_text.h"
#include "common/packed_blob.h"
#include "resources/default_icon.h"

namespace qw::bookfile {
namespace {

// Builds the update of one settings-row column from the shared prefix and suffix.
std::string settingStatement(const char* column)
{
    return std::string(schema::kUpdateSettingPrefix) + column + schema::kUpdateSettingSuffix;
}

// GBK turns what it lacks into '?', so only a password that comes back whole is stored; a zero
// character would end the DES key early.
bool storablePassword(std::string_view utf8)
{
    // Text that GBK cannot hold changes on the round trip to GBK and back, so only a password that
    // comes back equal is storable.
    return utf8.find('\0') == std::string_view::npos && common::fromGbk(common::toGbk(utf8)) == utf8;
}

bool isMasterPassword(std::string_view password)
{
    // When there is no master digest, no password counts as the master one.
    const std::optional<std::string> master = common::masterDigest();
    return master && common::editPasswordDigest(password) == *master;
}

// Whether the row holds `text` in `column` already (an integer column by its decimal text).
bool holds(const Recordset& row, const char* column, const std::string& text)
{
    // A missing column or an unreadable value counts as not held, so that column gets rewritten.
    const Result<jet::Value> v = row.value(column);
    if (!v.ok())
        return false;
    // Integer columns compare by decimal text: a stored 800 holds "800".
    if (const auto* i = std::get_if<std::int64_t>(&*v))
        return common::integerText(*i) == text;
    if (const auto* s = std::get_if<std::string>(&*v))
        return *s == text;
    return false;
}

}  // namespace

// Each statement binds exactly one value; the first failure rolls back and returns its status,
// discarding the rollback's status.
Status BookSession::executeAtomically(const std::vector<std::pair<std::string, Parameter>>& statements)
{
    QW_RETURN_IF_ERROR(m_db->beginTransaction());
    for (const auto& [sql, value] : statements) {
        if (Status st = m_db->execute(sql, {value}); !st.ok()) {
            (void)m_db->rollbackTransaction();
            return st;
        }
    }
    return m_db->commitTransaction();
}

bool BookSession::editPasswordOpens(std::string_view password) const
{
    // The default icon is the same input makeCheckBlock is given when a password is set.
    return common::TryEditPassword(m_settings.checkBlock, m_editDigest, resources::defaultIcon(), password);
}

Status BookSession::changeEditPassword(std::string_view oldPassword, std::string_view newPassword,
                                       std::string_view confirmation, PasswordChange* outcome)
{
    // Every return goes through report, so outcome, when given, always matches the returned
    // status.
    auto report = [outcome](PasswordChange change, Status st) {
        if (outcome)
            *outcome = change;
        return st;
    };
    if (Status st = requireBook(); !st.ok())
        return report(PasswordChange::NotWritten, st);
    if (newPassword != confirmation)
        return report(PasswordChange::ConfirmationDiffers,
                      Status::invalidArgument("the new edit password and its confirmation differ"));
    // The old password is accepted when it opens the book or matches the master digest.
    if (!editPasswordOpens(oldPassword) && !isMasterPassword(oldPassword))
        return report(PasswordChange::OldPasswordRefused,
                      Status::permissionDenied("the old edit password is wrong"));
    if (!storablePassword(newPassword))
        return report(PasswordChange::NewPasswordUnusable,
                      Status::invalidArgument("the new edit password holds a character GBK cannot store"));

    // The check block and the digest both come from the new password; they are written together
    // below.
    common::Bytes block = common::makeCheckBlock(resources::defaultIcon(), newPassword);
    std::string digest = common::editPasswordDigest(newPassword);
    // One change, not the window's two with a write-back: a crash between them would leave a
    // check block and a digest of different passwords, which no password opens.
    if (Status st = executeAtomically({{settingStatement(schema::kCheckBlock), Parameter(block)},
                                       {numberedStatement(schema::kUpdatePageText, 1),
                                        Parameter(common::toBytes(digest))}});
        !st.ok())
        return report(PasswordChange::NotWritten, st);
    // Session state changes only after the commit, so a failed write leaves it matching the file.
    // An empty new password makes the book open without one, and the session stays unlocked.
    m_settings.checkBlock = std::move(block);
    m_editDigest = std::move(digest);
    m_openWithoutPassword = newPassword.empty();
    m_editUnlocked = true;
    return report(PasswordChange::Changed, Status());
}

Status BookSession::updateSettings(const SettingsValues& values, const std::optional<common::Bytes>& leftBackground,
                                   const std::optional<common::Bytes>& rightBackground)
{
    QW_RETURN_IF_ERROR(requireBook());
    // Refused while an imported novel is unsaved.
    if (m_novelPending)
        return Status::invalidArgument("the imported novel is not saved yet");
    if (std::optional<SettingsRefusal> refused = checkSettingsValues(values))
        return Status::invalidArgument(refused->message);

    // Backgrounds first: a picture that does not decode must stop the change before any write.
    const int pageWidth = canvasSideFor(values.windowWidth) / 2;
    // Each background is one page: half the canvas width and the full canvas height.
    const int pageHeight = canvasSideFor(values.windowHeight);
    // An absent picture gives an empty optional, meaning that background stays as stored.
    auto background = [&](const std::optional<common::Bytes>& picture) -> Result<std::optional<common::Bytes>> {
        if (!picture)
            return std::optional<common::Bytes>();
        auto jpeg = EncodePagePicture(m_backend, *picture, pageWidth, pageHeight, kPagePictureQuality,
                                      CoverKind::None, 0);
        if (!jpeg.ok())
            return jpeg.status();
        return std::optional<common::Bytes>(common::packBlob(*jpeg));
    };
    auto left = background(leftBackground);
    if (!left.ok())
        return Status::corruption("the left background: " + left.status().toString());
    auto right = background(rightBackground);
    if (!right.ok())
        return Status::corruption("the right background: " + right.status().toString());

    // The current row is read so that values already stored produce no statement.
    auto stored = m_db->query(schema::kSelectSettings);
    if (!stored.ok())
        return stored.status();
    stored->moveFirst();
    if (stored->isAtEnd())
        return Status::corruption("配置表 has no settings row");

    std::vector<std::pair<std::string, Parameter>> statements;
    // Queues an update only when the stored value differs from the new text.
    auto text = [&](const char* column, std::string value) {
        if (!holds(*stored, column, value))
            statements.emplace_back(settingStatement(column), Parameter(std::move(value)));
    };
    // A given background is always written; pictures are not compared with the stored ones.
    auto picture = [&](const char* column, std::optional<common::Bytes>& packed) {
        if (packed)
            statements.emplace_back(settingStatement(column), Parameter(std::move(*packed)));
    };
    using common::integerText;
    text(schema::kWidth, integerText(values.windowWidth));
    text(schema::kHeight, integerText(values.windowHeight));
    text(schema::kTextRect, textRectText(values.textRect));
    text(schema::kFlipSpeed, integerText(values.flipSpeed));
    text(schema::kDragSpeed, integerText(values.dragSpeed));
    text(schema::kStartPage, integerText(values.startPage));
    text(schema::kShadowColour, integerText(values.shadowColour));
    text(schema::kFont, fontText(values.font));
    picture(schema::kLeftBackground, *left);
    picture(schema::kRightBackground, *right);
    text(schema::kNumberPosition, numberPositionText(values.numberX, values.numberY));
    text(schema::kNumberPattern, values.numberPattern);

    // When nothing changed no transaction runs, but the session is still reloaded.
    if (!statements.empty())
        QW_RETURN_IF_ERROR(executeAtomically(statements));
    return reload();
}

}  // namespace qw::bookfile
