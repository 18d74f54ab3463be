// Writes the seed corpus for the fuzz targets: every layout the reader
// knows, small enough for the fuzzer to mutate quickly.
#include <cstdio>
#include <string>

#include "BsaWriter.h"

using testbsa::File;
using testbsa::Folder;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<Folder> folders = {
        {"a\\b", {File("x.txt", "hello hello hello"), File("y.dds", std::string(200, 'y'), false)}},
        {"c", {File("z", "zz")}},
        {"empty", {}},
    };
    struct Seed {
        const char* name;
        std::uint32_t version, flags;
    };
    const Seed seeds[] = {{"v103_stored", 103, 0x3},    {"v103_compressed", 103, 0x107},
                          {"v104_stored", 104, 0x3},    {"v104_compressed", 104, 0x7},
                          {"v104_embedded", 104, 0x107}, {"v104_embedded_stored", 104, 0x103},
                          {"v105_compressed", 105, 0x7}, {"v105_embedded", 105, 0x107}};
    for (const Seed& s : seeds)
        testbsa::WriteArchive(dir + "/" + s.name + ".bsa", folders, {.version = s.version, .archiveFlags = s.flags});
    testbsa::WriteFile(dir + "/magic100.bsa",
                       testbsa::BuildMagic100({{"a\\b\\x.txt", "hello"}, {"top", "t"}, {"c\\z", "zz"}}));
    testbsa::WriteArchive(dir + "/unsafe.bsa", {{"..\\up", {File("f", "x")}}, {"ok", {File("..\\g", "y")}}});
    return 0;
}
