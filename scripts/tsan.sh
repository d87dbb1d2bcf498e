#!/usr/bin/env bash
# Builds the tests that read pictures on the engine's read-ahead thread while the book session
# writes (the page pictures, the session and its stored pages, qwbook-cli), and the large tables
# whose rows are located on two threads, with ThreadSanitizer in build-tsan/, and runs them; any
# race report fails the run. Too slow for every change: run it after touching the read-ahead,
# BookDatabase, StoredPages, the located rows or what the session does to the open book.
#   scripts/tsan.sh [GTEST_FILTER]     (default: the tests below)
# Qt is not built with ThreadSanitizer; tests/tsan.supp says which of its reports are left out.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# The Windows reader is cross-built and not under test here: QW_MINGW_CXX=OFF leaves it out.
if [ ! -f build-tsan/CMakeCache.txt ]; then
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS="-fsanitize=thread -O1 -g" -DCMAKE_C_FLAGS="-fsanitize=thread -O1 -g" \
        -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DQW_MINGW_CXX=OFF -DQW_BUILD_BENCH=OFF >/dev/null
fi
export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp"
export QT_QPA_PLATFORM=offscreen
# The build runs the blank-book generator, which scales pictures on Qt's thread pool.
nice -n 19 cmake --build build-tsan -j2 --target qw_engine_tests qw_bookfile_tests qw_cli_tests qw_jet_tests

filter=${1:-}
status=0
run() {
    local binary=$1 default=$2
    echo "== $binary"
    (cd build-tsan/tests && "./$binary" --gtest_filter="${filter:-$default}") >"build-tsan/$binary.tsan.log" 2>&1 ||
        status=1
    grep -E "^\[  (PASSED|FAILED) " "build-tsan/$binary.tsan.log" || true
    local races
    races=$(grep -c "WARNING: ThreadSanitizer" "build-tsan/$binary.tsan.log" || true)
    echo "   $races ThreadSanitizer reports (build-tsan/$binary.tsan.log)"
    [ "$races" -eq 0 ] || status=1
}
run qw_engine_tests 'PagePictures*:MemoryPageSource*:BookLoader*'
run qw_bookfile_tests 'ReadAheadRace*:StoredPages*:BookSession*:BookDatabase*:*DamagedPicture*:TextSave*'
run qw_cli_tests '*'
run qw_jet_tests '*Locate*'
exit $status
