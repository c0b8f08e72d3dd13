# Cross-builds the Windows programs on Debian: 64-bit only (Windows 10 and 11, x64), with
# mingw-w64's posix thread model, the one that has std::thread. Everything is linked in
# statically, so that an .exe needs no DLL beyond those of Windows itself. Programs and tests
# of the build run under Wine (cmake/WineRun.sh), in the prefix that the test run makes.
#
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/WindowsToolchain.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LANFILE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LANFILE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LANFILE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LANFILE_MINGW_TRIPLE}-windres)

# Libraries and packages come from the cross sysroot only: the build machine's own (glibc's
# headers among them) never mix in. Programs still run from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${LANFILE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/WineRun.sh)
