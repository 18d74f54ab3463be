// SPDX-License-Identifier: GPL-3.0-or-later
// Loads an archive from the fuzzer's bytes, lists it and extracts every
// entry in memory. A BA2 entry that extracts must be exactly as large as
// the list says.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "FuzzArchive.h"
#include "Bsa.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = ScratchFolder() + "/load.bsa";
    WriteInput(path, data, size);
    TBSA bsa;
    if (!bsa.Load(path, [](std::string_view, int, int) {}).empty()) return 0;
    TBSAExtractResult r;
    for (TBSAFolder* folder : bsa.getFolders()) {
        for (TBSAFile& file : folder->Files) {
            (void)file.GetRealSize();
            (void)file.ArchivePath();
            try {
                file.Extract(r);
                if (bsa.ba2() && r.Success && std::int64_t(r.Data.size()) != file.RealSize) {
                    std::fprintf(stderr, "content of %zu bytes, listed as %lld\n", r.Data.size(),
                                 static_cast<long long>(file.RealSize));
                    std::abort();
                }
            } catch (const std::exception&) {
                // damaged entry data: reported to the caller by design
            }
        }
    }
    return 0;
}
