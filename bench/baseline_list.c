// SPDX-License-Identifier: GPL-3.0-or-later
/* Baseline: a minimal single-pass parser of a BSA directory. One read of the
   directory, names decoded from Windows-1252 to UTF-8, one line per file. No
   checks beyond what keeps it from crashing on the benchmark archive. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Bytes 0x80 to 0x9F index this table, while others already equal their code point. main loads the
// directory and pairs each file record with the next name in the list, relying on both having the
// same order. Each line is built in one buffer through put, which returns the new end.
static const uint16_t high[32] = {
    0x20AC, 0x81, 0x201A, 0x192, 0x201E, 0x2026, 0x2020, 0x2021, 0x2C6, 0x2030, 0x160,
    0x2039, 0x152, 0x8D, 0x17D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x2DC, 0x2122, 0x161, 0x203A, 0x153, 0x9D, 0x17E, 0x178};

// Writes one to three bytes per input byte and no terminator: 0xE9 becomes C3 A9, and 0x80 goes
// through the table to 0x20AC and becomes E2 82 AC.
static char* put(char* o, const unsigned char* s) {
    for (; *s; ++s) {
        unsigned cp = *s < 0x80 ? *s : *s < 0xA0 ? high[*s - 0x80] : *s;
        if (cp < 0x80) *o++ = (char)cp;
        else if (cp < 0x800) { *o++ = (char)(0xC0 | cp >> 6); *o++ = (char)(0x80 | (cp & 63)); }
        else { *o++ = (char)(0xE0 | cp >> 12); *o++ = (char)(0x80 | (cp >> 6 & 63)); *o++ = (char)(0x80 | (cp & 63)); }
    }
    return o;
}

static uint32_t u32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    FILE* f = fopen(argv[1], "rb");
    if (!f) return 2;
    unsigned char h[36];
    if (fread(h, 1, 36, f) != 36) return 2;
    uint32_t recOff = u32(h + 8), folders = u32(h + 16), files = u32(h + 20);
    uint32_t folderNames = u32(h + 24), fileNames = u32(h + 28);
    size_t dirSize = 16u * folders + folderNames + folders + 16u * files + fileNames;
    unsigned char* dir = malloc(dirSize);
    fseek(f, recOff, SEEK_SET);
    if (fread(dir, 1, dirSize, f) != dirSize) return 2;
    const unsigned char* names = dir + 16u * folders + folderNames + folders + 16u * files;
    const unsigned char* block = dir + 16u * folders;
    char line[4096];
    for (uint32_t i = 0; i < folders; ++i) {
        uint32_t count = u32(dir + 16 * i + 8);
        // The length byte is skipped, since the name also ends in a zero; the file records start
        // right after that.
        const unsigned char* folderName = block + 1;
        block = folderName + strlen((const char*)folderName) + 1;
        for (uint32_t k = 0; k < count; ++k, block += 16) {
            // The folder name is encoded again for each file because the line starts over.
            char* o = put(line, folderName);
            *o++ = '\\';
            o = put(o, names);
            names += strlen((const char*)names) + 1;
            // This is the size stored in the record without its top two bits; no file data is
            // read. sprintf's count leaves out the terminator, so the line ends at the newline.
            o += sprintf(o, "\t%u\n", u32(block + 8) & 0x3FFFFFFF);
            fwrite(line, 1, (size_t)(o - line), stdout);
        }
    }
    free(dir);
    return 0;
}
