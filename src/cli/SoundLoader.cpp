// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundLoader.h"

#include <dlfcn.h>
#include <filesystem>
#include <mutex>

namespace cli {
namespace {

using TEntry = void (*)(const std::uint8_t*, std::size_t, TDecodedSound*);

// Looks for the decoder module in two places, opens it with dlopen and wraps its entry point in a
// function that returns the decoded sound by value. The entry point or the reason for failure is
// kept in statics, so later calls repeat the first outcome without searching again.
constexpr const char* kModule = "pelkran-cli-sound.so";

} // namespace

TSoundDecodeFn LoadSoundDecoder(std::string& Error) {
    static std::once_flag once;
    static TEntry entry = nullptr;
    static std::string why;
    std::call_once(once, [] {
        std::error_code ec;
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        // When the link cannot be read, the search starts from the current directory.
        const std::filesystem::path bin = ec ? std::filesystem::path(".") : exe.parent_path();
        // Beside the program in the build tree; in its library folder once installed.
        for (const std::filesystem::path& candidate :
             {bin / kModule, bin / PELKRAN_MODULE_DIR / kModule}) {
            if (!std::filesystem::exists(candidate, ec)) continue;
            // The handle is never closed, which keeps entry valid until the process ends. RTLD_NOW
            // makes unresolved functions fail here, not during a decode.
            void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                why = "cannot load " + candidate.string() + ": " + ::dlerror();
                return;
            }
            entry = reinterpret_cast<TEntry>(::dlsym(handle, "PelkranDecodeSound"));
            if (!entry) why = candidate.string() + " holds no sound decoder";
            return;
        }
        why = std::string("the sound decoder ") + kModule + " is not installed beside pelkran-cli";
    });
    if (!entry) {
        Error = why;
        return nullptr;
    }
    return [](std::span<const std::uint8_t> bytes) {
        TDecodedSound sound;
        entry(bytes.data(), bytes.size(), &sound);
        return sound;
    };
}

} // namespace cli
