# glimtorHostBuild.cmake - inside a cross build (a firmware for AVR, Cortex-M, ...), glimtor
# must run on the build machine, so it is built there as a build of its own, with the build
# machine's compiler, and glimtor::glimtor names the result. The step runs at build time, on
# every build (it does nothing when glimtor is up to date), and only when a conversion needs it.
#
# GLIMTOR_HOST_CXX_COMPILER chooses that compiler; when empty, CMake finds one on the PATH.
include(ExternalProject)

set(GLIMTOR_HOST_CXX_COMPILER "" CACHE FILEPATH
    "C++ compiler of the build machine, for glimtor itself in a cross build (empty: the default)")

set(host_dir ${PROJECT_BINARY_DIR}/host)
set(host_programs glimtor)
if(GLIMTOR_VIEW)
    list(APPEND host_programs glimtor-view)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/glimtorFindDecoders.cmake)
if(GLIMTOR_PREP AND GLIMTOR_STB_INCLUDE_DIR AND GLIMTOR_GIF_INCLUDE_DIR AND
   GLIMTOR_DECODERS_FOUND)
    list(APPEND host_programs glimtor-prep)
    if(GLIMTOR_SET)
        list(APPEND host_programs glimtor-set)
    endif()
endif()
set(host_args -G ${CMAKE_GENERATOR} -DCMAKE_BUILD_TYPE=Release -DGLIMTOR_TESTS=OFF
              -DGLIMTOR_BENCH=OFF -DGLIMTOR_VIEW=${GLIMTOR_VIEW})
if(CMAKE_GENERATOR MATCHES "Ninja|Makefiles")
    list(APPEND host_args -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM})
endif()
if(GLIMTOR_HOST_CXX_COMPILER)
    list(APPEND host_args -DCMAKE_CXX_COMPILER=${GLIMTOR_HOST_CXX_COMPILER})
endif()
list(TRANSFORM host_programs PREPEND ${host_dir}/ OUTPUT_VARIABLE host_files)

ExternalProject_Add(glimtor_host
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${host_dir}
    # A toolchain file named in the environment belongs to the firmware, not to glimtor.
    CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env --unset=CMAKE_TOOLCHAIN_FILE
                      ${CMAKE_COMMAND} ${host_args} -S <SOURCE_DIR> -B <BINARY_DIR>
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${host_programs}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${host_files}
    EXCLUDE_FROM_ALL ON)

foreach(program IN LISTS host_programs)
    add_executable(glimtor::${program} IMPORTED GLOBAL)
    set_target_properties(glimtor::${program} PROPERTIES IMPORTED_LOCATION ${host_dir}/${program})
    add_dependencies(glimtor::${program} glimtor_host)
endforeach()
set_property(GLOBAL PROPERTY GLIMTOR_HOST_TARGET glimtor_host)
