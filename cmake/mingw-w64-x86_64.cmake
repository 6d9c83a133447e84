# Cross build of pathwren.exe for 64-bit Windows with Debian's MinGW-w64 (package
# g++-mingw-w64-x86-64-posix), statically linked, so the program needs no DLL of the
# compiler's. The tests run under Wine (tests/wine_run.sh).
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PATHWREN_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PATHWREN_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PATHWREN_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${PATHWREN_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PATHWREN_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs built here run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/wine_run.sh)
