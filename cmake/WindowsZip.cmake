# lanfile-cli-VERSION-windows-x86_64.zip: the two programs, a short README for Windows users
# and the licence, in one folder of that name. Built by the windows_zip target.
set(LANFILE_WINDOWS_ZIP_NAME lanfile-cli-${PROJECT_VERSION}-windows-x86_64)
set(stage ${CMAKE_BINARY_DIR}/zip/${LANFILE_WINDOWS_ZIP_NAME})
# Windows' own editors expect CR LF.
configure_file(${PROJECT_SOURCE_DIR}/data/windows/README.txt.in ${stage}/README.txt @ONLY
               NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${stage}/LICENSE.txt COPYONLY)
add_custom_target(windows_zip
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:lanfile-cli> $<TARGET_FILE:lanfile> ${stage}/
    COMMAND ${CMAKE_COMMAND} -E rm -f ${CMAKE_BINARY_DIR}/${LANFILE_WINDOWS_ZIP_NAME}.zip
    COMMAND ${CMAKE_COMMAND} -E tar cf ${CMAKE_BINARY_DIR}/${LANFILE_WINDOWS_ZIP_NAME}.zip
            --format=zip ${LANFILE_WINDOWS_ZIP_NAME}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/zip
    DEPENDS lanfile-cli lanfile
    COMMENT "Packing ${LANFILE_WINDOWS_ZIP_NAME}.zip")
