# glimtorRules.cmake - glimtor's rules that glimtor_add_image and glimtor_add_set must know at
# configure time, before glimtor is built: the largest side, the layouts of 128 x 64 only, each
# layout's arrays, the prepared picture's file name, the words a C name cannot be, and the name
# made from a file name. Each is a copy of the C++ it comes from, held to it by
# tests/rules_test.cpp, which runs this file with cmake -P.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

# The largest side (bmp_layout.hpp); the layouts that take 128 x 64 only and the arrays each
# layout and each palette defines, as <layout>:<suffix> of the name (layouts.hpp); the file glimtor-prep writes
# for glimtor (names.hpp); the words a name cannot be (c_keywords.hpp).
set(_glimtor_max_side 4096)
set(_glimtor_module_layouts halves st7920)
set(_glimtor_LAYOUT_arrays halves:_left halves:_right pages: xbm:_bits rows: st7920: grey2: grey4:)
set(_glimtor_PALETTE_arrays bwr:_black bwr:_red bwy:_black bwy:_yellow)
set(_glimtor_prepared_suffix .prep.bmp)
set(_glimtor_keywords
    _Alignas _Alignof _Atomic _BitInt _Bool _Complex _Decimal128 _Decimal32 _Decimal64 _Generic
    _Imaginary _Noreturn _Pragma _Static_assert _Thread_local alignas alignof and and_eq asm
    auto bitand bitor bool break case catch char char16_t char32_t char8_t class co_await
    co_return co_yield compl concept const const_cast consteval constexpr constinit continue
    decltype default delete do double dynamic_cast else enum explicit export extern false float
    for friend goto if inline int long mutable namespace new noexcept not not_eq nullptr
    operator or or_eq private protected public register reinterpret_cast requires restrict
    return short signed sizeof static static_assert static_cast struct switch template this
    thread_local throw true try typedef typeid typename typeof typeof_unqual union unsigned
    using virtual void volatile wchar_t while xor xor_eq)
# Kept as global properties: the functions are called from directories that do not see the
# variables of the one that included this file.
foreach(_glimtor_rule max_side module_layouts LAYOUT_arrays PALETTE_arrays prepared_suffix keywords)
    set_property(GLOBAL PROPERTY _glimtor_${_glimtor_rule} ${_glimtor_${_glimtor_rule}})
endforeach()
unset(_glimtor_rule)

# The C name made from a file name: its stem, every byte outside [A-Za-z0-9_] made a '_'
# (name_of_file in names.hpp).
function(_glimtor_name_of_file path out)
    cmake_path(GET path STEM LAST_ONLY stem)
    string(REGEX REPLACE "[^A-Za-z0-9_]" "_" name "${stem}")
    set(${out} "${name}" PARENT_SCOPE)
endfunction()

# Why name cannot name the arrays, or "" when it can (name_problem in generate.hpp): the header
# is read by C and C++, and with PROGMEM the file defines PROGMEM.
function(_glimtor_name_problem name progmem out)
    get_property(keywords GLOBAL PROPERTY _glimtor_keywords)
    set(problem "")
    if(name STREQUAL "")
        set(problem "is empty")
    elseif(name MATCHES "^[0-9]")
        set(problem "starts with a digit")
    elseif(NOT name MATCHES "^[A-Za-z0-9_]+$")
        set(problem "is not a C identifier")
    elseif(name IN_LIST keywords)
        set(problem "is a keyword of C or C++")
    elseif(progmem AND name STREQUAL "PROGMEM")
        set(problem "is the attribute that PROGMEM defines")
    endif()
    set(${out} "${problem}" PARENT_SCOPE)
endfunction()

cmake_policy(POP)
