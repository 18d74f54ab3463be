// SPDX-License-Identifier: GPL-3.0-or-later
/* Baseline: a minimal single-threaded extractor for the benchmark BA2
   archives (version 1, zlib chunks, general or DX10 textures). Records are
   read one by one, then the name table; for each file its folders are
   created, a texture gets a DDS header with the DX10 extension, and each
   chunk is read, inflated with zlib into a buffer of its unpacked size and
   written. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <zlib.h>

// Extraction takes two passes. main first loads all records with their chunk lists, then walks the
// name table with a single cursor, so the i-th name must belong to the i-th record. Chunk data is
// reached by seeking, since neither pass leaves the file position where a chunk starts. The exit
// code is 2 for bad arguments or a failure before the first file is written, and 1 for a failure
// after that; files already written stay.
static uint32_t u32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
static uint64_t u64(const unsigned char* p) { return u32(p) | (uint64_t)u32(p + 4) << 32; }
static void p32(unsigned char* p, uint32_t v) { p[0] = v; p[1] = v >> 8; p[2] = v >> 16; p[3] = v >> 24; }

// Each slash is briefly replaced by a terminator, so "out/a/b.dds" creates "out" and then "out/a",
// but not the last part. Starting at the second character keeps a leading slash from giving an
// empty path. The result of mkdir is ignored because most folders exist already.
static void mkparents(char* path) {
    for (char* p = path + 1; *p; ++p)
        if (*p == '/') { *p = 0; mkdir(path, 0777); *p = '/'; }
}

struct chunk { uint64_t offset; uint32_t packed, unpacked; };
struct entry { uint16_t height, width; uint8_t mips, format, flags, count; struct chunk* chunks; };

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    FILE* f = fopen(argv[1], "rb");
    if (!f) return 2;
    unsigned char h[24], r[48];
    if (fread(h, 1, 24, f) != 24) return 2;
    int textures = memcmp(h + 8, "DX10", 4) == 0;
    uint32_t count = u32(h + 12);
    uint64_t namesAt = u64(h + 16);
    // A general file with one chunk takes 16 + 20 = 36 bytes, a texture with three chunks 24 + 3 *
    // 24 = 96.
    size_t fixed = textures ? 24 : 16, chunkSize = textures ? 24 : 20;
    struct entry* e = calloc(count, sizeof *e);
    for (uint32_t i = 0; i < count; ++i) {
        if (fread(r, 1, fixed, f) != fixed) return 2;
        // The chunk count sits at byte 13 in both record layouts.
        e[i].count = r[13];
        if (textures) {
            e[i].height = r[16] | r[17] << 8;
            e[i].width = r[18] | r[19] << 8;
            e[i].mips = r[20];
            e[i].format = r[21];
            e[i].flags = r[22];
        }
        e[i].chunks = malloc(e[i].count * sizeof(struct chunk));
        for (int k = 0; k < e[i].count; ++k) {
            if (fread(r, 1, chunkSize, f) != chunkSize) return 2;
            e[i].chunks[k].offset = u64(r);
            e[i].chunks[k].packed = u32(r + 8);
            e[i].chunks[k].unpacked = u32(r + 12);
        }
    }
    fseek(f, 0, SEEK_END);
    // The name table is taken to run to the end of the archive.
    size_t namesSize = (size_t)(ftell(f) - (long)namesAt);
    unsigned char* names = malloc(namesSize);
    fseek(f, (long)namesAt, SEEK_SET);
    if (fread(names, 1, namesSize, f) != namesSize) return 2;
    const unsigned char* n = names;
    unsigned char* in = NULL;
    unsigned char* out = NULL;
    size_t inCap = 0, outCap = 0;
    char path[4096];
    for (uint32_t i = 0; i < count; ++i) {
        // Names carry a 16-bit length and no terminator: the bytes 05 00 mean five characters
        // follow, and the cursor moves on by 7.
        size_t len = n[0] | n[1] << 8;
        int at = snprintf(path, sizeof path, "%s/", argv[2]);
        memcpy(path + at, n + 2, len);
        path[at + len] = 0;
        n += 2 + len;
        // This must come before mkparents, which splits at forward slashes only.
        for (char* p = path; *p; ++p) if (*p == '\\') *p = '/';
        mkparents(path);
        FILE* o = fopen(path, "wb");
        if (!o) return 1;
        if (textures) {
            // 4 bytes of magic, 124 of header and 20 of extension; fields not set below stay zero.
            unsigned char dds[148] = "DDS ";
            p32(dds + 4, 124);
            p32(dds + 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000);
            p32(dds + 12, e[i].height);
            p32(dds + 16, e[i].width);
            p32(dds + 28, e[i].mips);
            p32(dds + 76, 32);
            p32(dds + 80, 0x4);
            memcpy(dds + 84, "DX10", 4);
            p32(dds + 108, 0x1000);
            p32(dds + 128, e[i].format);
            p32(dds + 132, 3);
            p32(dds + 136, e[i].flags & 1 ? 4 : 0);
            p32(dds + 140, 1);
            fwrite(dds, 1, sizeof dds, o);
        }
        // Chunks are joined in record order; with none, a general file comes out empty.
        for (int k = 0; k < e[i].count; ++k) {
            struct chunk* c = &e[i].chunks[k];
            if (c->packed > inCap) { inCap = c->packed; in = realloc(in, inCap); }
            if (c->unpacked > outCap) { outCap = c->unpacked; out = realloc(out, outCap); }
            fseek(f, (long)c->offset, SEEK_SET);
            if (fread(in, 1, c->packed, f) != c->packed) return 1;
            // On input this is the buffer's capacity, on return the length really inflated, which
            // is what gets written.
            uLongf real = c->unpacked;
            if (uncompress(out, &real, in, c->packed) != Z_OK) return 1;
            fwrite(out, 1, real, o);
        }
        fclose(o);
    }
    return 0;
}
