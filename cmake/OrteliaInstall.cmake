# Install helpers shared by the CMakeLists files.
#
# ortelia_install_symlink(<target> <link> COMPONENT <component>)
#   Installs the symbolic link <link> (relative to the installation prefix)
#   pointing at <target>, which is written into the link as given (keep it
#   relative, e.g. "../lib/x/y", so that the tree can be moved).
#
# ortelia_gzip(<target-name> <file>... DESTINATION_DIR <dir>)
#   Compresses each file at build time into <dir>/<name>.gz (gzip -9n: the
#   best compression, no name or time stamp, so that the result is the same
#   from build to build). Adds the custom target <target-name> to ALL; the
#   compressed files are listed in the variable <target-name>_FILES.

function(ortelia_install_symlink target link)
    cmake_parse_arguments(L "" "COMPONENT" "" ${ARGN})
    if(NOT L_COMPONENT)
        message(FATAL_ERROR "ortelia_install_symlink(${link}): COMPONENT missing")
    endif()
    install(CODE "
        set(_ortelia_link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${link}\")
        get_filename_component(_ortelia_dir \"\${_ortelia_link}\" DIRECTORY)
        file(MAKE_DIRECTORY \"\${_ortelia_dir}\")
        message(STATUS \"Installing: \${_ortelia_link} -> ${target}\")
        file(REMOVE \"\${_ortelia_link}\")
        file(CREATE_LINK \"${target}\" \"\${_ortelia_link}\" SYMBOLIC)
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_ortelia_link}\")"
        COMPONENT ${L_COMPONENT})
endfunction()

find_program(ORTELIA_GZIP gzip)
function(ortelia_gzip name)
    cmake_parse_arguments(G "" "DESTINATION_DIR" "" ${ARGN})
    if(NOT ORTELIA_GZIP)
        message(FATAL_ERROR "gzip not found: needed to compress ${G_UNPARSED_ARGUMENTS}")
    endif()
    set(outputs)
    foreach(file ${G_UNPARSED_ARGUMENTS})
        get_filename_component(base ${file} NAME)
        set(out ${G_DESTINATION_DIR}/${base}.gz)
        add_custom_command(OUTPUT ${out}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${G_DESTINATION_DIR}
            COMMAND ${CMAKE_COMMAND} -DGZIP=${ORTELIA_GZIP} -DIN=${file} -DOUT=${out}
                -P ${PROJECT_SOURCE_DIR}/cmake/GzipFile.cmake
            DEPENDS ${file} ${PROJECT_SOURCE_DIR}/cmake/GzipFile.cmake
            COMMENT "Compressing ${base}"
            VERBATIM)
        list(APPEND outputs ${out})
    endforeach()
    add_custom_target(${name} ALL DEPENDS ${outputs})
    set(${name}_FILES ${outputs} PARENT_SCOPE)
endfunction()
