# glimtor_add_image(<target> <picture> [NAME <base>] [OUTPUT_DIR <dir>]
#                   [LAYOUT halves|pages|xbm|rows|st7920|grey2|grey4] [PROGMEM]
#                   [PALETTE none|bwr|bwy] [INK 0|1] [LEVELS 2|4|16]
#                   [COMPRESS none|stream|window|auto] [SIZE <W>x<H>]
#                   [FIT contain|cover|stretch|none] [THRESHOLD <0-100>]
#                   [DITHER none|floyd-steinberg|atkinson|ordered] [INVERT]
#                   [BACKGROUND light|dark] [PREP])
#
# Adds a build step that converts a picture with glimtor into <base>.c and <base>.h (glimtor's
# --header: the include guard, extern "C", the arrays the layout writes with their lengths, and
# <base>_width and <base>_height but for halves), adds them to <target>'s sources, and puts
# <dir> on <target>'s include path. The default layout, halves, declares
#
#     extern const unsigned char <base>_left[512];   /* columns 0-63 */
#     extern const unsigned char <base>_right[512];  /* columns 64-127 */
#
#   NAME        defaults to the picture's file name without its extension, every character
#               outside [A-Za-z0-9_] made a '_' (icon-small.bmp -> icon_small). A name that
#               would start with a digit or be a keyword of C or C++ (new.bmp) must be given.
#   OUTPUT_DIR  defaults to ${CMAKE_CURRENT_BINARY_DIR}/glimtor_images.
#   LAYOUT      glimtor's --layout: the order of the bytes the display or library takes.
#   PALETTE     bwr or bwy: glimtor-prep's and glimtor's --palette, two rows planes
#               <base>_black and <base>_red (<base>_yellow) for three-colour e-paper; the
#               layout is rows.
#   INK         glimtor's --ink, for the grey layouts and PALETTE: 1 (a value or a set bit is
#               ink) or 0 (the reverse).
#   LEVELS      glimtor-prep's --levels: 4 for grey2 and 16 for grey4 unless given (either
#               takes either); only with a grey layout.
#   PROGMEM     (avr-gcc only) glimtor's --progmem: the arrays stay in flash; read them with
#               pgm_read_byte().
#   COMPRESS    glimtor's --compress: the array as a stream that glimtor_unpack.h decodes a
#               byte at a time (stream; auto where it saves more than the decoder's flash;
#               window, smaller, for a decoder with 256 bytes of RAM), with
#               <array>_packed_bytes; the target gets glimtor::unpack, the decoder's header, on
#               its include path.
#   SIZE, FIT, THRESHOLD, DITHER, INVERT, BACKGROUND
#               glimtor-prep's options (SIZE is its --size: halves and st7920 take 128x64
#               only). A .bmp given none of them, and no grey layout or PALETTE, goes
#               straight to glimtor;
#               any other picture, any of them, or PREP alone goes through glimtor-prep into
#               <base>.prep.bmp first, exactly as the two programs run by hand.
#
# The step runs at build time, once whenever the picture, an option, glimtor or glimtor-prep
# changes; the .c and the .h are rewritten only when their text changes. A picture glimtor
# rejects fails the build with glimtor's message. Mistakes stop the configure step with a
# message naming the pictures involved: two pictures that would write the same files or give
# one target the same names (also when they differ only in case), a path that a build tool
# would misread, an option without its value or with one it does not take.

# The package's code runs under its own policies, whatever the caller's project sets: a
# function keeps the policies in force where it is defined.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)
include(CheckCSourceCompiles)
include("${CMAKE_CURRENT_LIST_DIR}/glimtorRules.cmake")

