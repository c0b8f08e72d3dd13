# Hardening as distributions build their packages: fortified libc calls, a strong stack
# protector, position-independent programs, and relocations made read-only and bound at
# start. A flag that the caller's flags already give (a packager's dpkg-buildflags) is not
# given a second time. Sanitizer and fuzzing builds go without: their run-time checks
# replace the fortified calls and would be bypassed by them.
# Windows programs get address space randomisation and non-executable data from the
# linker's defaults; the flags below are for ELF programs and glibc.
if(NOT LANFILE_HARDENING OR NOT LANFILE_SANITIZE STREQUAL "" OR LANFILE_FUZZ OR WIN32)
    return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set_property(TARGET lanfile_options PROPERTY INTERFACE_POSITION_INDEPENDENT_CODE ON)

# Fortified calls need the optimiser: without it glibc warns and checks nothing.
if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
    target_compile_definitions(lanfile_options INTERFACE
        $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()
if(NOT CMAKE_CXX_FLAGS MATCHES "-f(no-)?stack-protector")
    target_compile_options(lanfile_options INTERFACE -fstack-protector-strong)
endif()
foreach(option relro now)
    if(NOT CMAKE_EXE_LINKER_FLAGS MATCHES "-z[ ,]*${option}")
        target_link_options(lanfile_options INTERFACE LINKER:-z,${option})
    endif()
endforeach()
