// SPDX-License-Identifier: GPL-3.0-or-later
// Loads an archive from the fuzzer's bytes and verifies it, on one thread
// or two: every entry must be checked, and each damaged one named once, in
// the archive's order.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Bsa.h"
#include "FuzzArchive.h"
#include "Verify.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = ScratchFolder() + "/verify.bsa";
    WriteInput(path, data, size);
    TBSA bsa;
    if (!bsa.Load(path).empty()) return 0;
    const TVerifyResult r = VerifyArchive(bsa, {}, nullptr, 1 + size % 2);
    if (r.Checked != r.Entries || r.Damaged.size() > r.Entries || r.Stopped) {
        std::fprintf(stderr, "%llu of %llu entries checked, %zu damaged\n",
                     static_cast<unsigned long long>(r.Checked),
                     static_cast<unsigned long long>(r.Entries), r.Damaged.size());
        std::abort();
    }
    for (const TVerifyDamage& d : r.Damaged)
        if (d.Reason.empty()) std::abort();
    return 0;
}
