// BookSession: the stored background-music list.

#include <string>

#include "bookfile/book_schema.h"
#include "bookfile/book_session.h"

namespace qw::bookfile {

// Writes the given bytes unchanged into the settings row's music-list column; it needs an open
// book but does not check the edit lock.
Status BookSession::setMusicList(common::ByteSpan gbkText)
{
    QW_RETURN_IF_ERROR(requireBook());
    const std::string statement =
        std::string(schema::kUpdateSettingPrefix) + schema::kMusicList + schema::kUpdateSettingSuffix;
    const Parameter list = common::Bytes(gbkText.begin(), gbkText.end());
    auto changed = m_db->executeCounting(statement, std::span<const Parameter>(&list, 1));
    if (!changed.ok())
        return changed.status();
    // Any count other than exactly one row changed is reported as corruption of the settings
    // table.
    if (*changed != 1)
        return Status::corruption(m_path + ": 配置表 has no settings row");
    return Status();
}

}  // namespace qw::bookfile
