/*
 * Splits a subcommand's arguments into positional arguments, value options kept in order, and
 * flags, then reads option text as numbers. parseArgs stops at the first malformed argument and
 * leaves its message in error, so callers check error before using the rest. ParsedArgs::option
 * and readWholeNumber read the parsed options afterwards.
 */
#include "cli/cli_options.h"

#include <charconv>
#include <system_error>

namespace qw::cli {

std::optional<std::string> ParsedArgs::option(const std::string& name) const
{
    // A repeated option yields its last value: "--page 2 --page 5" gives "5".
    std::optional<std::string> last;
    for (const auto& [key, value] : options)
        if (key == name)
            last = value;
    return last;
}

ParsedArgs parseArgs(int argc, char** argv, int first, const std::set<std::string>& valueOptions,
                     const std::set<std::string>& flagOptions)
{
    ParsedArgs out;
    bool onlyPositional = false;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        // Options are matched first so that a short one ("-o") is not taken for a value.
        const bool named = !onlyPositional && (valueOptions.count(arg) || flagOptions.count(arg));
        // An argument that is not a known option is positional unless it begins with "--". So "-",
        // "-x" and "5" are positional, "--x" is an unknown option, and after a bare "--" every
        // argument is positional.
        if (!named && (onlyPositional || arg.size() < 2 || arg.rfind("--", 0) != 0)) {
            out.positional.push_back(arg);
        } else if (arg == "--") {
            onlyPositional = true;
        } else if (valueOptions.count(arg)) {
            if (i + 1 >= argc) {
                out.error = arg + " needs a value";
                return out;
            }
            // The next argument is taken as the value even when it looks like an option, so
            // "--page -2" reads "-2".
            out.options.emplace_back(arg, argv[++i]);
        } else if (flagOptions.count(arg)) {
            out.flags.insert(arg);
        } else {
            out.error = "unknown option " + arg;
            return out;
        }
    }
    return out;
}

std::string readWholeNumber(const ParsedArgs& args, const std::string& name, int& value)
{
    const std::optional<std::string> text = args.option(name);
    if (!text)
        return name + " N is required";
    const char* end = text->data() + text->size();
    auto [ptr, ec] = std::from_chars(text->data(), end, value);
    // Trailing text ("12x"), a leading '+' or space, and values beyond int's range are refused; a
    // leading '-' is accepted.
    if (text->empty() || ec != std::errc() || ptr != end)
        return name + " needs a whole number, not '" + *text + "'";
    return {};
}

std::string readPage(const ParsedArgs& args, int& page)
{
    return readWholeNumber(args, "--page", page);
}

}  // namespace qw::cli
