# glimtor_add_image(<target> <picture> [NAME <base>] [OUTPUT_DIR <dir>] [PROGMEM]
#                   [FIT contain|cover|stretch|none] [THRESHOLD <0-100>]
#                   [DITHER none|floyd-steinberg|atkinson|ordered] [INVERT]
#                   [BACKGROUND light|dark] [PREP])
#
# Adds a build step that converts a picture with glimtor into <base>.c, adds that file to
# <target>'s sources, and writes <base>.h beside it, declaring
#
#     extern const unsigned char <base>_left[512];   /* columns 0-63 */
#     extern const unsigned char <base>_right[512];  /* columns 64-127 */
#
# with <dir> on <target>'s include path.
#
#   NAME        defaults to the picture's file name without its extension, every character
#               outside [A-Za-z0-9_] made a '_' (icon-small.bmp -> icon_small). A name that
#               would start with a digit must be given.
#   OUTPUT_DIR  defaults to ${CMAKE_CURRENT_BINARY_DIR}/glimtor_images.
#   PROGMEM     (avr-gcc only) declares both arrays PROGMEM, so that they stay in flash; read
#               them with pgm_read_byte(). The generated .c is compiled with the header
#               force-included, so its definitions take the attribute from the declarations.
#   FIT, THRESHOLD, DITHER, INVERT, BACKGROUND
#               glimtor-prep's options. A .bmp given none of them goes straight to glimtor;
#               any other picture, any of them, or PREP alone goes through glimtor-prep into
#               <base>.prep.bmp first, exactly as the two programs run by hand.
#
# The step runs at build time, once whenever the picture or glimtor changes; the .c is
# rewritten only when its text changes. A picture glimtor rejects fails the build with
# glimtor's message. Two pictures may not share a name in one target, nor an output file.

# The package's code runs under its own policies, whatever the caller's project sets: a
# function keeps the policies in force where it is defined.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

# The values glimtor_add_image takes for each option, one line each, in the engine's order.
set(_glimtor_FIT_values contain cover stretch none)
set(_glimtor_DITHER_values none floyd-steinberg atkinson ordered)
set(_glimtor_BACKGROUND_values light dark)
# Kept as global properties: the function is called from directories that do not see the
# variables of the one that included this file (a sibling of find_package's, or the parent of
# glimtor's source tree).
foreach(_glimtor_option FIT DITHER BACKGROUND)
    set_property(GLOBAL PROPERTY _glimtor_${_glimtor_option}_values
                 ${_glimtor_${_glimtor_option}_values})
endforeach()
unset(_glimtor_option)

function(_glimtor_fail)
    string(JOIN "" text ${ARGN})
    message(FATAL_ERROR "glimtor_add_image: ${text}")
endfunction()

