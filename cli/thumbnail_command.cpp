#include <vector>

#include "cli/commands.h"

namespace qw::cli {

const std::vector<Command>& thumbnailCommands()
{
    static const std::vector<Command> none;
    return none;
}

}  // namespace qw::cli
