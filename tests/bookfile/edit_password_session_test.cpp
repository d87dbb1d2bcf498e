// The edit password through the book session: which passwords open a book, the change window's
// checks in their order, set / change / remove seen by a fresh session on the file, the master
// digest from the environment, passwords GBK cannot hold, and a failed write that must leave the
// old password working.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "bookfile/blank_book.h"
#include "bookfile/book_schema.h"
#include "bookfile/book_session.h"
#include "common/app_settings.h"
#include "common/bytes.h"
#include "common/edit_password.h"
#include "common/gbk.h"
#include "common/md5.h"
#include "drawing/qt_test_env.h"
#include "jet/memory_file_system.h"
#include "resources/default_icon.h"
#include "support/fault_file_system.h"

namespace qw::bookfile {
namespace {

namespace fs = std::filesystem;
using test::qtBackend;

// Sets an environment variable for one scope and puts the previous value back.
class ScopedEnvironment {
public:
    // Only the name pointer is kept, so the string passed as name must outlive the object; a value
    // already set is copied into m_old before setenv overwrites it (third argument 1).
    ScopedEnvironment(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value, 1);
    }
    // Puts back the saved value, or unsets the variable when it had none, so a variable absent
    // before the scope is absent after it.
    ~ScopedEnvironment()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    // Copying is deleted so that only one object restores the variable at the end of the scope.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    // Empty when the variable was unset on entry, which is what makes the destructor unset rather
    // than restore.
    std::optional<std::string> m_old;
};

// A book and the session that has it open; reopen() gives the view of a program just started.
class EditPasswordTest : public ::testing::Test {
protected:
    // Each test gets its own scratch directory named after the test, so no test opens a book
    // another one wrote; the blank book is written through the default file system and then opened
    // by reopen().
    void SetUp() override
    {
        m_dir = test::scratchDir(std::string("edit-password-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_path = (m_dir / "book.qwb").string();
        ASSERT_OK(writeBlankBook(jet::defaultFileSystem(), m_path));
        reopen();
    }
    void reopen()
    {
        // The old session is destroyed first, before the engine it was constructed with is
        // replaced.
        m_session.reset();
        m_engine = std::make_unique<engine::BookEngine>(qtBackend());
        m_session = std::make_unique<BookSession>(qtBackend(), *m_engine);
        ASSERT_OK(m_session->open(m_path));
    }
    // The confirmation defaults to the new password, so a two-argument call stands for typing it
    // the same way twice; the returned Status is dropped and only the outcome reported through the
    // pointer comes back.
    PasswordChange change(std::string_view old, std::string_view next, std::optional<std::string_view> confirm = {})
    {
        PasswordChange outcome = PasswordChange::Changed;
        (void)m_session->changeEditPassword(old, next, confirm.value_or(next), &outcome);
        return outcome;
    }
    // Writes a check block and digest as another program might have.
    void store(const common::Bytes& block, const std::string& digest)
    {
        // Works on the file through its own connection with the database password, apart from the
        // session, so the open session does not see these values until reopen().
        BookDatabase db;
        ASSERT_OK(db.open(m_path, common::databasePassword()));
        // The check block is written into the settings row the schema names, with the statement
        // built as prefix + name + suffix.
        ASSERT_OK(db.execute(std::string(schema::kUpdateSettingPrefix) + schema::kCheckBlock +
                                 schema::kUpdateSettingSuffix,
                             {Parameter(block)}));
        // The digest is stored as the text of page 1, the hex string turned into bytes; this is
        // where the removal test reads the empty password's digest back from.
        ASSERT_OK(db.execute(std::string(schema::kUpdatePageText) + "1", {Parameter(common::toBytes(digest))}));
    }

    fs::path m_dir;
    std::string m_path;
    std::unique_ptr<engine::BookEngine> m_engine;
    std::unique_ptr<BookSession> m_session;
};

TEST_F(EditPasswordTest, OnlyThePasswordWhoseBlockAndDigestMatchOpensTheBook)
{
    EXPECT_TRUE(m_session->editUnlocked());  // the blank book: the empty password
    EXPECT_TRUE(m_session->editPasswordOpens(""));
    EXPECT_FALSE(m_session->editPasswordOpens("x"));

    // "abcdefgh" + "b" and "cbcdefgh" + "`" fold to the same DES key ('a' ^ 'b' == 'c' ^ '`'), so
    // both decrypt the check block; only the digest tells them apart.
    const std::string password = "abcdefghb";
    const std::string sameKey = "cbcdefgh`";
    // This equality is the premise of the case: if the keys differed, the block alone could refuse
    // sameKey and the digest would never be exercised.
    ASSERT_EQ(common::editPasswordKey(password), common::editPasswordKey(sameKey));
    store(common::makeCheckBlock(resources::defaultIcon(), password), common::md5Hex(password));
    reopen();
    EXPECT_FALSE(m_session->editUnlocked());
    // Worked through: sameKey decrypts the block but its digest differs, so it is refused; the
    // empty, shortened and upper-case forms fail too; only the exact password opens.
    const struct {
        const char* tried;
        bool opens;
    } cases[] = {{"cbcdefgh`", false}, {"abcdefghb", true}, {"", false}, {"abcdefgh", false}, {"ABCDEFGHB", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tried);
        // The gate is read before the pure check so that any change made by editPasswordOpens
        // would show; tryEditPassword then sets the gate to its result, so after "abcdefghb"
        // unlocks, the next failing try locks it again.
        const bool unlocked = m_session->editUnlocked();
        EXPECT_EQ(m_session->editPasswordOpens(c.tried), c.opens);
        EXPECT_EQ(m_session->editUnlocked(), unlocked) << "editPasswordOpens must leave the gate alone";
        EXPECT_EQ(m_session->tryEditPassword(c.tried), c.opens);
        EXPECT_EQ(m_session->editUnlocked(), c.opens);
    }
}

TEST_F(EditPasswordTest, SetChangeAndRemoveAsAFreshProgramSeesThem)
{
    // From the blank book the empty old password is the right one, and a successful change leaves
    // the session unlocked.
    EXPECT_EQ(change("", "甲乙 pass"), PasswordChange::Changed);
    EXPECT_TRUE(m_session->editUnlocked());
    // reload() drops the unlock; a reopen with a new engine and session shows the same lock.
    ASSERT_OK(m_session->reload());
    EXPECT_FALSE(m_session->editUnlocked()) << "a reload locks a protected book again";
    reopen();
    EXPECT_FALSE(m_session->editUnlocked());
    EXPECT_FALSE(m_session->tryEditPassword(""));
    EXPECT_TRUE(m_session->tryEditPassword("甲乙 pass"));

    // The change window needs no unlocked book: the old password is its own proof.
    reopen();
    EXPECT_EQ(change("甲乙 pass", "second"), PasswordChange::Changed);
    EXPECT_TRUE(m_session->editUnlocked());
    reopen();
    EXPECT_FALSE(m_session->editPasswordOpens("甲乙 pass"));
    EXPECT_TRUE(m_session->editPasswordOpens("second"));

    // Changing to the empty password removes the protection, so a fresh session starts unlocked.
    EXPECT_EQ(change("second", ""), PasswordChange::Changed);
    reopen();
    EXPECT_TRUE(m_session->editUnlocked());
    // Removed means the blank book's state: its block and digest for the empty password.
    BookDatabase db;
    ASSERT_OK(db.open(m_path, common::databasePassword()));
    auto cover = db.query(schema::kSelectPages);
    ASSERT_OK(cover);
    // The page text of the first page row holds the MD5 hex of the empty string, the digest the
    // blank book carries.
    EXPECT_EQ(*cover->bytes(schema::kPageText), common::toBytes(common::md5Hex(std::string())));
    EXPECT_EQ(m_session->settings().checkBlock, common::makeCheckBlock(resources::defaultIcon(), ""));
}

TEST_F(EditPasswordTest, RefusedChangesSayWhyInTheWindowsOrderAndWriteNothing)
{
    ASSERT_EQ(change("", "old"), PasswordChange::Changed);
    reopen();
    // Snapshot of the file: every refused case must leave these bytes unchanged and the book
    // locked.
    const auto before = test::readFileBytes(m_path);
    // The second case proves the order: a wrong old password with a mismatched confirmation
    // reports ConfirmationDiffers, so the confirmation is compared first. An empty old password is
    // refused even when the new one and its confirmation agree.
    const struct {
        const char* name;
        std::string old, next, confirm;
        PasswordChange outcome;
        StatusCode code;
    } cases[] = {
        {"confirmation differs in one character", "old", "new1", "new2", PasswordChange::ConfirmationDiffers,
         StatusCode::InvalidArgument},
        {"confirmation is checked before the old password", "wrong", "a", "b", PasswordChange::ConfirmationDiffers,
         StatusCode::InvalidArgument},
        {"wrong old password", "olD", "new", "new", PasswordChange::OldPasswordRefused, StatusCode::PermissionDenied},
        {"empty old password of a protected book", "", "", "", PasswordChange::OldPasswordRefused,
         StatusCode::PermissionDenied},
        {"a character GBK lacks", "old", "密码\xF0\x9F\x8C\x8A", "密码\xF0\x9F\x8C\x8A",
         PasswordChange::NewPasswordUnusable, StatusCode::InvalidArgument},
        {"Hangul, which GBK lacks", "old", "\xED\x95\x9C", "\xED\x95\x9C", PasswordChange::NewPasswordUnusable,
         StatusCode::InvalidArgument},
        {"bad UTF-8", "old", "a\xFF", "a\xFF", PasswordChange::NewPasswordUnusable, StatusCode::InvalidArgument},
        {"a zero character", "old", std::string("a\0b", 3), std::string("a\0b", 3),
         PasswordChange::NewPasswordUnusable, StatusCode::InvalidArgument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PasswordChange outcome = PasswordChange::Changed;
        Status st = m_session->changeEditPassword(c.old, c.next, c.confirm, &outcome);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(st.code(), c.code) << st.toString();
        EXPECT_FALSE(m_session->editUnlocked());
        EXPECT_EQ(test::readFileBytes(m_path), before);
    }
    // The messages the window shows for three of the outcomes, compared byte for byte, trailing
    // space included.
    EXPECT_EQ(passwordChangeText(PasswordChange::ConfirmationDiffers), "新密码和确认新密码不相同! ");
    EXPECT_EQ(passwordChangeText(PasswordChange::OldPasswordRefused), "错误：原编辑密码错误! ");
    EXPECT_EQ(passwordChangeText(PasswordChange::Changed), "编辑密码更新成功! ");
}

TEST_F(EditPasswordTest, LongPasswordsAndGbkCharactersRoundTrip)
{
    // 200 printable characters from '!' upward, cycling every 90: they run from '!' (33) to 'z'
    // (33 + 89 = 122) and then repeat.
    std::string long200;
    for (int i = 0; i < 200; ++i)
        long200 += static_cast<char>('!' + i % 90);
    ASSERT_EQ(change("", long200), PasswordChange::Changed);
    reopen();
    EXPECT_TRUE(m_session->editPasswordOpens(long200));
    // A prefix one character shorter and a string one character longer are both refused, so every
    // character of a long password counts.
    EXPECT_FALSE(m_session->editPasswordOpens(long200.substr(0, 199)));
    EXPECT_FALSE(m_session->editPasswordOpens(long200 + "!"));

    // The single byte 0x80 (euro), a pinyin letter, full-width forms and a plain '?'.
    const std::string gbk = "€é中文？?ａ";
    // The old password is now long200, the one set above.
    ASSERT_EQ(change(long200, gbk), PasswordChange::Changed);
    reopen();
    EXPECT_TRUE(m_session->editPasswordOpens(gbk));
    EXPECT_FALSE(m_session->editPasswordOpens(long200));
}

TEST_F(EditPasswordTest, TheMasterDigestChangesButNeverOpens)
{
    const std::string master = "总 master";
    // The variable holds the MD5 hex of the master password's GBK bytes, not of its UTF-8, and
    // stays set until the test ends.
    ScopedEnvironment env("QWBOOK_MASTER_DIGEST", common::md5Hex(common::toGbk(master)).c_str());
    ASSERT_EQ(change("", "mine"), PasswordChange::Changed);
    reopen();
    EXPECT_FALSE(m_session->tryEditPassword(master)) << "the prompt takes only the book's own password";
    // Yet as the old password in a change, the master password is accepted in place of "mine".
    EXPECT_EQ(change(master, "reset"), PasswordChange::Changed);
    reopen();
    EXPECT_TRUE(m_session->editPasswordOpens("reset"));

    // A damaged check block opens for no password; only the master password sets a new one.
    store(common::toBytes("7 bytes"), common::md5Hex(std::string("reset")));
    reopen();
    EXPECT_FALSE(m_session->editPasswordOpens("reset"));
    // The book's own password no longer counts as proof either; only the master digest still
    // allows the change.
    EXPECT_EQ(change("reset", "again"), PasswordChange::OldPasswordRefused);
    EXPECT_EQ(change(master, "again"), PasswordChange::Changed);
    reopen();
    EXPECT_TRUE(m_session->editPasswordOpens("again"));
}

TEST_F(EditPasswordTest, ANovelStaysPendingWhileThePasswordChanges)
{
    const common::Bytes novel = common::toBytes("第一行\r\n第二行\r\n");
    // The import leaves the novel pending in the session; the password change must neither commit
    // nor drop it.
    ASSERT_OK(m_session->importNovel(novel));
    ASSERT_EQ(change("", "p"), PasswordChange::Changed);
    EXPECT_TRUE(m_session->novelPending());
    reopen();
    EXPECT_TRUE(m_session->editPasswordOpens("p"));
}

// A write that fails anywhere in the change leaves the old password working, as a fresh
// program sees the file.
TEST(EditPasswordFaults, AFailedWriteKeepsTheOldPassword)
{
    // An in-memory file system, so the fault layer can wrap it and the file can be reset between
    // attempts.
    jet::MemoryFileSystem mem;
    const std::string path = "/book.qwb";
    ASSERT_OK(writeBlankBook(mem, path));
    {
        engine::BookEngine engine(qtBackend());
        BookSession session(qtBackend(), engine, mem);
        ASSERT_OK(session.open(path));
        ASSERT_OK(session.changeEditPassword("", "old", "old"));
    }
    const auto original = *mem.fileBytes(path);
    // Reads through mem, not the fault layer, so it sees the file as a program started afresh
    // would.
    auto opensWith = [&](std::string_view password) {
        engine::BookEngine engine(qtBackend());
        BookSession session(qtBackend(), engine, mem);
        EXPECT_OK(session.open(path));
        return session.editPasswordOpens(password);
    };
    // k picks which write fails, once; each attempt restores the original bytes first. When k
    // passes the number of writes the change makes, no fault fires and the change succeeds, which
    // ends the loop.
    for (int k = 1;; ++k) {
        SCOPED_TRACE("failed write " + std::to_string(k));
        ASSERT_LT(k, 200) << "the change never succeeded";
        mem.setFile(path, original);
        test::FaultFileSystem faults(mem);
        PasswordChange outcome = PasswordChange::Changed;
        Status result;
        {
            engine::BookEngine engine(qtBackend());
            BookSession session(qtBackend(), engine, faults);
            ASSERT_OK(session.open(path));
            // Armed only after open() has returned, so the open itself runs without a fault.
            faults.failWrite(k, test::FaultFileSystem::Persistence::Once);
            result = session.changeEditPassword("old", "new", "new", &outcome);
            if (!result.ok()) {
                // A failed write must report NotWritten, and the session's in-memory password must
                // still be the old one.
                EXPECT_EQ(outcome, PasswordChange::NotWritten);
                EXPECT_TRUE(session.editPasswordOpens("old")) << "memory follows the file";
            }
        }
        if (result.ok()) {
            EXPECT_TRUE(opensWith("new"));
            // k > 1 shows that at least one attempt met a failing write before the change went
            // through.
            EXPECT_GT(k, 1) << "no write failed on the way";
            break;
        }
        // On the file, a failed attempt leaves the old password working and the new one refused.
        EXPECT_TRUE(opensWith("old")) << result.toString();
        EXPECT_FALSE(opensWith("new"));
    }
}

}  // namespace
}  // namespace qw::bookfile