function(glimtor_add_image target picture)
    cmake_parse_arguments(PARSE_ARGV 2 arg "PROGMEM;INVERT;PREP"
                          "NAME;OUTPUT_DIR;FIT;THRESHOLD;DITHER;BACKGROUND" "")
    if(arg_UNPARSED_ARGUMENTS)
        _glimtor_fail("unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT TARGET ${target})
        _glimtor_fail("${target} is not a target")
    endif()
    if(NOT TARGET glimtor::glimtor)
        _glimtor_fail("glimtor::glimtor is missing: use find_package(glimtor) or "
                      "add_subdirectory on glimtor's source tree")
    endif()
    get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
    if(NOT "C" IN_LIST languages)
        _glimtor_fail("the generated file is C: enable C in project()")
    endif()
    cmake_path(ABSOLUTE_PATH picture BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)

    if(NOT DEFINED arg_NAME)
        cmake_path(GET picture STEM LAST_ONLY stem)
        string(REGEX REPLACE "[^A-Za-z0-9_]" "_" arg_NAME "${stem}")
        if(arg_NAME MATCHES "^[0-9]")
            _glimtor_fail("the name '${arg_NAME}' made from ${picture} starts with a digit, "
                          "so give one with NAME")
        endif()
    endif()
    if(NOT arg_NAME MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
        _glimtor_fail("NAME '${arg_NAME}' is not a C identifier")
    endif()
    if(NOT DEFINED arg_OUTPUT_DIR)
        set(arg_OUTPUT_DIR "${CMAKE_CURRENT_BINARY_DIR}/glimtor_images")
    endif()
    cmake_path(ABSOLUTE_PATH arg_OUTPUT_DIR BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
               NORMALIZE)
    set(source "${arg_OUTPUT_DIR}/${arg_NAME}.c")
    set(header "${arg_OUTPUT_DIR}/${arg_NAME}.h")
    set(stamp "${arg_OUTPUT_DIR}/${arg_NAME}.stamp")

    # Two pictures must not overwrite each other's files, nor define the same arrays in one
    # target: both are found here rather than as a puzzling build or link failure.
    string(MD5 key "${source}")
    get_property(other GLOBAL PROPERTY _glimtor_output_${key})
    if(other)
        _glimtor_fail("${picture} and ${other} would both be converted into ${source}: "
                      "give one of them another NAME or OUTPUT_DIR")
    endif()
    set_property(GLOBAL PROPERTY _glimtor_output_${key} "${picture}")
    get_property(other TARGET ${target} PROPERTY _glimtor_name_${arg_NAME})
    if(other)
        _glimtor_fail("${picture} and ${other} both give ${target} the arrays ${arg_NAME}_left "
                      "and ${arg_NAME}_right: give one of them another NAME")
    endif()
    set_property(TARGET ${target} PROPERTY _glimtor_name_${arg_NAME} "${picture}")

    # glimtor-prep's options, checked here rather than at build time.
    set(prep_args "")
    foreach(option FIT DITHER BACKGROUND THRESHOLD)
        if(NOT DEFINED arg_${option})
            continue()
        endif()
        set(value "${arg_${option}}")
        if(option STREQUAL "THRESHOLD")
            if(NOT value MATCHES "^[0-9]+([.][0-9]+)?$" OR value GREATER 100)
                _glimtor_fail("THRESHOLD is a number from 0 to 100, not '${value}'")
            endif()
        else()
            get_property(valid GLOBAL PROPERTY _glimtor_${option}_values)
            if(NOT value IN_LIST valid)
                list(JOIN valid ", " choices)
                _glimtor_fail("${option} is one of ${choices}, not '${value}'")
            endif()
        endif()
        string(TOLOWER "--${option}" flag)
        list(APPEND prep_args ${flag} ${value})
    endforeach()
    if(arg_INVERT)
        list(APPEND prep_args --invert)
    endif()
    cmake_path(GET picture EXTENSION LAST_ONLY extension)
    string(TOLOWER "${extension}" extension)
    set(prepared "")
    if(arg_PREP OR prep_args OR NOT extension STREQUAL ".bmp")
        if(NOT TARGET glimtor::glimtor-prep)
            _glimtor_fail("${picture} needs glimtor-prep, which this glimtor was built "
                          "without (it needs stb: Debian's libstb-dev)")
        endif()
        set(prepared "${arg_OUTPUT_DIR}/${arg_NAME}.prep.bmp")
    endif()

    set(pgmspace "")
    set(attribute "")
    if(arg_PROGMEM)
        cmake_path(GET CMAKE_C_COMPILER FILENAME compiler)
        if(NOT CMAKE_C_COMPILER_ID STREQUAL "GNU" OR NOT compiler MATCHES "avr")
            _glimtor_fail("PROGMEM places the arrays in AVR flash and needs avr-gcc, but the C "
                          "compiler is ${CMAKE_C_COMPILER} (${CMAKE_C_COMPILER_ID})")
        endif()
        set(pgmspace "\n#include <avr/pgmspace.h> /* PROGMEM: read with pgm_read_byte() */\n")
        set(attribute " PROGMEM")
        set_source_files_properties("${source}" TARGET_DIRECTORY ${target}
                                    PROPERTIES COMPILE_OPTIONS "-include;${header}")
    endif()

    # The picture as the project knows it: no path of this machine in a generated file.
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${picture}" NORMALIZE inside)
    if(inside)
        cmake_path(RELATIVE_PATH picture BASE_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE
                   shown)
    else()
        cmake_path(GET picture FILENAME shown)
    endif()

    string(TOUPPER "${arg_NAME}" guard)
    file(CONFIGURE OUTPUT "${header}" @ONLY CONTENT
"/* @arg_NAME@.h - the display image made by glimtor from @shown@ */
#ifndef GLIMTOR_@guard@_H
#define GLIMTOR_@guard@_H
@pgmspace@
#ifdef __cplusplus
extern \"C\" {
#endif

/* Eight display lines of 64 column bytes each, bit 0 at the top, a set bit dark. */
extern const unsigned char @arg_NAME@_left[512]@attribute@;  /* columns 0-63, first controller */
extern const unsigned char @arg_NAME@_right[512]@attribute@; /* columns 64-127, second controller */

#ifdef __cplusplus
}
#endif

#endif
")

    # The stamp is the step's output and the .c its byproduct, so every generator sees the step
    # done once the stamp is newer than the picture, even when the .c text did not change.
    set(run_script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/glimtorRun.cmake")
    set(run_args "")
    set(run_depends "")
    if(prepared)
        # The options are in a file of their own, so that changing one re-runs the step under
        # every generator, not only under those that compare command lines.
        set(options_file "${arg_OUTPUT_DIR}/${arg_NAME}.prep-options")
        list(JOIN prep_args " " prep_line)
        file(CONFIGURE OUTPUT "${options_file}" CONTENT "${prep_line}\n")
        set(run_args "-DPREP=$<TARGET_FILE:glimtor::glimtor-prep>" "-DPREP_ARGS=${prep_line}"
                     "-DPREPARED=${prepared}")
        set(run_depends glimtor::glimtor-prep "$<TARGET_FILE:glimtor::glimtor-prep>"
                        "${options_file}")
    endif()
    add_custom_command(
        OUTPUT "${stamp}"
        BYPRODUCTS "${source}" ${prepared}
        COMMAND "${CMAKE_COMMAND}" "-DGLIMTOR=$<TARGET_FILE:glimtor::glimtor>"
                "-DPICTURE=${picture}" "-DOUTPUT=${source}" "-DNAME=${arg_NAME}"
                "-DSTAMP=${stamp}" ${run_args} -P "${run_script}"
        DEPENDS "${picture}" glimtor::glimtor "$<TARGET_FILE:glimtor::glimtor>" "${run_script}"
                ${run_depends}
        COMMENT "glimtor: ${arg_NAME}.c from ${shown}"
        VERBATIM)
    target_sources(${target} PRIVATE "${stamp}" "${source}" "${header}")
    target_include_directories(${target} PRIVATE "${arg_OUTPUT_DIR}")
    get_property(host GLOBAL PROPERTY GLIMTOR_HOST_TARGET)
    if(host)
        add_dependencies(${target} ${host})
    endif()
endfunction()

cmake_policy(POP)
