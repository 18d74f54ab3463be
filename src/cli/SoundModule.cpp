// SPDX-License-Identifier: GPL-3.0-or-later
// The sound decoder that extract --to-wav loads: FFmpeg's libraries are
// mapped only by a run that converts sounds, not by every pelkran-cli
// start (they are many, and take much address space).
#include "SoundDecoder.h"

extern "C" __attribute__((visibility("default"))) void
PelkranDecodeSound(const std::uint8_t* Data, std::size_t Size, TDecodedSound* Out) {
    try {
        *Out = DecodeSound(std::span<const std::uint8_t>(Data, Size));
    } catch (const std::bad_alloc&) {
        *Out = TDecodedSound();
        Out->Error = "Out of memory";
    }
}
