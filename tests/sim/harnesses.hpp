// harnesses.hpp - where the simulator harnesses are, for the suites that run them, and what a
// test says when they are not there: the suite built without simavr (found only when the
// build is configured) or the harnesses not built yet.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "suite.hpp"

#ifdef GLIMTOR_SIM_TWO_CONTROLLER
inline const std::string kTwoController = GLIMTOR_SIM_TWO_CONTROLLER;
inline const std::string kSsd1306 = GLIMTOR_SIM_SSD1306;
#else
inline const std::string kTwoController, kSsd1306;
#endif

// Skips the test saying what to do, or fails it in CI, which builds everything.
#define HARNESS_MISSING(why)                                                                       \
    do {                                                                                           \
        if (std::getenv("CI")) FAIL() << (why);                                                    \
        GTEST_SKIP() << (why);                                                                     \
    } while (0)

#define REQUIRE_HARNESS(path)                                                                      \
    do {                                                                                           \
        if ((path).empty())                                                                        \
            HARNESS_MISSING("this suite was built when simavr (libsimavr-dev) was not found; "     \
                            "once it is installed, configure and build again: cmake --preset "     \
                            "default && cmake --build --preset default");                          \
        if (!std::filesystem::exists(path))                                                        \
            HARNESS_MISSING((path) + " is not built: cmake --build --preset default");             \
    } while (0)
