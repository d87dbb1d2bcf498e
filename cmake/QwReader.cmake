# The target `qwreader`: the Windows reader built by mingw-w64 as a project of its own inside this
# build directory, rebuilt (incrementally) on every build. QW_READER_EXE names the program; with no
# cross compiler neither exists and the rest builds without the reader.
find_program(QW_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(NOT QW_MINGW_CXX)
    message(STATUS "x86_64-w64-mingw32-g++-posix not found: the Windows reader (qwreader.exe) is not built")
    return()
endif()

include(ExternalProject)
set(qw_reader_settings)
foreach(setting IN LISTS QW_DEFAULT_SETTINGS_NAMES)
    list(APPEND qw_reader_settings "-D${setting}=${${setting}}")
endforeach()
set(qw_reader_binary_dir ${CMAKE_BINARY_DIR}/reader-win)
ExternalProject_Add(qwreader
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/reader
    BINARY_DIR ${qw_reader_binary_dir}
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake
        -DCMAKE_BUILD_TYPE=RelWithDebInfo
        ${qw_reader_settings}
    # Two jobs, as the machines that build this have two cores to share.
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> -j2
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${qw_reader_binary_dir}/qwreader.exe ${qw_reader_binary_dir}/qwdraw_probe.exe
    USES_TERMINAL_BUILD ON)
set(QW_READER_EXE ${qw_reader_binary_dir}/qwreader.exe CACHE INTERNAL "")
set(QW_DRAW_PROBE_EXE ${qw_reader_binary_dir}/qwdraw_probe.exe CACHE INTERNAL "")
