// The program's few settings that are not per book. Each is a build-time default (CMake cache
// variables QW_DEFAULT_DB_PASSWORD, QW_DEFAULT_TEXT_KEY, QW_DEFAULT_MASTER_DIGEST,
// QW_DEFAULT_UPDATE_PRIMARY, QW_DEFAULT_UPDATE_MIRROR) that an environment variable overrides
// when its value is valid:
//
//   setting            variable               valid form
//   database password  QWBOOK_DB_PASSWORD     six ASCII digits
//   default text key   QWBOOK_TEXT_KEY        four ASCII letters
//   master digest      QWBOOK_MASTER_DIGEST   32 lower-case hex characters (MD5 of the master
//                                             edit password); the default is none
//   update primary     QWBOOK_UPDATE_PRIMARY  base address of the product's site: http:// or
//   update mirror      QWBOOK_UPDATE_MIRROR   https://, a host, optionally a port and a path;
//                                             no spaces, user name, query or fragment
//   directory sync     QWBOOK_SYNC_DIRECTORY  "0": each commit removes the book's journal
//                                             without syncing its folder (a crash soon after
//                                             may undo the last statement, never half of one);
//                                             otherwise the journal stays beside the open book
//                                             and each commit ends durably without a folder sync
//
// A variable that is unset, empty or not of its form is ignored and the default used: a typo
// must not lock every book or unlock them. Invalid build defaults fail to compile. These values
// are secrets: nothing here logs, prints or reports them. The environment is read at every call;
// no state is kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qw::common {

std::string databasePassword();
std::string defaultTextKey();
std::optional<std::string> masterDigest();  // nullopt: no master password
std::string updatePrimaryBase();
std::string updateMirrorBase();
bool syncDirectoryOnCommit();

constexpr bool isValidDatabasePassword(std::string_view s)
{
    if (s.size() != 6)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

constexpr bool isValidTextKey(std::string_view s)
{
    if (s.size() != 4)
        return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

constexpr bool isValidMasterDigest(std::string_view s)
{
    if (s.size() != 32)
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

constexpr bool isValidUpdateBase(std::string_view s)
{
    std::string_view rest;
    if (s.substr(0, 7) == "http://")
        rest = s.substr(7);
    else if (s.substr(0, 8) == "https://")
        rest = s.substr(8);
    else
        return false;
    if (rest.empty() || rest.front() == '/' || rest.front() == ':')
        return false;
    for (char c : rest)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '?' || c == '#' || c == '\\' || c == '@')
            return false;
    return true;
}

}  // namespace qw::common
