# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE). The Debian package's Depends come
# from dpkg-shlibdeps, which CPack runs on the programs it recognises with `file`: without
# either tool it would write a package that depends on nothing, although glimtor-prep needs
# libpng16-16, libjpeg62-turbo and libgif7. Refuse instead.
if(CPACK_GENERATOR STREQUAL "DEB")
    foreach(tool dpkg-shlibdeps file)
        find_program(GLIMTOR_CPACK_${tool} ${tool} PATHS ENV PATH NO_DEFAULT_PATH NO_CACHE)
        if(NOT GLIMTOR_CPACK_${tool})
            message(FATAL_ERROR "cpack -G DEB needs ${tool} to find the package's dependencies "
                                "(Debian: dpkg-dev, file)")
        endif()
    endforeach()
endif()
