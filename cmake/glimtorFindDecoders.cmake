# glimtorFindDecoders.cmake - finds what glimtor-prep is built with on this machine: stb
# (header-only: GLIMTOR_STB_INCLUDE_DIR), giflib (GLIMTOR_GIF_INCLUDE_DIR; natively also the
# target GIF::GIF) and, through pkg-config, libpng and libjpeg-turbo (GLIMTOR_DECODERS_FOUND;
# natively also the target PkgConfig::GLIMTOR_DECODERS). These are the
# build machine's own copies, also when the build is for another target, so a toolchain's root
# is not searched (and a WebAssembly toolchain, which lists no system folders, is shown where
# Debian puts stb).
find_path(GLIMTOR_STB_INCLUDE_DIR stb_image.h PATHS /usr/include /usr/local/include
          PATH_SUFFIXES stb NO_CMAKE_FIND_ROOT_PATH
          DOC "folder of stb_image.h")
find_path(GLIMTOR_GIF_INCLUDE_DIR gif_lib.h PATHS /usr/include /usr/local/include
          NO_CMAKE_FIND_ROOT_PATH DOC "folder of gif_lib.h")
if(NOT CMAKE_CROSSCOMPILING)
    find_package(GIF 5 QUIET)
endif()
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
    if(CMAKE_CROSSCOMPILING)
        pkg_check_modules(GLIMTOR_DECODERS QUIET libpng libjpeg)
    else()
        pkg_check_modules(GLIMTOR_DECODERS QUIET IMPORTED_TARGET libpng libjpeg)
    endif()
endif()
