/*
 * Runs every registered QtTest class in one QApplication and exits with 1 if any class reported a
 * failure.
 */
#include <QApplication>

#include <vector>

#include "tests/chrome/chrome_test_registry.h"

namespace qw::chrome::test {
namespace {

std::vector<Runner>& runners()
{
    // A function-local static, so registrations made from other files' static initialisers find
    // the list already built.
    static std::vector<Runner> list;
    return list;
}

}  // namespace

bool registerTestClass(Runner runner)
{
    runners().push_back(std::move(runner));
    return true;
}

}  // namespace qw::chrome::test

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int failures = 0;
    for (const auto& run : qw::chrome::test::runners())
        failures += run(argc, argv);
    return failures == 0 ? 0 : 1;
}
