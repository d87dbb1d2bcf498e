// The subcommands of qwbook-cli. Each returns the process exit code: 0 on success, 1 when the
// operation failed (after printing one line "qwbook-cli: error: ..." to stderr), 2 for a
// malformed command line.
#pragma once

#include <string>
#include <vector>

namespace qw::cli {

struct Command {
    const char* name;
    const char* summary;
    const char* usage;  // the whole help text after the summary line
    int (*run)(int argc, char** argv);  // argv[0] is the subcommand name
};

const std::vector<Command>& commands();
// title, illustration, bake (cli/overlay_commands.cpp).
const std::vector<Command>& overlayCommands();
// set-text (cli/text_commands.cpp).
const std::vector<Command>& textCommands();
// thumbnail (cli/thumbnail_command.cpp).
const std::vector<Command>& thumbnailCommands();
// build-exe, unpack-exe (cli/exe_commands.cpp).
const std::vector<Command>& exeCommands();

// Prints the one-line error and returns 1.
int fail(const std::string& message);
// Prints a usage error and returns 2.
int usageError(const std::string& command, const std::string& message);

}  // namespace qw::cli