# The values glimtor_add_image takes for each option, one line each, in the engine's order.
set(_glimtor_FIT_values contain cover stretch none)
set(_glimtor_DITHER_values none floyd-steinberg atkinson ordered)
set(_glimtor_BACKGROUND_values light dark)
set(_glimtor_LAYOUT_values halves pages xbm rows st7920 grey2 grey4)
set(_glimtor_COMPRESS_values none stream window auto)
set(_glimtor_LEVELS_values 2 4 16)
set(_glimtor_PALETTE_values none bwr bwy)
set(_glimtor_INK_values 1 0)
set(_glimtor_grey_levels grey2:4 grey4:16)
# Kept as global properties: the function is called from directories that do not see the
# variables of the one that included this file (a sibling of find_package's, or the parent of
# glimtor's source tree).
foreach(_glimtor_rule FIT_values DITHER_values BACKGROUND_values LAYOUT_values COMPRESS_values
                     LEVELS_values PALETTE_values INK_values grey_levels)
    set_property(GLOBAL PROPERTY _glimtor_${_glimtor_rule} ${_glimtor_${_glimtor_rule}})
endforeach()
unset(_glimtor_rule)
set_property(GLOBAL PROPERTY _glimtor_run_script "${CMAKE_CURRENT_LIST_DIR}/glimtorRun.sh")

function(_glimtor_fail)
    string(JOIN "" text ${ARGN})
    message(FATAL_ERROR "glimtor_add_image: ${text}")
endfunction()

# Every keyword that takes a value was given one: an empty value or a missing one (`NAME ""`,
# `NAME` last, `NAME NAME`) would otherwise be dropped without a word.
function(_glimtor_check_arguments target)
    if(arg_UNPARSED_ARGUMENTS)
        list(JOIN arg_UNPARSED_ARGUMENTS " " unknown)
        _glimtor_fail("unknown arguments: ${unknown}")
    endif()
    foreach(keyword IN LISTS ARGN)
        if(keyword IN_LIST arg_given AND NOT DEFINED arg_${keyword})
            _glimtor_fail("${keyword} needs a value")
        endif()
    endforeach()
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
endfunction()

# A path goes into build files and command lines as it is: refused when a generator would
# split, expand or rewrite it (under Unix Makefiles or Ninja, or both). Checked as given, as
# normalising a path turns a backslash into a '/'.
function(_glimtor_check_path what path)
    string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29
                 30 31 127 controls)
    if(path MATCHES ";")
        set(bad "a semicolon")
    elseif(path MATCHES "[$][(]")
        set(bad "'$('")
    elseif(path MATCHES "\\\\")
        set(bad "a backslash")
    elseif(path MATCHES "[|:]")
        set(bad "'${CMAKE_MATCH_0}'")
    elseif(path MATCHES "[${controls}]")
        set(bad "a control character")
    else()
        return()
    endif()
    string(REGEX REPLACE "[${controls}]" "?" path "${path}")
    string(REPLACE ";" "\\;" path "${path}")
    _glimtor_fail("${what} ${path} has ${bad} in it, which the build tools would not pass "
                  "through as it is: rename or move it")
endfunction()

# The names the files of a picture define: its arrays (a palette's two planes), and
# <name>_width and <name>_height but for halves.
function(_glimtor_symbols name layout compress arrays_out defines_out)
    get_property(pairs GLOBAL PROPERTY _glimtor_LAYOUT_arrays)
    set(key ${layout})
    if(DEFINED arg_PALETTE AND NOT arg_PALETTE STREQUAL "none")
        get_property(pairs GLOBAL PROPERTY _glimtor_PALETTE_arrays)
        set(key ${arg_PALETTE})
    endif()
    set(arrays "")
    foreach(pair IN LISTS pairs)
        if(pair MATCHES "^${key}:(.*)$")
            list(APPEND arrays "${name}${CMAKE_MATCH_1}")
        endif()
    endforeach()
    set(defines "")
    if(NOT layout STREQUAL "halves")
        set(defines "${name}_width" "${name}_height")
        if(NOT compress STREQUAL "none")
            foreach(array IN LISTS arrays)
                list(APPEND defines "${array}_packed_bytes")
            endforeach()
        endif()
    endif()
    set(${arrays_out} "${arrays}" PARENT_SCOPE)
    set(${defines_out} "${defines}" PARENT_SCOPE)
endfunction()

