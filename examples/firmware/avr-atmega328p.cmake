# Toolchain file for an ATmega328P with Debian's gcc-avr and avr-libc:
#
#     cmake -S examples/firmware -B build/avr --toolchain "$PWD/examples/firmware/avr-atmega328p.cmake"
#
# from the repository's root: CMake looks for a relative toolchain path in the build and source
# folders, not in the current one.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR avr)
set(CMAKE_C_COMPILER avr-gcc)
set(CMAKE_CXX_COMPILER avr-g++)
set(AVR_MCU atmega328p)
set(CMAKE_C_FLAGS_INIT "-mmcu=${AVR_MCU}")
set(CMAKE_CXX_FLAGS_INIT "-mmcu=${AVR_MCU}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-mmcu=${AVR_MCU}")
# There is no operating system to link a test program against.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_FIND_ROOT_PATH /usr/lib/avr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages of build-machine tools, such as glimtor's, live outside the AVR root. With ONLY here,
# point glimtor_DIR at <prefix>/share/cmake/glimtor instead.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
