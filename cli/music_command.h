// The music subcommand: prints or stores a book's background-music list.
#pragma once

#include "cli/commands.h"

namespace qw::cli {

const Command& musicCommand();

}  // namespace qw::cli
