# The Debian package: cpack -G DEB in any build. It is laid out for /usr whatever prefix the
# build was configured with (the default /usr/local is for installs by hand), its programs
# are stripped, its changelog and manual pages compressed (data/). Its library dependencies
# are read from the programs (dpkg-shlibdeps); what they load at run time without linking is
# named here.
set(LANFILE_MAINTAINER "lanfile maintainers <maintainers@example.org>" CACHE STRING
    "The package's Maintainer field")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lanfile)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "send single files over the local network")
set(CPACK_PACKAGE_DESCRIPTION "\
lanfile sends one file at a time to another computer on the local network and
receives the files that others send, over TCP port 5002, in a small window.
lanfile-cli does the same in a terminal, for scripts and for machines without a
display. A systemd user unit runs it as a receiver from login on.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_LANFILE_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/StripPrograms.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${LANFILE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's face (metrics the layout was made for) and the window system plugin Qt
# loads at start; the latter comes with libqt6gui6.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2")
# Qt's dialogs in the user's language; the download folder for the user unit; the
# responder through which copies on the network find each other; the shell's completion,
# which loads lanfile-cli's.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-translations-l10n, xdg-user-dirs, avahi-daemon, bash-completion")
include(CPack)
