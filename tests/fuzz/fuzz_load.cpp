// Loads an archive from the fuzzer's bytes, lists it and extracts every
// entry in memory.
#include <cstdint>
#include <exception>

#include "FuzzArchive.h"
#include "bsa.h"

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
            } catch (const std::exception&) {
                // damaged entry data: reported to the caller by design
            }
        }
    }
    return 0;
}
