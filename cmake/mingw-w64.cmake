# Cross build of the Windows reader with mingw-w64. The POSIX-threads variants of the compilers
# are chosen on purpose: the win32-threads GCC 12 has no std::thread, and the engine reads ahead
# on a worker thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QW_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${QW_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${QW_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${QW_MINGW_TRIPLE}-windres)
find_program(CMAKE_AR NAMES ${QW_MINGW_TRIPLE}-gcc-ar-posix ${QW_MINGW_TRIPLE}-ar)
find_program(CMAKE_RANLIB NAMES ${QW_MINGW_TRIPLE}-gcc-ranlib-posix ${QW_MINGW_TRIPLE}-ranlib)

set(CMAKE_FIND_ROOT_PATH /usr/${QW_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
