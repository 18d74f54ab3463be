// SPDX-License-Identifier: GPL-3.0-or-later
/* Baseline: a minimal single-pass lister of a BA2 archive of general files
   (version 1, one chunk per file). One read of the records, one of the name
   table, names decoded from Windows-1252 to UTF-8, one line per file with
   the unpacked size. No checks beyond what keeps it from crashing on the
   benchmark archive. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const uint16_t high[32] = {
    0x20AC, 0x81, 0x201A, 0x192, 0x201E, 0x2026, 0x2020, 0x2021, 0x2C6, 0x2030, 0x160,
    0x2039, 0x152, 0x8D, 0x17D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x2DC, 0x2122, 0x161, 0x203A, 0x153, 0x9D, 0x17E, 0x178};

static char* put(char* o, const unsigned char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        unsigned c = s[i], cp = c < 0x80 ? c : c < 0xA0 ? high[c - 0x80] : c;
        if (cp < 0x80) *o++ = (char)cp;
        else if (cp < 0x800) { *o++ = (char)(0xC0 | cp >> 6); *o++ = (char)(0x80 | (cp & 63)); }
        else { *o++ = (char)(0xE0 | cp >> 12); *o++ = (char)(0x80 | (cp >> 6 & 63)); *o++ = (char)(0x80 | (cp & 63)); }
    }
    return o;
}

static uint32_t u32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
static uint64_t u64(const unsigned char* p) { return u32(p) | (uint64_t)u32(p + 4) << 32; }

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    FILE* f = fopen(argv[1], "rb");
    if (!f) return 2;
    unsigned char h[24];
    if (fread(h, 1, 24, f) != 24) return 2;
    uint32_t count = u32(h + 12);
    uint64_t namesAt = u64(h + 16);
    size_t recSize = 36u * count;
    unsigned char* rec = malloc(recSize);
    if (fread(rec, 1, recSize, f) != recSize) return 2;
    fseek(f, 0, SEEK_END);
    size_t namesSize = (size_t)(ftell(f) - (long)namesAt);
    unsigned char* names = malloc(namesSize);
    fseek(f, (long)namesAt, SEEK_SET);
    if (fread(names, 1, namesSize, f) != namesSize) return 2;
    char line[1024];
    const unsigned char* n = names;
    for (uint32_t i = 0; i < count; ++i) {
        size_t len = n[0] | n[1] << 8;
        char* o = put(line, n + 2, len);
        n += 2 + len;
        o += sprintf(o, "\t%u\n", u32(rec + 36u * i + 28));
        fwrite(line, 1, (size_t)(o - line), stdout);
    }
    free(rec);
    free(names);
    return 0;
}
