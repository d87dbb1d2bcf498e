// qwbook-cli: every book operation without a window, for scripts, batch work and tests.

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/commands.h"

namespace {

void printOverview()
{
    std::puts("usage: qwbook-cli COMMAND [ARGS...]   (qwbook-cli COMMAND --help for details)\n");
    std::puts("commands:");
    for (const qw::cli::Command& c : qw::cli::commands())
        std::printf("  %-15s %s\n", c.name, c.summary);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") ||
        !std::strcmp(argv[1], "help")) {
        printOverview();
        return argc < 2 ? 2 : 0;
    }
    for (const qw::cli::Command& c : qw::cli::commands()) {
        if (std::strcmp(argv[1], c.name) != 0)
            continue;
        for (int i = 2; i < argc; ++i) {
            if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
                std::printf("qwbook-cli %s: %s\n\n%s", c.name, c.summary, c.usage);
                return 0;
            }
        }
        return c.run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "qwbook-cli: error: unknown command '%s' (try --help)\n", argv[1]);
    return 2;
}