# The base name of the arrays and the files, made from the picture's file name when not given.
# Its longest file, <name>.prep.bmp, must fit a file name's 255 bytes.
function(_glimtor_name picture out)
    if(DEFINED arg_NAME)
        set(name "${arg_NAME}")
        _glimtor_name_problem("${name}" "${arg_PROGMEM}" problem)
        if(problem)
            _glimtor_fail("NAME '${name}' ${problem}")
        endif()
    else()
        _glimtor_name_of_file("${picture}" name)
        _glimtor_name_problem("${name}" "${arg_PROGMEM}" problem)
        if(problem)
            _glimtor_fail("the name '${name}' made from ${picture} ${problem}, "
                          "so give one with NAME")
        endif()
    endif()
    string(LENGTH "${name}" length)
    get_property(suffix GLOBAL PROPERTY _glimtor_prepared_suffix)
    string(LENGTH "${suffix}" suffix)
    math(EXPR longest "255 - ${suffix}")
    if(length GREATER longest)
        string(SUBSTRING "${name}" 0 40 start)
        _glimtor_fail("NAME '${start}...' has ${length} characters, more than the ${longest} "
                      "its files can have")
    endif()
    set(${out} "${name}" PARENT_SCOPE)
endfunction()

# Claims the generated file source for owner, the path compared without case (a file system may
# ignore it); out is whoever claimed it first, or "" when it was free and is now owner's.
function(_glimtor_claim_file source owner out)
    string(TOLOWER "${source}" key)
    string(MD5 key "${key}")
    get_property(other GLOBAL PROPERTY _glimtor_output_${key})
    if(NOT other)
        set_property(GLOBAL PROPERTY _glimtor_output_${key} "${owner}")
    endif()
    set(${out} "${other}" PARENT_SCOPE)
endfunction()

# Two pictures must not overwrite each other's files, nor give one target the same names: both
# are found here rather than as a puzzling build or link failure. Base names are compared
# without case, as the include guard is upper case and a file system may ignore case; the
# arrays and defines of each, which another picture's may be (a xbm's a_bits beside a_bits),
# as they are.
function(_glimtor_claim target picture source name layout compress)
    _glimtor_claim_file("${source}" "${picture}" other)
    if(other)
        _glimtor_fail("${picture} and ${other} would both be converted into ${source}: "
                      "give one of them another NAME or OUTPUT_DIR")
    endif()
    _glimtor_symbols(${name} ${layout} ${compress} arrays defines)
    string(TOLOWER "${name}" key)
    get_property(other TARGET ${target} PROPERTY _glimtor_name_${key})
    if(other)
        list(LENGTH arrays count)
        if(count GREATER 1)
            list(JOIN arrays " and " shown)
            set(shown "the arrays ${shown}")
        else()
            set(shown "the array ${arrays}")
        endif()
        _glimtor_fail("${picture} and ${other} both give ${target} ${shown} (or names that "
                      "differ only in case): give one of them another NAME")
    endif()
    set_property(TARGET ${target} PROPERTY _glimtor_name_${key} "${picture}")
    foreach(kind array define)
        foreach(symbol IN LISTS ${kind}s)
            get_property(other TARGET ${target} PROPERTY _glimtor_symbol_${symbol})
            if(other)
                _glimtor_fail("${picture} and ${other} both give ${target} the ${kind} "
                              "${symbol}: give one of them another NAME")
            endif()
        endforeach()
    endforeach()
    foreach(symbol IN LISTS arrays defines)
        set_property(TARGET ${target} PROPERTY _glimtor_symbol_${symbol} "${picture}")
    endforeach()
endfunction()

# A value of an option with a list of values, checked here rather than at build time.
function(_glimtor_check_value option value)
    get_property(valid GLOBAL PROPERTY _glimtor_${option}_values)
    if(NOT value IN_LIST valid)
        list(JOIN valid ", " choices)
        _glimtor_fail("${option} is one of ${choices}, not '${value}'")
    endif()
endfunction()

