// Command-line parsing shared by the subcommands: positional arguments, "--name value" options
// (some repeatable, kept in order) and flags.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qw::cli {

struct ParsedArgs {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;  // in the order given
    std::set<std::string> flags;
    std::string error;  // non-empty when the command line is malformed

    std::optional<std::string> option(const std::string& name) const;
    bool flag(const std::string& name) const { return flags.count(name) > 0; }
};

// `valueOptions` take a value ("--password P", "-o FILE"); `flagOptions` take none ("--full").
ParsedArgs parseArgs(int argc, char** argv, int first, const std::set<std::string>& valueOptions,
                     const std::set<std::string>& flagOptions);

// The whole number of option `name` into `value`: "" when it holds one, else the usage error to
// print. A missing option is an error too; `value` keeps its default only when the caller checks
// for the option first.
std::string readWholeNumber(const ParsedArgs& args, const std::string& name, int& value);
// readWholeNumber of --page.
std::string readPage(const ParsedArgs& args, int& page);

}  // namespace qw::cli
