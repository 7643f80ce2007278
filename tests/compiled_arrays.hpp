// compiled_arrays.hpp - the bytes of generated arrays as the host's C compiler lays them out:
// each file's header then its .c included in one C99 program (-Wall -Wextra -pedantic -Werror)
// that prints every array as "name hex hex ...", a line each. File is any type with a name
// (the files' stem in the scratch folder) and arrays() (the names its .c defines).
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_io.hpp"
#include "run_program.hpp"

template <class File>
std::map<std::string, std::vector<std::uint8_t>> compiled_bytes(const ScratchDir &dir,
                                                                const std::vector<File> &files) {
    std::string c = "#include <stdio.h>\n";
    for (const auto &f : files) // the header first: the definitions must agree with it
        c += "#include \"" + f.name + ".h\"\n#include \"" + f.name + ".c\"\n";
    c += "static void dump(const char *name, const unsigned char *a, unsigned long n) {\n"
         "    unsigned long i;\n    printf(\"%s\", name);\n"
         "    for (i = 0; i < n; ++i) printf(\" %02x\", a[i]);\n    printf(\"\\n\");\n}\n"
         "int main(void) {\n";
    for (const auto &f : files)
        for (const auto &a : f.arrays())
            c += "    dump(\"" + a + "\", " + a + ", sizeof " + a + ");\n";
    c += "    return 0;\n}\n";
    write_file(dir / "dump.c", {c.begin(), c.end()});
    const auto cc = run_program({GLIMTOR_C_COMPILER, "-std=c99", "-Wall", "-Wextra", "-pedantic",
                                 "-Werror", "dump.c", "-o", "dump"},
                                dir.path().string());
    EXPECT_EQ(cc.status, 0) << cc.out << cc.err;
    const auto run = run_program({dir / "dump"}, dir.path().string());
    EXPECT_EQ(run.status, 0);
    std::map<std::string, std::vector<std::uint8_t>> arrays;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string name, hex;
        words >> name;
        auto &bytes = arrays[name];
        while (words >> hex)
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex, nullptr, 16)));
    }
    return arrays;
}

// One file's arrays one after another, in the order arrays() names them.
template <class File>
std::vector<std::uint8_t> held(const std::map<std::string, std::vector<std::uint8_t>> &arrays,
                               const File &f) {
    std::vector<std::uint8_t> all;
    for (const auto &a : f.arrays())
        if (const auto it = arrays.find(a); it != arrays.end())
            all.insert(all.end(), it->second.begin(), it->second.end());
    return all;
}
