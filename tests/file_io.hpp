// file_io.hpp - the plain file reading and writing the tests share: a whole file in or out as
// bytes or text, throwing when it cannot be done, so that a fixture never half-exists silently.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

inline void write_file(const std::string &path, const std::vector<std::uint8_t> &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f || (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) ||
        std::fclose(f))
        throw std::runtime_error("cannot write " + path);
}

inline std::vector<std::uint8_t> read_file(const std::string &path) {
    std::vector<std::uint8_t> bytes;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot read " + path);
    std::uint8_t buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

inline std::string read_text(const std::string &path) {
    const auto bytes = read_file(path);
    return {bytes.begin(), bytes.end()};
}
