// json.hpp - the page's option lists as JSON, all written the one way: a list of named values,
// each with its line of help, as the page's selects take them.
//
//     json_list(kLayouts, [](const LayoutInfo &l) { return std::pair{l.name, l.for_text}; })
//         // [{"name":"halves","help":"two-controller ..."},...]
#pragma once

#include <string>

// Text as a JSON string; the tables' texts hold no control characters.
inline std::string json_string(const char *s) {
    std::string q = "\"";
    for (; *s; ++s) {
        if (*s == '"' || *s == '\\') q += '\\';
        q += *s;
    }
    return q + "\"";
}

// [{"name":...,"help":...},...]: the name and the help of each item as name_help(item) gives
// them, a pair of C strings.
template <class Items, class NameHelp>
std::string json_list(const Items &items, NameHelp &&name_help) {
    std::string json = "[";
    for (const auto &item : items) {
        const auto [name, help] = name_help(item);
        if (json.size() > 1) json += ",";
        json += "{\"name\":" + json_string(name) + ",\"help\":" + json_string(help) + "}";
    }
    return json + "]";
}
