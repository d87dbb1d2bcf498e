# Layer check, run by ctest as a CMake script (see tests/CMakeLists.txt):
#   cmake -DCXX=<compiler> -DCXX_FLAGS=<flags> -DPROBE_FLAGS=<file> -DEXPECT_QT=0|1 -DWORK_DIR=<dir> -P check_no_qt.cmake
# PROBE_FLAGS is a file generated at configure time that sets PROBE_INCLUDES and PROBE_DEFINITIONS to
# a library's own include directories and compile definitions (its links' usage requirements included),
# and PROBE_IMPLICIT_INCLUDES to the compiler's own include directories, which CMake leaves off too.
#
# With those flags it compiles (syntax only):
#   1. a control source that includes one of the project's own headers: it must compile, so a failure
#      of the probe below means "Qt is not there", not "these flags are broken";
#   2. the probe, a one-line source including <QtGui/QImage>: it must fail on that header when
#      EXPECT_QT is 0 (a library below the window layer) and compile when EXPECT_QT is 1 (the Qt backend,
#      which shows that the probe does find Qt where Qt is linked).

cmake_minimum_required(VERSION 3.24)

foreach(var CXX PROBE_FLAGS EXPECT_QT WORK_DIR)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "check_no_qt: ${var} is not set")
    endif()
endforeach()
include(${PROBE_FLAGS})

separate_arguments(flags UNIX_COMMAND "${CXX_FLAGS}")
list(APPEND flags -fPIC)  # Qt's headers insist on position-independent code
list(REMOVE_DUPLICATES PROBE_INCLUDES)
foreach(dir IN LISTS PROBE_INCLUDES)
    if(NOT dir IN_LIST PROBE_IMPLICIT_INCLUDES)  # as CMake does: -I/usr/include would upset #include_next
        list(APPEND flags "-I${dir}")
    endif()
endforeach()
foreach(def IN LISTS PROBE_DEFINITIONS)
    list(APPEND flags "-D${def}")
endforeach()

file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/control.cpp "#include \"common/status.h\"\n")
file(WRITE ${WORK_DIR}/probe.cpp "#include <QtGui/QImage>\n")

function(compile source result output)
    execute_process(COMMAND ${CXX} ${flags} -fsyntax-only -x c++ ${source}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    set(${result} ${rc} PARENT_SCOPE)
    set(${output} "${out}" PARENT_SCOPE)
endfunction()

compile(${WORK_DIR}/control.cpp rc out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "check_no_qt: the control source does not compile with these flags:\n"
                        "${CXX} ${flags}\n${out}")
endif()

compile(${WORK_DIR}/probe.cpp rc out)
if(EXPECT_QT)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "check_no_qt: <QtGui/QImage> should compile here but does not:\n${out}")
    endif()
    message(STATUS "Qt reaches this library, as it should")
else()
    if(rc EQUAL 0)
        message(FATAL_ERROR "check_no_qt: <QtGui/QImage> compiles here, so a Qt include directory reaches "
                            "a library below the window layer. Include directories:\n${PROBE_INCLUDES}")
    endif()
    if(NOT out MATCHES "QtGui/QImage")
        message(FATAL_ERROR "check_no_qt: the probe failed, but not on the Qt header:\n${out}")
    endif()
    message(STATUS "No Qt header is reachable from this library")
endif()
