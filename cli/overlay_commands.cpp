#include <vector>

#include "cli/commands.h"

namespace qw::cli {

const std::vector<Command>& overlayCommands()
{
    static const std::vector<Command> none;
    return none;
}

}  // namespace qw::cli
