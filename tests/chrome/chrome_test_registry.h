// The chrome tests are several QtTest classes in one program: each file registers a runner,
// and main runs them all in one QApplication.
#pragma once

#include <functional>

namespace qw::chrome::test {

using Runner = std::function<int(int argc, char** argv)>;

// Returns true, so a file can register from the initialiser of a static.
bool registerTestClass(Runner runner);

}  // namespace qw::chrome::test

#define QW_CHROME_TEST_CLASS(Class)                                                            \
    static const bool registered##Class = qw::chrome::test::registerTestClass(                  \
        [](int argc, char** argv) {                                                            \
            Class test;                                                                        \
            return QTest::qExec(&test, argc, argv);                                            \
        })
