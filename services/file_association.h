// The association of book files with this program for the current user, following freedesktop.org:
// a shared-mime-info type with the *.qwb glob and a Jet 4 header magic, a desktop
// entry that starts the program on the file, the program's icon in the hicolor theme and the
// program as the type's default in mimeapps.list. No administrator rights are needed; running it
// again after the program has moved rewrites every path.
//
// Files written (DATA = $XDG_DATA_HOME or ~/.local/share, CONFIG = $XDG_CONFIG_HOME or ~/.config):
//   DATA/mime/packages/qwbook.xml
//   DATA/icons/hicolor/NxN/apps/qwbook.png       one per size
//   DATA/applications/qwbook.desktop
//   CONFIG/mimeapps.list                          [Default Applications] application/x-qwbook
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace qw::services {

inline constexpr const char* kBookMimeType = "application/x-qwbook";
inline constexpr const char* kDesktopEntryName = "qwbook.desktop";

struct UserPlaces {
    std::string dataHome;
    std::string configHome;
};

// From the environment; a relative XDG_* value is ignored, as the base-directory rules say.
// InvalidArgument when neither the variable nor HOME gives an absolute folder.
Result<UserPlaces> userPlacesFromEnvironment();

// Runs a refresh tool: argv[0] is looked up on PATH. Returns the exit status, -1 when the tool
// is not installed, or a failed Status when it could not be started or was killed.
using ToolRunner = std::function<Result<int>(const std::vector<std::string>& argv)>;
Result<int> runTool(const std::vector<std::string>& argv);

struct AssociationRequest {
    std::string program;  // absolute path of the qwbook executable
    ToolRunner runTool = services::runTool;
};

// Writes the files above in that order, each replaced whole (temporary file and rename), then
// refreshes the MIME and desktop databases with the tools that exist. Stops at the first failure
// and says which path or tool failed; files written before it stay.
Status associateBookFiles(const AssociationRequest& request, const UserPlaces& places);

// The parts, for the tests.
// InvalidArgument for a relative path or one holding control characters or invalid UTF-8: a
// desktop entry cannot carry it faithfully.
Result<std::string> desktopEntryFor(const std::string& program);
// `program` as one argument of an Exec key, quoted (when it holds a reserved character) and
// escaped so the launcher hands it back unchanged (no field code, no extra argument).
std::string execArgument(std::string_view program);
// `list` (the text of a mimeapps.list, possibly empty) with the type's default set to our entry;
// every other group, key and comment is kept as it was.
std::string withOurDefault(std::string_view list);

}  // namespace qw::services
