# glimtor_add_image(<target> <picture.bmp> [NAME <base>] [OUTPUT_DIR <dir>])
#
# Adds a build step that converts a 128 x 64, 1-bit BMP with glimtor into <base>.c, adds that
# file to <target>'s sources, and writes <base>.h beside it, declaring
#
#     extern const unsigned char <base>_left[512];   /* columns 0-63 */
#     extern const unsigned char <base>_right[512];  /* columns 64-127 */
#
# with <dir> on <target>'s include path. NAME defaults to Splash, OUTPUT_DIR to
# ${CMAKE_CURRENT_BINARY_DIR}/glimtor_images. The step runs at build time, whenever the picture or
# glimtor changes; a picture glimtor rejects fails the build with glimtor's message.

function(glimtor_add_image target picture)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "NAME;OUTPUT_DIR" "")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "glimtor_add_image: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT TARGET ${target})
        message(FATAL_ERROR "glimtor_add_image: ${target} is not a target")
    endif()
    if(NOT TARGET glimtor::glimtor)
        message(FATAL_ERROR "glimtor_add_image: glimtor::glimtor is missing; use "
                            "find_package(glimtor) or add_subdirectory on glimtor's source tree")
    endif()
    get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
    if(NOT "C" IN_LIST languages)
        message(FATAL_ERROR "glimtor_add_image: the generated file is C; enable C in project()")
    endif()
    if(NOT DEFINED arg_NAME)
        set(arg_NAME Splash)
    endif()
    if(NOT arg_NAME MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
        message(FATAL_ERROR "glimtor_add_image: NAME '${arg_NAME}' is not a C identifier")
    endif()
    if(NOT DEFINED arg_OUTPUT_DIR)
        set(arg_OUTPUT_DIR "${CMAKE_CURRENT_BINARY_DIR}/glimtor_images")
    endif()
    cmake_path(ABSOLUTE_PATH picture BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
    cmake_path(ABSOLUTE_PATH arg_OUTPUT_DIR BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    set(run_script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/glimtorRun.cmake")
    set(source "${arg_OUTPUT_DIR}/${arg_NAME}.c")
    set(header "${arg_OUTPUT_DIR}/${arg_NAME}.h")

    string(TOUPPER "${arg_NAME}" guard)
    file(CONFIGURE OUTPUT "${header}" @ONLY CONTENT
"/* @arg_NAME@.h - the display image made by glimtor from @picture@ */
#ifndef GLIMTOR_@guard@_H
#define GLIMTOR_@guard@_H

#ifdef __cplusplus
extern \"C\" {
#endif

/* Eight display lines of 64 column bytes each, bit 0 at the top, a set bit dark. */
extern const unsigned char @arg_NAME@_left[512];  /* columns 0-63, first controller */
extern const unsigned char @arg_NAME@_right[512]; /* columns 64-127, second controller */

#ifdef __cplusplus
}
#endif

#endif
")

    add_custom_command(
        OUTPUT "${source}"
        COMMAND "${CMAKE_COMMAND}" "-DGLIMTOR=$<TARGET_FILE:glimtor::glimtor>"
                "-DPICTURE=${picture}" "-DOUTPUT=${source}" "-DNAME=${arg_NAME}"
                -P "${run_script}"
        DEPENDS "${picture}" glimtor::glimtor "$<TARGET_FILE:glimtor::glimtor>"
                "${run_script}"
        COMMENT "glimtor: ${arg_NAME}.c from ${picture}"
        VERBATIM)
    target_sources(${target} PRIVATE "${source}" "${header}")
    target_include_directories(${target} PRIVATE "${arg_OUTPUT_DIR}")
endfunction()
