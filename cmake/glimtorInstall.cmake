# glimtorInstall.cmake - what `cmake --install` puts where, and the Debian package CPack
# makes of it (cpack -G DEB in a release build): the programs, their manual pages, the
# documents, the decoder's header and the CMake package. The package holds no binary of the target, so it serves any
# build, cross builds included. Included by the top CMakeLists.txt in glimtor's own build only,
# once ${programs} and ${man_pages} are known.
include(CMakePackageConfigHelpers)
set(GLIMTOR_CMAKE_DIR ${CMAKE_INSTALL_DATADIR}/cmake/glimtor)
set(GLIMTOR_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/glimtor)
install(TARGETS ${programs} EXPORT glimtorTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
configure_file(packaging/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
glimtor_gzip(${PROJECT_BINARY_DIR}/changelog)
add_custom_target(glimtor_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES README.md packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${GLIMTOR_DOC_DIR})
# The documents the README links to, in the same place relative to it.
install(DIRECTORY docs/ DESTINATION ${GLIMTOR_DOC_DIR}/docs)
install(EXPORT glimtorTargets NAMESPACE glimtor:: DESTINATION ${GLIMTOR_CMAKE_DIR})
# The decoder in a folder of its own, so that a firmware's include path gets it alone.
set(GLIMTOR_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/glimtor)
install(FILES include/glimtor_unpack.h DESTINATION ${GLIMTOR_INCLUDE_DIR})
configure_package_config_file(cmake/glimtorConfig.cmake.in
    ${PROJECT_BINARY_DIR}/glimtorConfig.cmake INSTALL_DESTINATION ${GLIMTOR_CMAKE_DIR}
    PATH_VARS GLIMTOR_INCLUDE_DIR)
configure_file(cmake/glimtorConfigVersion.cmake.in
               ${PROJECT_BINARY_DIR}/glimtorConfigVersion.cmake @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/glimtorConfig.cmake
              ${PROJECT_BINARY_DIR}/glimtorConfigVersion.cmake
              cmake/glimtorAddImage.cmake cmake/glimtorRun.sh cmake/glimtorAddSet.cmake
              cmake/glimtorSetRun.sh cmake/glimtorRules.cmake
        DESTINATION ${GLIMTOR_CMAKE_DIR})

# Debian package: cpack -G DEB in a release build.
set(CPACK_PACKAGE_NAME glimtor)
set(CPACK_PACKAGE_VENDOR "glimtor developers")
set(CPACK_PACKAGE_CONTACT "${GLIMTOR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "convert 128x64 1-bit BMP pictures into C arrays for LCD modules")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"glimtor turns a 128 x 64, 1-bit BMP into a C file with two 512-byte arrays,
one for each 64-column controller of a monochrome graphic LCD module, in the
order the module is loaded: eight display lines, one byte per column, bit 0
at the top. With --layout it writes, at the picture's own size, the order
other displays and libraries take instead: pages (SSD1306, SH1106, ST7565 and
their kin, u8g2 and Adafruit frame buffers), xbm, rows and st7920.

The package also holds glimtor-prep, which turns a PNG, JPEG, GIF, TGA,
netpbm or any BMP into that picture (fitted, thresholded or dithered),
glimtor-set, which makes several pictures one C file (an animation's frames,
each distinct one once, with its steps, or an icon set), glimtor-view, which
draws a generated file as the module will show it, and a
CMake package whose glimtor_add_image() converts pictures as part of a
firmware build, cross builds included.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cmake (>= 3.25)")
# Without dpkg-shlibdeps and file, CPack would write a package with no Depends; this stops it.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack-checks.cmake)
include(CPack)