# glimtor-prep's command-line options from the call, checked here rather than at build time,
# and whether the picture goes through glimtor-prep at all.
function(_glimtor_prep_options picture options_out use_out)
    set(options "")
    foreach(option SIZE FIT DITHER BACKGROUND THRESHOLD LEVELS PALETTE)
        if(NOT DEFINED arg_${option})
            continue()
        endif()
        set(value "${arg_${option}}")
        if(value STREQUAL "none" AND option STREQUAL "PALETTE")
            continue()
        endif()
        if(option STREQUAL "SIZE")
            get_property(max GLOBAL PROPERTY _glimtor_max_side)
            if(NOT value MATCHES "^([1-9][0-9]*)x([1-9][0-9]*)$" OR CMAKE_MATCH_1 GREATER max
               OR CMAKE_MATCH_2 GREATER max)
                _glimtor_fail("SIZE is <width>x<height>, 1 to ${max} pixels each way, not "
                              "'${value}'")
            endif()
        elseif(option STREQUAL "THRESHOLD")
            if(NOT value MATCHES "^[0-9]+([.][0-9]+)?$" OR value GREATER 100)
                _glimtor_fail("THRESHOLD is a number from 0 to 100, not '${value}'")
            endif()
        else()
            _glimtor_check_value(${option} "${value}")
        endif()
        string(TOLOWER "--${option}" flag)
        list(APPEND options ${flag} ${value})
    endforeach()
    if(arg_INVERT)
        list(APPEND options --invert)
    endif()
    # A grey layout takes its levels from glimtor-prep, LEVELS or as many as the layout has.
    get_property(grey_levels GLOBAL PROPERTY _glimtor_grey_levels)
    foreach(pair IN LISTS grey_levels)
        if(pair MATCHES "^${arg_layout}:(.*)$" AND NOT DEFINED arg_LEVELS)
            list(APPEND options --levels ${CMAKE_MATCH_1})
        endif()
    endforeach()
    cmake_path(GET picture EXTENSION LAST_ONLY extension)
    string(TOLOWER "${extension}" extension)
    set(use OFF)
    if(arg_PREP OR options OR NOT extension STREQUAL ".bmp" OR arg_layout MATCHES "^grey")
        if(NOT TARGET glimtor::glimtor-prep)
            _glimtor_fail("${picture} needs glimtor-prep, which this glimtor was built "
                          "without (it needs pkg-config and Debian's libpng-dev, "
                          "libjpeg62-turbo-dev, libgif-dev and libstb-dev)")
        endif()
        set(use ON)
    endif()
    set(${options_out} "${options}" PARENT_SCOPE)
    set(${use_out} ${use} PARENT_SCOPE)
endfunction()

# The picture as the build log names it: relative to the source tree, or by its file name.
function(_glimtor_shown_path picture out)
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${picture}" NORMALIZE inside)
    if(inside)
        cmake_path(RELATIVE_PATH picture BASE_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE
                   shown)
    else()
        cmake_path(GET picture FILENAME shown)
    endif()
    set(${out} "${shown}" PARENT_SCOPE)
endfunction()

# PROGMEM only means something to a compiler for AVR: anywhere else it is a mistake worth a
# word. The target says so (the toolchain's processor, or the compiler's own __AVR__), not the
# compiler's file name.
function(_glimtor_check_progmem)
    if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^avr")
        set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
        set(CMAKE_REQUIRED_QUIET ON)
        check_c_source_compiles("#ifndef __AVR__\n#error not AVR\n#endif\nint glimtor;"
                                _GLIMTOR_C_COMPILER_TARGETS_AVR)
        if(NOT _GLIMTOR_C_COMPILER_TARGETS_AVR)
            _glimtor_fail("PROGMEM places the arrays in AVR flash and needs avr-gcc (a C "
                          "compiler for AVR), but the C compiler ${CMAKE_C_COMPILER} "
                          "(${CMAKE_C_COMPILER_ID}) builds for ${CMAKE_SYSTEM_PROCESSOR}")
        endif()
    endif()
endfunction()

