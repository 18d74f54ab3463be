// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderWalk.h"

#include <sys/vfs.h>

// Looks up the kernel's type number for an open folder in a fixed table of names, and scans text
// byte by byte for control characters.
const char* PseudoFileSystem(int Fd) {
    struct statfs fs {};
    if (::fstatfs(Fd, &fs) != 0) return nullptr;
    // The magic numbers of <linux/magic.h>, spelled out so that nothing
    // depends on that header's age.
    switch (static_cast<std::uint64_t>(fs.f_type) & 0xFFFFFFFFu) {
    case 0x9FA0: return "proc";
    case 0x62656572: return "sysfs";
    case 0x1CD1: return "devpts";
    case 0x64626720: return "debugfs";
    case 0x74726163: return "tracefs";
    case 0x73636673: return "securityfs";
    case 0x27E0EB: return "cgroup";
    case 0x63677270: return "cgroup2";
    case 0xCAFE4A11: return "bpf";
    case 0x6165676C: return "pstore";
    // Where f_type is a signed 32-bit field, this value sign-extends; the mask above drops the
    // upper bits so it matches.
    case 0xF97CFF8C: return "selinuxfs";
    case 0x42494E4D: return "binfmt_misc";
    case 0x67596969: return "rpc_pipefs";
    case 0x6E736673: return "nsfs";
    case 0xDE5E81E4: return "efivarfs";
    case 0x65735546: return "fusectl";
    case 0x19800202: return "mqueue";
    case 0x2BAD1DEA: return "inotifyfs";
    default: return nullptr;
    }
}

bool HasControlCharacter(std::string_view Text) {
    // Without the cast, a signed char holding 0xC3 would be -61, below 0x20, and count as control.
    for (const char c : Text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}
