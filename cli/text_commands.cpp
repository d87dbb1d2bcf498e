#include <vector>

#include "cli/commands.h"

namespace qw::cli {

const std::vector<Command>& textCommands()
{
    static const std::vector<Command> none;
    return none;
}

}  // namespace qw::cli
