// engine.hpp - what the page's two halves of the engine share: engine.cpp (a picture) and
// set_engine.cpp (a set) leave the reason for a failure, the C text and the header in the same
// place, for glimtor_error(), glimtor_c_text() and glimtor_header() to give the page.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace engine {

// A buffer from malloc, freed with free: the page's bytes, given over to the engine.
struct Free {
    void operator()(std::uint8_t *p) const { std::free(p); }
};
using Buffer = std::unique_ptr<std::uint8_t[], Free>;

inline std::string g_error;
inline std::string g_text;
inline std::string g_header;

// The reason into g_error; false, for `return fail(...)`.
inline bool fail(std::string why) {
    g_error = std::move(why);
    return false;
}

} // namespace engine
