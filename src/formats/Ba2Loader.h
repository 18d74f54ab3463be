// SPDX-License-Identifier: GPL-3.0-or-later
// BA2 archives (first bytes "BTDX"): general, texture and console texture
// archives of versions 1, 2, 3, 7 and 8, loaded into the common model with
// their BA2 side (Ba2.h) beside it.
#pragma once

#include "ArchiveLoader.h"

class TBa2Loader : public TArchiveLoader {
  public:
    bool Recognises(const std::uint8_t (&Magic)[4]) const override;
    std::string Load(TArchiveBuilder& Builder, const TBSALoadFileEvent& OnFileLoad) const override;
};
