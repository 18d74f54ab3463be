// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveLoader.h"

#include "Ba2Loader.h"
#include "BsaLoader.h"
#include "Magic100Loader.h"
#include "Text.h"

// Provides the list of format loaders and the wording for a damaged file; loaders and list are
// function-local statics, so the returned span stays valid after the call.
std::span<const TArchiveLoader* const> ArchiveLoaders() {
    static const TBsaLoader bsa;
    static const TBa2Loader ba2;
    static const TMagic100Loader magic100;
    static const TArchiveLoader* const all[] = {&bsa, &ba2, &magic100};
    return all;
}

std::string DamagedArchiveMessage(const std::string& FileName, std::string_view Kind) {
    return "File " + Quoted(FileName) + " is damaged or is not a " + std::string(Kind) + " archive";
}
