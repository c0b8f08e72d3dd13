# Run by cpack on its staging folder before it packs: strips the programs as Debian's own
# packaging does (symbols, the compilers' .comment and .note sections), which a plain strip
# leaves in part.
file(GLOB_RECURSE programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
foreach(program IN LISTS programs)
    execute_process(COMMAND "${CPACK_LANFILE_STRIP}" --remove-section=.comment
                            --remove-section=.note --strip-unneeded "${program}"
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "could not strip ${program}")
    endif()
endforeach()
