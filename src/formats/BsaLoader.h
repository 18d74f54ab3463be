// SPDX-License-Identifier: GPL-3.0-or-later
// BSA archives of versions 103, 104 and 105 (first bytes "BSA\0"): a header,
// one record per folder, the folder blocks with their file records, and an
// optional block of file names.
#pragma once

#include "ArchiveLoader.h"

class TBsaLoader : public TArchiveLoader {
  public:
    bool Recognises(const std::uint8_t (&Magic)[4]) const override;
    std::string Load(TArchiveBuilder& Builder, const TBSALoadFileEvent& OnFileLoad) const override;
};
