// Reads the fuzzer's bytes as each text a Data folder brings along: an ini
// file, Plugins.txt (both ways), a .ccc file, a plugin's header, and the
// hash cache file.
#include <cstdint>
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

    static const std::string path = ScratchFolder() + "/hashes";
    WriteInput(path, data, size);
    THashCache cache(path);
    cache.Load();
    TContentHash h;
    (void)cache.Find({"x", 1, 2, "y"}, h);
    return 0;
}
