// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the fuzzer's bytes as each text a Data folder brings along: an ini
// file, Plugins.txt (both ways), a .ccc file, a plugin's header, and as the
// hash cache's database, which is looked in, written to and pruned (a
// damaged one is set aside and a new one made).
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "ContentHash.h"
#include "FuzzArchive.h"
#include "IniFiles.h"
#include "PluginList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TIniFile ini;
    ini.Parse(text);
    (void)ini.Get("Archive", "sResourceArchiveList");
    (void)SplitList(text);
    (void)ParsePluginsTxt(text, true);
    (void)ParsePluginsTxt(text, false);
    (void)ParseCccFile(text);
    std::uint32_t flags = 0;
    (void)ParsePluginFlags(data, size, flags);

    static const std::string path = ScratchFolder() + "/hashes.sqlite";
    for (const char* leftover : {"-wal", "-shm", ".damaged"})
        std::remove((path + leftover).c_str());
    WriteInput(path, data, size);
    THashCache cache(path);
    TContentHash h;
    (void)cache.Find({path, 1, 2, "y"}, h);
    cache.Put({path, 1, 2, "z"}, h);
    std::string error;
    (void)cache.Save(error);
    (void)cache.TakeNotes();
    return 0;
}
