// SPDX-License-Identifier: GPL-3.0-or-later
// Loading the sound decoder module (SoundModule.cpp) beside pelkran-cli or
// in its library folder, once, on first use.
#pragma once

#include <string>

#include "EntryConvert.h"

namespace cli {

// The decoder, or null with why in Error.
TSoundDecodeFn LoadSoundDecoder(std::string& Error);

} // namespace cli
