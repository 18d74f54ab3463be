// SPDX-License-Identifier: GPL-3.0-or-later
// The older archive layout whose first bytes are 00 01 00 00: a 12-byte
// header, one (size, offset) record per file, one name offset per file, the
// names as full paths, then 8 bytes of hash per file.
#pragma once

#include "ArchiveLoader.h"

class TMagic100Loader : public TArchiveLoader {
  public:
    bool Recognises(const std::uint8_t (&Magic)[4]) const override;
    std::string Load(TArchiveBuilder& Builder, const TBSALoadFileEvent& OnFileLoad) const override;
};
