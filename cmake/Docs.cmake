# The HTML reference (`cmake --build <dir> --target docs`): doxygen over the public module headers
# with the README as the front page, into <dir>/docs/html, with the README's pictures and examples
# beside it. Any doxygen warning, such as a public routine without a comment, or a link of the
# front page that leads nowhere fails the target. Not part of the default build.
find_program(VORANTH_DOXYGEN doxygen)
set(docs_out ${PROJECT_BINARY_DIR}/docs)
if(VORANTH_DOXYGEN)
    add_custom_target(docs
        COMMAND ${CMAKE_COMMAND} -P ${PROJECT_SOURCE_DIR}/cmake/CheckDocs.cmake
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${docs_out}/html
        COMMAND ${CMAKE_COMMAND} -E make_directory ${docs_out}
        COMMAND ${CMAKE_COMMAND} -E env VORANTH_VERSION=${PROJECT_VERSION}
                VORANTH_DOCS_OUT=${docs_out} ${VORANTH_DOXYGEN} docs/Doxyfile
        # The README's pictures, where its relative links point from the front page.
        COMMAND ${CMAKE_COMMAND} -E make_directory ${docs_out}/html/docs
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/docs ${docs_out}/html/docs
        COMMAND ${CMAKE_COMMAND} -E rm -f ${docs_out}/html/docs/Doxyfile
        # The examples its links point to, and a check that every link of the front page holds.
        COMMAND ${CMAKE_COMMAND} -DDOCS_HTML=${docs_out}/html -P
                ${PROJECT_SOURCE_DIR}/cmake/DocsLinks.cmake
        COMMAND ${CMAKE_COMMAND} -E echo "The reference is in ${docs_out}/html/index.html"
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        VERBATIM)
else()
    add_custom_target(docs
        COMMAND ${CMAKE_COMMAND} -E echo "doxygen is missing: scripts/setup.sh --docs installs it"
        COMMAND ${CMAKE_COMMAND} -E false
        VERBATIM)
endif()
