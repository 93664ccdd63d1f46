# Cross-compiles the Windows runner and its tests on Linux with mingw-w64 (64-bit, posix threads).
# Programs are linked statically so they run under wine or on a bare Windows without the mingw
# runtime DLLs next to them. When wine is installed, ctest runs the test programs through it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORVANTO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORVANTO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVANTO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVANTO_MINGW_TRIPLE}-windres)

# Appended to, so that a cross-built Qt prefix given with -DCMAKE_FIND_ROOT_PATH stays searched.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${ORVANTO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(ORVANTO_WINE_PROGRAM NAMES wine wine64)
if(ORVANTO_WINE_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVANTO_WINE_PROGRAM})
endif()
