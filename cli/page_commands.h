// The page subcommands, each over bookfile::BookSession as the window's page menu is: pages,
// text, add-page, delete-page, set-picture, delete-picture, add-pictures, export-page, novel.
#pragma once

#include <vector>

#include "cli/commands.h"

namespace qw::cli {

const std::vector<Command>& pageCommands();

}  // namespace qw::cli
