// suite.hpp - what the test suites share: where the programs under test and the source tree
// are, and readable names for parametrised cases.
#pragma once

#include <string>

#include <gtest/gtest.h>

inline const std::string kGlimtor = GLIMTOR_EXE;
inline const std::string kView = GLIMTOR_VIEW_EXE;
inline const std::string kSourceDir = GLIMTOR_SOURCE_DIR;
#ifdef GLIMTOR_PREP_EXE
inline const std::string kPrep = GLIMTOR_PREP_EXE;
#endif

// Names each instance of a parametrised test by its case's `name` field.
struct ByName {
    template <class Case> std::string operator()(const testing::TestParamInfo<Case> &info) const {
        return info.param.name;
    }
};
