# What the Windows build (cmake/WindowsToolchain.cmake) takes instead of the Linux build's
# system packages: no window (it needs the Windows widgets, not Qt) and no mDNS responder;
# CLI11's headers through a folder of their own; GoogleTest built from Debian's sources with
# the cross compiler.
if(NOT LANFILE_SANITIZE STREQUAL "" OR LANFILE_FUZZ)
    message(FATAL_ERROR "The Windows build has neither sanitizers nor fuzzing")
endif()
set(LANFILE_WITH_UI OFF CACHE BOOL "Build the window program (needs Qt 6 Widgets)" FORCE)

# Windows 10 is the oldest system the programs run on; no API newer than it is used without
# a fallback. Wide-character calls by default, and <windows.h> without what it need not drag in.
target_compile_definitions(lanfile_options INTERFACE _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE
                           _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

# CLI11 is header-only, but its headers lie in /usr/include among glibc's: the cross compiler
# must never search there, so it gets a folder that holds only a link to them.
if(LANFILE_WITH_CLI)
    set(cli11_headers /usr/include/CLI)
    if(NOT EXISTS ${cli11_headers}/CLI.hpp)
        message(FATAL_ERROR "CLI11's headers are missing (${cli11_headers}): install libcli11-dev")
    endif()
    set(cli11_folder ${CMAKE_BINARY_DIR}/cli11-include)
    file(MAKE_DIRECTORY ${cli11_folder})
    file(CREATE_LINK ${cli11_headers} ${cli11_folder}/CLI SYMBOLIC)
    add_library(lanfile_cli11 INTERFACE)
    target_include_directories(lanfile_cli11 SYSTEM INTERFACE ${cli11_folder})
    add_library(CLI11::CLI11 ALIAS lanfile_cli11)
endif()

if(BUILD_TESTING)
    set(googletest_sources /usr/src/googletest)
    if(NOT EXISTS ${googletest_sources}/CMakeLists.txt)
        message(FATAL_ERROR "GoogleTest's sources are missing (${googletest_sources}): install googletest")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(${googletest_sources} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    foreach(library gtest gtest_main gmock gmock_main)
        if(NOT TARGET GTest::${library})
            add_library(GTest::${library} ALIAS ${library})
        endif()
    endforeach()
    # The test programs are asked for their cases when CTest runs them, under Wine in the
    # prefix of that run, not at build time: the build needs no Wine.
    set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()
