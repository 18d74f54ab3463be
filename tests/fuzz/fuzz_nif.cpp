// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the fuzzer's bytes as a NIF mesh, a material file any shader names
// being the input's last bytes, and checks that what comes out holds
// together: every index names a vertex, every attribute has one entry per
// vertex, every shape names a block of the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Nif.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    const std::size_t tail = size < 256 ? size : 256;
    NifModel m;
    ReadNif(file, m, [&](std::string_view, std::vector<std::uint8_t>& out) {
        out.assign(data + size - tail, data + size);
        return true;
    });
    for (const NifShape& s : m.shapes) {
        const std::size_t n = s.VertexCount();
        if (s.positions.size() % 3 || s.indices.size() % 3) std::abort();
        if (!s.normals.empty() && s.normals.size() != n * 3) std::abort();
        if (!s.uvs.empty() && s.uvs.size() != n * 2) std::abort();
        if (!s.colors.empty() && s.colors.size() != n * 4) std::abort();
        for (std::uint32_t i : s.indices)
            if (i >= n) {
                std::fprintf(stderr, "index %u of %zu vertices\n", i, n);
                std::abort();
            }
        if (s.block >= m.blocks.size()) std::abort();
        (void)s.FirstTexture();
    }
    for (std::uint32_t r : m.roots)
        if (r >= m.blocks.size()) std::abort();
    return 0;
}
