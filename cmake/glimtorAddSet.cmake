# glimtor_add_set(<target> <name> [<picture>...] [GLOB <pattern>] [OUTPUT_DIR <dir>]
#                 [DELAY <ms>] [GRID <W>x<H>] [DROP_BLANK] [BUDGET <bytes>]
#                 [LAYOUT halves|pages|xbm|rows|st7920] [PROGMEM]
#                 [COMPRESS none|stream|auto] [SIZE <W>x<H>]
#                 [FIT ...] [THRESHOLD <0-100>] [DITHER ...] [INVERT] [BACKGROUND ...])
#
# Adds a build step that makes the pictures (or an animated GIF) one set with glimtor-set:
# <name>.c and <name>.h in <dir> (by default ${CMAKE_CURRENT_BINARY_DIR}/glimtor_images), added
# to <target>'s sources, <dir> on its include path. The options are glimtor-set's own, in
# capitals (docs/set.md); GLOB takes the files a pattern matches (relative to the current
# source folder), in glimtor-set's natural order, and notices added and removed ones as
# CONFIGURE_DEPENDS does. The values are checked at configure time; the step is quiet when it
# works, runs again when a picture, an option or glimtor-set changes, and rewrites the .c and
# the .h only when their text changes. With COMPRESS (other than none) the target gets
# glimtor::unpack, the decoder's include path.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/glimtorRules.cmake")

set_property(GLOBAL PROPERTY _glimtor_set_script "${CMAKE_CURRENT_LIST_DIR}/glimtorSetRun.sh")

function(_glimtor_set_fail)
    string(JOIN "" text ${ARGN})
    message(FATAL_ERROR "glimtor_add_set: ${text}")
endfunction()

# glimtor-set's command-line options from the call, each value checked.
function(_glimtor_set_options out)
    set(options "")
    if(DEFINED arg_LAYOUT)
        get_property(valid GLOBAL PROPERTY _glimtor_LAYOUT_values)
        if(NOT arg_LAYOUT IN_LIST valid)
            list(JOIN valid ", " choices)
            _glimtor_set_fail("LAYOUT is one of ${choices}, not '${arg_LAYOUT}'")
        endif()
        if(arg_LAYOUT MATCHES "^grey")
            _glimtor_set_fail("LAYOUT ${arg_LAYOUT} is for single pictures (glimtor_add_image)")
        endif()
        list(APPEND options --layout ${arg_LAYOUT})
    endif()
    foreach(option SIZE GRID)
        if(DEFINED arg_${option})
            get_property(max GLOBAL PROPERTY _glimtor_max_side)
            if(NOT arg_${option} MATCHES "^([1-9][0-9]*)x([1-9][0-9]*)$" OR
               CMAKE_MATCH_1 GREATER max OR CMAKE_MATCH_2 GREATER max)
                _glimtor_set_fail("${option} is <width>x<height>, 1 to ${max} pixels each way, "
                                  "not '${arg_${option}}'")
            endif()
            string(TOLOWER "--${option}" flag)
            list(APPEND options ${flag} ${arg_${option}})
        endif()
    endforeach()
    foreach(option DELAY BUDGET)
        if(DEFINED arg_${option})
            if(NOT arg_${option} MATCHES "^[1-9][0-9]*$")
                _glimtor_set_fail("${option} is a whole number from 1, not '${arg_${option}}'")
            endif()
            string(TOLOWER "--${option}" flag)
            list(APPEND options ${flag} ${arg_${option}})
        endif()
    endforeach()
    foreach(option FIT DITHER BACKGROUND COMPRESS)
        if(DEFINED arg_${option})
            get_property(valid GLOBAL PROPERTY _glimtor_${option}_values)
            if(NOT arg_${option} IN_LIST valid)
                list(JOIN valid ", " choices)
                _glimtor_set_fail("${option} is one of ${choices}, not '${arg_${option}}'")
            endif()
            string(TOLOWER "--${option}" flag)
            list(APPEND options ${flag} ${arg_${option}})
        endif()
    endforeach()
    if(DEFINED arg_THRESHOLD)
        if(NOT arg_THRESHOLD MATCHES "^[0-9]+([.][0-9]+)?$" OR arg_THRESHOLD GREATER 100)
            _glimtor_set_fail("THRESHOLD is a number from 0 to 100, not '${arg_THRESHOLD}'")
        endif()
        list(APPEND options --threshold ${arg_THRESHOLD})
    endif()
    if(arg_DROP_BLANK AND NOT DEFINED arg_GRID)
        _glimtor_set_fail("DROP_BLANK leaves out blank cells of a GRID")
    endif()
    foreach(flag INVERT PROGMEM DROP_BLANK)
        if(arg_${flag})
            string(TOLOWER "--${flag}" option)
            string(REPLACE "_" "-" option "${option}")
            list(APPEND options ${option})
        endif()
    endforeach()
    set(${out} "${options}" PARENT_SCOPE)
endfunction()

