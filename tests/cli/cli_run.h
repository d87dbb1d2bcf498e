// Runs the built qwbook-cli as a script would, for the end-to-end tests in this folder.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace qw::test {

struct CliRun {
    int exitCode = -1;
    std::string out;  // stdout and stderr together
};

inline std::string shellQuote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A shell command line, with its stderr joined to its stdout.
inline CliRun runShell(const std::string& command)
{
    CliRun r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        r.out.append(buf.data(), n);
    const int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline std::string cliCommand(const std::vector<std::string>& args)
{
    std::string cmd = shellQuote(QW_CLI_PATH);
    for (const auto& a : args)
        cmd += " " + shellQuote(a);
    return cmd;
}

inline CliRun cli(const std::vector<std::string>& args)
{
    return runShell(cliCommand(args));
}

// qwbook-cli with the file `inputPath` on its standard input.
inline CliRun cliWithInput(const std::vector<std::string>& args, const std::string& inputPath)
{
    return runShell(cliCommand(args) + " < " + shellQuote(inputPath));
}

}  // namespace qw::test
