// set_cache.hpp - what a set's run keeps for the next (set_cache.cpp), as set_engine.cpp, which
// runs glimtor-set for the page, needs of it: the run's keys from its words, the pictures'
// changes, which forget what was kept of them, and whether a run is in progress, the only time
// the wrapped functions keep or give again.
#pragma once

#include <string>
#include <vector>

namespace set_cache {

// Inside glimtor_set_run's call of glimtor-set's run(): exit() throws, and what is kept is used.
inline bool g_in_run = false;

// This run's keys from its words (the page's, "glimtor-set" first), for the pictures as they are.
void keys_of(const std::vector<std::string> &words);
// The key of what the file holds beside its names: what is read back of it is kept for it.
const std::string &file_key();

// A picture added to the set: the keys change, so no kept frames are given for the new set.
void picture_added();
// The set's pictures all gone: the GIFs and fitted pictures kept for them are forgotten too.
void pictures_cleared();

} // namespace set_cache