function(glimtor_add_set target name)
    set(value_keywords GLOB OUTPUT_DIR DELAY GRID BUDGET LAYOUT COMPRESS SIZE FIT THRESHOLD
                       DITHER BACKGROUND)
    cmake_parse_arguments(PARSE_ARGV 2 arg "DROP_BLANK;PROGMEM;INVERT" "${value_keywords}" "")
    foreach(keyword IN LISTS value_keywords)
        if(keyword IN_LIST ARGN AND NOT DEFINED arg_${keyword})
            _glimtor_set_fail("${keyword} needs a value")
        endif()
    endforeach()
    if(NOT TARGET ${target})
        _glimtor_set_fail("${target} is not a target")
    endif()
    if(NOT TARGET glimtor::glimtor-set)
        _glimtor_set_fail("glimtor::glimtor-set is missing: this glimtor was built without it "
                          "(it needs Debian's libgif-dev)")
    endif()
    _glimtor_name_problem("${name}" "${arg_PROGMEM}" problem)
    if(problem)
        _glimtor_set_fail("the name '${name}' ${problem}")
    endif()
    if(arg_PROGMEM)
        _glimtor_check_progmem()
    endif()

    # The pictures as given, then the pattern's: glimtor-set expands the pattern itself, in its
    # natural order, and the configure step runs again when what it matches changes.
    set(pictures "")
    foreach(picture IN LISTS arg_UNPARSED_ARGUMENTS)
        cmake_path(ABSOLUTE_PATH picture BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
        _glimtor_check_path("the picture" "${picture}")
        if(NOT EXISTS "${picture}")
            _glimtor_set_fail("the picture ${picture} does not exist")
        endif()
        list(APPEND pictures "${picture}")
    endforeach()
    set(depends ${pictures})
    if(DEFINED arg_GLOB)
        set(pattern "${arg_GLOB}")
        cmake_path(ABSOLUTE_PATH pattern BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
        _glimtor_check_path("the pattern" "${pattern}")
        file(GLOB matched CONFIGURE_DEPENDS LIST_DIRECTORIES false "${pattern}")
        if(NOT matched)
            _glimtor_set_fail("GLOB ${arg_GLOB} matches no file")
        endif()
        list(APPEND pictures "${pattern}")
        list(APPEND depends ${matched})
    endif()
    if(NOT pictures)
        _glimtor_set_fail("no picture: give pictures, a GIF or GLOB <pattern>")
    endif()
    _glimtor_set_options(options)

    set(dir "${CMAKE_CURRENT_BINARY_DIR}/glimtor_images")
    if(DEFINED arg_OUTPUT_DIR)
        set(dir "${arg_OUTPUT_DIR}")
    endif()
    cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" NORMALIZE)
    _glimtor_check_path("the output folder" "${dir}")
    set(source "${dir}/${name}.c")
    _glimtor_claim_file("${source}" "the set ${name}" other)
    if(other)
        _glimtor_set_fail("${name} and ${other} would both be written into ${source}: give one "
                          "of them another name or OUTPUT_DIR")
    endif()
    get_property(other TARGET ${target} PROPERTY _glimtor_symbol_${name}_frames)
    if(other)
        _glimtor_set_fail("${other} already gives ${target} the array ${name}_frames")
    endif()
    set_property(TARGET ${target} PROPERTY _glimtor_symbol_${name}_frames "the set ${name}")

    # What the step is given, in a file rewritten only when it changes, so that another option
    # or picture re-runs it under every generator.
    set(options_file "${dir}/${name}.options")
    string(JOIN "\n" text ${options} -- ${pictures} "")
    set(written "")
    if(EXISTS "${options_file}")
        file(READ "${options_file}" written)
    endif()
    if(NOT written STREQUAL text)
        file(WRITE "${options_file}" "${text}")
    endif()
    get_property(script GLOBAL PROPERTY _glimtor_set_script)
    set(stamp "${dir}/${name}.stamp")
    set(header "${dir}/${name}.h")
    add_custom_command(
        OUTPUT "${stamp}"
        BYPRODUCTS "${source}" "${header}" "${dir}/${name}.log"
        COMMAND /bin/sh "${script}" "${stamp}" "${source}" "$<TARGET_FILE:glimtor::glimtor-set>"
                --name ${name} ${options} -- ${pictures}
        DEPENDS ${depends} glimtor::glimtor-set "$<TARGET_FILE:glimtor::glimtor-set>" "${script}"
                "${options_file}"
        COMMENT "glimtor-set: ${name}.c"
        VERBATIM)
    target_sources(${target} PRIVATE "${stamp}" "${source}" "${header}")
    target_include_directories(${target} PRIVATE "${dir}")
    if(DEFINED arg_COMPRESS AND NOT arg_COMPRESS STREQUAL "none")
        target_link_libraries(${target} PRIVATE glimtor::unpack)
    endif()
    get_property(host GLOBAL PROPERTY GLIMTOR_HOST_TARGET)
    if(host)
        add_dependencies(${target} ${host})
    endif()
endfunction()

cmake_policy(POP)
