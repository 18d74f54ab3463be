// SPDX-License-Identifier: GPL-3.0-or-later
/* Baseline: a minimal single-threaded extractor for the benchmark archive
   (version 104, compressed entries, embedded names). For each file: read its
   block, inflate it with zlib into a buffer of the declared size, write the
   file. Folders are created with mkdir -p semantics. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <zlib.h>

// The directory is loaded whole and then walked by three cursors in step: the folder records at
// its front, the blocks holding each folder's name and file records, and the list of file names at
// its end. File names are matched to records by order alone, so each file must consume exactly one
// name and 16 bytes of block.
static uint32_t u32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// Unlike a parents-only version, this also creates the last part, as it is given a folder.
static void mkdirs(char* path) {
    for (char* p = path + 1; *p; ++p)
        if (*p == '/') { *p = 0; mkdir(path, 0777); *p = '/'; }
    mkdir(path, 0777);
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    FILE* f = fopen(argv[1], "rb");
    if (!f) return 2;
    unsigned char h[36];
    if (fread(h, 1, 36, f) != 36) return 2;
    uint32_t recOff = u32(h + 8), folders = u32(h + 16), files = u32(h + 20);
    uint32_t folderNames = u32(h + 24), fileNames = u32(h + 28);
    // With 2 folders, 10 bytes of folder names, 3 files and 12 bytes of file names this is 32 + 10
    // + 2 + 48 + 12 = 104; the lone folder count adds one length byte per folder name.
    size_t dirSize = 16u * folders + folderNames + folders + 16u * files + fileNames;
    unsigned char* dir = malloc(dirSize);
    fseek(f, recOff, SEEK_SET);
    if (fread(dir, 1, dirSize, f) != dirSize) return 2;
    const unsigned char* names = dir + 16u * folders + folderNames + folders + 16u * files;
    const unsigned char* block = dir + 16u * folders;
    unsigned char* in = NULL;
    unsigned char* out = NULL;
    size_t inCap = 0, outCap = 0;
    char path[4096];
    for (uint32_t i = 0; i < folders; ++i) {
        uint32_t count = u32(dir + 16 * i + 8);
        const char* folderName = (const char*)block + 1;
        block = (const unsigned char*)folderName + strlen(folderName) + 1;
        // n marks the end of the folder part, so each file name overwrites the one before.
        int n = snprintf(path, sizeof path, "%s/%s", argv[2], folderName);
        for (char* p = path; *p; ++p) if (*p == '\\') *p = '/';
        mkdirs(path);
        for (uint32_t k = 0; k < count; ++k, block += 16) {
            // The top two bits are not part of the size: 0x40000100 gives 0x100.
            uint32_t size = u32(block + 8) & 0x3FFFFFFF, offset = u32(block + 12);
            snprintf(path + n, sizeof path - (size_t)n, "/%s", (const char*)names);
            names += strlen((const char*)names) + 1;
            if (size > inCap) { inCap = size; in = realloc(in, inCap); }
            fseek(f, offset, SEEK_SET);
            if (fread(in, 1, size, f) != size) return 1;
            // An embedded name of 20 bytes puts the unpacked size at byte 21 and the zlib stream
            // at byte 25.
            size_t skip = 1u + in[0];
            uLongf real = u32(in + skip);
            if (real > outCap) { outCap = real; out = realloc(out, outCap); }
            if (uncompress(out, &real, in + skip + 4, size - skip - 4) != Z_OK) return 1;
            FILE* o = fopen(path, "wb");
            if (!o) return 1;
            fwrite(out, 1, real, o);
            fclose(o);
        }
    }
    return 0;
}
