// The settings-window subcommands of qwbook-cli, over bookfile::BookSession as the window is:
// settings (show or change the settings row) and password (set, change or remove the edit
// password, reading the passwords from standard input).
#pragma once

#include <vector>

#include "cli/commands.h"

namespace qw::cli {

const std::vector<Command>& settingsCommands();

}  // namespace qw::cli
