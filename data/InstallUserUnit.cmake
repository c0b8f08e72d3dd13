# Run at install time: writes the systemd user unit with the bin folder of the prefix it is
# installed under (cpack's staging prefix included), so that the unit starts the very
# lanfile-cli installed beside it.
set(unit_dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/systemd/user")
file(READ "${LANFILE_UNIT_SOURCE}" unit)
string(REPLACE "@CMAKE_INSTALL_FULL_BINDIR@" "${CMAKE_INSTALL_PREFIX}/${LANFILE_BINDIR}" unit
       "${unit}")
message(STATUS "Installing: ${unit_dir}/lanfile-receive.service")
file(MAKE_DIRECTORY "${unit_dir}")
file(WRITE "${unit_dir}/lanfile-receive.service" "${unit}")