# The build step: glimtorRun.sh runs glimtor (after glimtor-prep, when it is used) straight
# from a POSIX shell. The stamp is the step's output and the .c and .h its byproducts, so every
# generator sees the step done once the stamp is newer than the picture, even when their text
# did not change; the target's sources are compiled after it, as the .h is made there too.
function(_glimtor_add_step target picture dir name shown layout progmem compress prep_options
                          use_prep)
    get_property(run_script GLOBAL PROPERTY _glimtor_run_script)
    set(source "${dir}/${name}.c")
    set(header "${dir}/${name}.h")
    set(stamp "${dir}/${name}.stamp")
    set(byproducts "${source}" "${header}" "${dir}/${name}.log")
    set(prep_args "")
    set(prep_depends "")
    if(use_prep)
        get_property(suffix GLOBAL PROPERTY _glimtor_prepared_suffix)
        set(prepared "${dir}/${name}${suffix}")
        list(APPEND byproducts "${prepared}")
        set(prep_args "$<TARGET_FILE:glimtor::glimtor-prep>" "${prepared}" ${prep_options})
        set(prep_depends glimtor::glimtor-prep "$<TARGET_FILE:glimtor::glimtor-prep>")
    endif()
    if(progmem)
        set(progmem ON)
    else()
        set(progmem OFF)
    endif()
    # What the step is given is also in a file of its own, rewritten only when it changes, so
    # that another picture, layout or option re-runs the step under every generator, not only
    # under those that compare command lines.
    set(options_file "${dir}/${name}.options")
    set(palette none)
    if(DEFINED arg_PALETTE)
        set(palette ${arg_PALETTE})
    endif()
    set(ink 1)
    if(DEFINED arg_INK)
        set(ink ${arg_INK})
    endif()
    string(JOIN "\n" options "${picture}" ${layout} PROGMEM=${progmem} COMPRESS=${compress}
                PALETTE=${palette} INK=${ink} ${prep_options} "")
    set(written "")
    if(EXISTS "${options_file}")
        file(READ "${options_file}" written)
    endif()
    if(NOT written STREQUAL options)
        file(WRITE "${options_file}" "${options}")
    endif()
    add_custom_command(
        OUTPUT "${stamp}"
        BYPRODUCTS ${byproducts}
        COMMAND /bin/sh "${run_script}" "${stamp}" "${source}" "${name}" ${layout} ${progmem}
                ${compress} ${palette} ${ink} "$<TARGET_FILE:glimtor::glimtor>" "${picture}"
                ${prep_args}
        DEPENDS "${picture}" glimtor::glimtor "$<TARGET_FILE:glimtor::glimtor>" "${run_script}"
                "${options_file}" ${prep_depends}
        COMMENT "glimtor: ${name}.c from ${shown}"
        VERBATIM)
    target_sources(${target} PRIVATE "${stamp}" "${source}" "${header}")
    target_include_directories(${target} PRIVATE "${dir}")
    if(NOT compress STREQUAL "none")
        target_link_libraries(${target} PRIVATE glimtor::unpack)
    endif()
    get_property(host GLOBAL PROPERTY GLIMTOR_HOST_TARGET)
    if(host)
        add_dependencies(${target} ${host})
    endif()
endfunction()

