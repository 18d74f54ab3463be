// SPDX-License-Identifier: GPL-3.0-or-later
// Extracts every folder of the fuzzer's archive into a fresh destination
// that sits beside a sentinel file, and aborts if anything outside the
// destination appears or changes, or if an entry's file (BSA or BA2) is not
// as large as the list says.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "FuzzArchive.h"
#include "Bsa.h"

namespace fs = std::filesystem;

namespace {

const char kSentinel[] = "sentinel: must never change";

std::set<std::string> Listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

[[noreturn]] void Escaped(const char* what) {
    std::fprintf(stderr, "write outside the destination: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // outer/ holds the sentinel and dest/; outer's parent holds the archive.
    static const fs::path root = ScratchFolder();
    static const fs::path outer = root / "outer";
    static const fs::path dest = outer / "dest";
    static const std::string archive = (root / "extract.bsa").string();
    static const bool ready = [] {
        fs::create_directories(dest);
        std::ofstream(outer / "sentinel", std::ios::binary) << kSentinel;
        return true;
    }();
    (void)ready;
    static const std::set<std::string> rootNames = {"outer", "extract.bsa", "load.bsa"};

    WriteInput(archive, data, size);
    {
        TBSA bsa;
        if (bsa.Load(archive).empty()) {
            for (TBSAFolder* folder : bsa.getFolders()) {
                try {
                    // Odd sizes take the threaded path, even ones the plain one.
                    // Every entry written in full is as large as the list says.
                    auto check = [&](const std::string&, int i, TBSAExtractResult& r) {
                        std::error_code ec;
                        if (r.Success &&
                            std::int64_t(fs::file_size(r.FileName, ec)) != folder->Files[i].GetRealSize()) {
                            std::fprintf(stderr, "%s: size differs from the list\n", r.FileName.c_str());
                            std::abort();
                        }
                    };
                    folder->Extract(dest.string(), true, check, true, 1 + size % 2);
                } catch (const std::exception&) {
                }
            }
        }
    }

    for (const std::string& name : Listing(root))
        if (!rootNames.count(name)) Escaped(name.c_str());
    if (Listing(outer) != std::set<std::string>{"dest", "sentinel"}) Escaped("beside the destination");
    if (ReadAll(outer / "sentinel") != kSentinel) Escaped("sentinel changed");
    std::error_code ec;
    fs::remove_all(dest, ec);
    fs::create_directories(dest);
    return 0;
}
