/*
 * Resolves the settings that apply to the whole program rather than to one book. Each getter reads
 * its environment variable at every call and uses it only if it passes the matching validator from
 * the header; otherwise it falls back to the build-time default. The #error checks and
 * static_asserts make a missing or malformed build value stop compilation instead of failing at
 * run time. syncDirectoryOnCommit does not use a validator: it treats only the exact value "0" as
 * off.
 */
#include "common/app_settings.h"

#include <cstdlib>

#ifndef QW_DEFAULT_DB_PASSWORD
#error "QW_DEFAULT_DB_PASSWORD must be defined by the build"
#endif
#ifndef QW_DEFAULT_TEXT_KEY
#error "QW_DEFAULT_TEXT_KEY must be defined by the build"
#endif
#ifndef QW_DEFAULT_MASTER_DIGEST
#error "QW_DEFAULT_MASTER_DIGEST must be defined by the build"
#endif
#ifndef QW_DEFAULT_UPDATE_PRIMARY
#error "QW_DEFAULT_UPDATE_PRIMARY must be defined by the build"
#endif
#ifndef QW_DEFAULT_UPDATE_MIRROR
#error "QW_DEFAULT_UPDATE_MIRROR must be defined by the build"
#endif

namespace qw::common {
namespace {

// Kept as constexpr string_views so the static_asserts below can run the constexpr validators on
// them while compiling.
constexpr std::string_view kDefaultDatabasePassword = QW_DEFAULT_DB_PASSWORD;
constexpr std::string_view kDefaultTextKey = QW_DEFAULT_TEXT_KEY;
constexpr std::string_view kDefaultMasterDigest = QW_DEFAULT_MASTER_DIGEST;
constexpr std::string_view kDefaultUpdatePrimary = QW_DEFAULT_UPDATE_PRIMARY;
constexpr std::string_view kDefaultUpdateMirror = QW_DEFAULT_UPDATE_MIRROR;

static_assert(isValidDatabasePassword(kDefaultDatabasePassword), "QW_DEFAULT_DB_PASSWORD: six digits");
static_assert(isValidTextKey(kDefaultTextKey), "QW_DEFAULT_TEXT_KEY: four ASCII letters");
// The master digest is the one build value allowed to be empty, meaning no master password;
// masterDigest then returns nullopt.
static_assert(kDefaultMasterDigest.empty() || isValidMasterDigest(kDefaultMasterDigest),
    "QW_DEFAULT_MASTER_DIGEST: empty or 32 lower-case hex characters");
static_assert(isValidUpdateBase(kDefaultUpdatePrimary), "QW_DEFAULT_UPDATE_PRIMARY: an http:// or https:// base address");
static_assert(isValidUpdateBase(kDefaultUpdateMirror), "QW_DEFAULT_UPDATE_MIRROR: an http:// or https:// base address");

// Returns nullopt both for an unset variable and for one its validator rejects. An empty value
// fails every validator here, so it too falls back to the default.
std::optional<std::string> validEnvironment(const char* name, bool (*valid)(std::string_view))
{
    const char* value = std::getenv(name);
    if (value == nullptr || !valid(value))
        return std::nullopt;
    return std::string(value);
}

}  // namespace

std::string databasePassword()
{
    return validEnvironment("QWBOOK_DB_PASSWORD", isValidDatabasePassword)
        .value_or(std::string(kDefaultDatabasePassword));
}

std::string defaultTextKey()
{
    return validEnvironment("QWBOOK_TEXT_KEY", isValidTextKey).value_or(std::string(kDefaultTextKey));
}

std::optional<std::string> masterDigest()
{
    // A valid environment value wins; failing that, the build default, unless that default is
    // empty.
    if (std::optional<std::string> v = validEnvironment("QWBOOK_MASTER_DIGEST", isValidMasterDigest))
        return v;
    if (kDefaultMasterDigest.empty())
        return std::nullopt;
    return std::string(kDefaultMasterDigest);
}

std::string updatePrimaryBase()
{
    return validEnvironment("QWBOOK_UPDATE_PRIMARY", isValidUpdateBase).value_or(std::string(kDefaultUpdatePrimary));
}

std::string updateMirrorBase()
{
    return validEnvironment("QWBOOK_UPDATE_MIRROR", isValidUpdateBase).value_or(std::string(kDefaultUpdateMirror));
}

bool syncDirectoryOnCommit()
{
    const char* value = std::getenv("QWBOOK_SYNC_DIRECTORY");
    // Only the exact value "0" turns the sync off; an unset variable, "00" or "false" all leave it
    // on.
    return value == nullptr || std::string_view(value) != "0";
}

}  // namespace qw::common