# The folder of the generated files: OUTPUT_DIR, or glimtor_images in the current build folder.
function(_glimtor_output_dir out)
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/glimtor_images")
    if(DEFINED arg_OUTPUT_DIR)
        _glimtor_check_path("the output folder" "${arg_OUTPUT_DIR}")
        set(dir "${arg_OUTPUT_DIR}")
    endif()
    cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" NORMALIZE)
    _glimtor_check_path("the output folder" "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
endfunction()

# The layout glimtor writes, halves unless LAYOUT says otherwise (rows with a PALETTE), with
# what it allows: the two module layouts take 128 x 64 only, a palette rows only and no
# COMPRESS, INK a grey layout or a palette, LEVELS a grey layout, and PROGMEM means something
# only to avr-gcc.
function(_glimtor_layout out)
    set(layout halves)
    set(palette none)
    if(DEFINED arg_PALETTE)
        _glimtor_check_value(PALETTE "${arg_PALETTE}")
        set(palette ${arg_PALETTE})
    endif()
    if(NOT palette STREQUAL "none")
        set(layout rows)
    endif()
    if(DEFINED arg_LAYOUT)
        _glimtor_check_value(LAYOUT "${arg_LAYOUT}")
        if(NOT palette STREQUAL "none" AND NOT arg_LAYOUT STREQUAL "rows")
            _glimtor_fail("PALETTE ${palette} writes rows planes, not LAYOUT ${arg_LAYOUT}")
        endif()
        set(layout ${arg_LAYOUT})
    endif()
    set(grey OFF)
    if(layout MATCHES "^grey")
        set(grey ON)
    endif()
    if(DEFINED arg_INK)
        _glimtor_check_value(INK "${arg_INK}")
        if(NOT grey AND palette STREQUAL "none")
            _glimtor_fail("INK is for LAYOUT grey2 or grey4 and PALETTE, not LAYOUT ${layout}")
        endif()
    endif()
    if(DEFINED arg_LEVELS)
        _glimtor_check_value(LEVELS "${arg_LEVELS}")
        if(NOT grey AND NOT arg_LEVELS STREQUAL "2")
            _glimtor_fail("LEVELS ${arg_LEVELS} is for LAYOUT grey2 or grey4, not LAYOUT ${layout}")
        endif()
        if(grey AND arg_LEVELS STREQUAL "2")
            _glimtor_fail("LAYOUT ${layout} takes LEVELS 4 or 16, not 2")
        endif()
    endif()
    if(NOT palette STREQUAL "none" AND DEFINED arg_COMPRESS AND NOT arg_COMPRESS STREQUAL "none")
        _glimtor_fail("COMPRESS is for one array, not PALETTE ${palette}'s two planes")
    endif()
    get_property(module_layouts GLOBAL PROPERTY _glimtor_module_layouts)
    if(layout IN_LIST module_layouts AND DEFINED arg_SIZE AND NOT arg_SIZE STREQUAL "128x64")
        _glimtor_fail("LAYOUT ${layout} takes 128x64 pictures only, not SIZE ${arg_SIZE}")
    endif()
    if(arg_PROGMEM)
        _glimtor_check_progmem()
    endif()
    set(${out} ${layout} PARENT_SCOPE)
endfunction()

# The steps read the parsed arguments (arg_*) of this call.
function(glimtor_add_image target picture)
    set(value_keywords NAME OUTPUT_DIR LAYOUT COMPRESS SIZE FIT THRESHOLD DITHER BACKGROUND
                       PALETTE INK LEVELS)
    cmake_parse_arguments(PARSE_ARGV 2 arg "PROGMEM;INVERT;PREP" "${value_keywords}" "")
    set(arg_given ${ARGN})
    _glimtor_check_arguments(${target} ${value_keywords})

    _glimtor_check_path("the picture" "${picture}")
    cmake_path(ABSOLUTE_PATH picture BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
    _glimtor_check_path("the picture" "${picture}")
    _glimtor_name("${picture}" name)
    _glimtor_output_dir(dir)
    _glimtor_layout(layout)
    set(compress none)
    if(DEFINED arg_COMPRESS)
        _glimtor_check_value(COMPRESS "${arg_COMPRESS}")
        set(compress ${arg_COMPRESS})
    endif()
    _glimtor_claim(${target} "${picture}" "${dir}/${name}.c" ${name} ${layout} ${compress})
    set(arg_layout ${layout})
    _glimtor_prep_options("${picture}" prep_options use_prep)
    _glimtor_shown_path("${picture}" shown)
    _glimtor_add_step(${target} "${picture}" "${dir}" ${name} "${shown}" ${layout}
                      "${arg_PROGMEM}" ${compress} "${prep_options}" ${use_prep})
endfunction()

cmake_policy(POP)
