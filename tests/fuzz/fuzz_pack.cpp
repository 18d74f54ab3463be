// SPDX-License-Identifier: GPL-3.0-or-later
// Packs a folder the fuzzer's bytes describe and reads the archives back.
// Byte 0 picks the game (or none: the output's extension decides), byte 1
// compression, embedded names, a plugin, splitting, the format, the
// version and the threads, byte 2 the split size; then each file is a
// name's length, the name (its bytes mapped to characters a folder can
// hold, '/' between folders), a content length of two bytes and the
// content. The folder lives in a scratch folder made once and cleared
// every run. A refusal with a message is fine, and must leave nothing
// behind; written, every archive must load and hold every file below the
// folder's top with its content (a texture of a textures archive with
// its pixels, the header being the archive's), and nothing else; packed again on other
// threads, the bytes must be the same.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Ba2.h"
#include "Bsa.h"
#include "Dds.h"
#include "FuzzArchive.h"
#include "Packer.h"

namespace fs = std::filesystem;

namespace {

void Check(bool ok, const char* what, const std::string& detail = {}) {
    if (ok) return;
    std::fprintf(stderr, "broken: %s %s\n", what, detail.c_str());
    std::abort();
}

// What a name byte stands for: mostly what names are made of, some that
// Windows or the archives refuse, a letter outside ASCII.
std::string_view NameChar(std::uint8_t b) {
    static const char* const kChars[] = {"a", "b", "c", "d", "e", "x", "y", "z", "0", "1", "_", "-", ".",
                                         " ", "/", "/", "A", "B", "~", "!", "(", ")", "'", "#", ":", "\xC3\xA9",
                                         ".dds", ".nif", "textures/", "meshes/", "con", "~1"};
    return kChars[b % std::size(kChars)];
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The files below the folder's top (which packing leaves loose), by their
// path with '\' between folders, letter case ignored.
struct Entry {
    std::string content;
    bool texture = false; // from a textures archive: its header is the archive's making
};

// Whether a texture read back from a textures archive is the file that was
// packed: the same pixels after the header, and a header that says the
// same of them.
bool SameTexture(const std::string& packed, const std::string& back) {
    TDdsLayout a, b;
    std::string why;
    const auto bytes = [](const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); };
    if (!ParseDdsHeader(bytes(packed), std::min(packed.size(), kDdsMaxHeaderSize), packed.size(), a, why) ||
        !ParseDdsHeader(bytes(back), std::min(back.size(), kDdsMaxHeaderSize), back.size(), b, why))
        return false;
    return a.texture.width == b.texture.width && a.texture.height == b.texture.height &&
           a.texture.mips == b.texture.mips && a.texture.dxgiFormat == b.texture.dxgiFormat &&
           a.texture.cubeMap == b.texture.cubeMap && a.faces == b.faces &&
           packed.compare(a.headerSize, std::string::npos, back, b.headerSize) == 0;
}

std::map<std::string, std::string> Expected(const std::string& root) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file()) continue;
        std::string rel = fs::relative(it->path(), root).string();
        if (rel.find('/') == std::string::npos) continue;
        std::replace(rel.begin(), rel.end(), '/', '\\');
        files[Lower(rel)] = ReadAll(it->path().string());
    }
    return files;
}

bool Pack(const TPackRequest& request, unsigned jobs, TPackReport& report, std::string& error) {
    TPackSource source;
    TPackPlan plan;
    return ScanPackSource(request.source, source, error) && PlanPack(request, source, plan, error) &&
           WritePack(source, plan, jobs, nullptr, report, error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    static const std::string root = ScratchFolder();
    const std::string source = root + "/src", out = root + "/out", again = root + "/again";
    std::error_code ec;
    for (const std::string& folder : {source, out, again}) {
        fs::remove_all(folder, ec);
        fs::create_directories(folder);
    }

    // The folder.
    std::size_t at = 3;
    for (int files = 0; files < 12 && at < size; ++files) {
        const std::size_t wanted = data[at++] % 24;
        const std::size_t nameLength = std::min(wanted, size - at);
        std::string name;
        for (std::size_t i = 0; i < nameLength; ++i) name += NameChar(data[at + i]);
        at += nameLength;
        std::size_t length = 0;
        if (at + 2 <= size) length = (data[at] | std::size_t{data[at + 1]} << 8) % 4096;
        at = std::min(at + 2, size);
        length = std::min(length, size - at);
        const std::string content(reinterpret_cast<const char*>(data + at), length);
        at += length;
        // Only names that stay inside the folder: no empty, "." or ".." part.
        bool safe = !name.empty() && name.back() != '/';
        std::string path = source;
        std::size_t from = 0;
        while (safe && from <= name.size()) {
            const std::size_t cut = std::min(name.find('/', from), name.size());
            const std::string part = name.substr(from, cut - from);
            safe = !part.empty() && part != "." && part != ".." && part.size() < 200;
            path += "/" + part;
            from = cut + 1;
        }
        if (!safe) continue;
        fs::create_directories(fs::path(path).parent_path(), ec);
        if (ec || fs::is_directory(path, ec)) continue;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    }

    // The request.
    const std::vector<TPackGame> games = PackGames();
    const std::uint8_t pick = data[0] % (games.size() + 2), flags = data[1];
    TPackRequest request;
    request.source = source;
    bool ba2 = false;
    if (pick < games.size()) {
        request.game = std::string(games[pick].shortName);
        ba2 = games[pick].ba2;
    } else {
        ba2 = pick == games.size() + 1;
    }
    request.compress = flags & 1;
    request.embedNames = flags & 2;
    const bool plugin = (flags & 4) && !request.game.empty();
    if (plugin) {
        request.plugin = "Fuzz.esp";
        request.output = out;
    } else {
        request.output = out + (ba2 ? "/Fuzz.ba2" : "/Fuzz.bsa");
    }
    request.split = flags & 8;
    if (request.split && data[2] & 1) request.splitSize = std::uint64_t{1} << (8 + data[2] % 16);
    request.format = static_cast<TPackRequest::Format>((flags >> 4) % 3);
    static const std::uint32_t kBsaVersions[] = {0, 103, 104, 105}, kBa2Versions[] = {0, 1, 2, 3, 7, 8, 1, 0};
    request.version = ba2 ? kBa2Versions[(data[2] >> 4) % 8] : kBsaVersions[(flags >> 6) % 4];
    const unsigned jobs = 1 + (data[2] >> 7);

    TPackReport report;
    std::string error;
    if (!Pack(request, jobs, report, error)) {
        Check(!error.empty(), "a refusal without a message");
        Check(fs::is_empty(out, ec), "a refusal left files behind", error);
        return 0;
    }
    Check(!report.written.empty(), "nothing written");

    // Read back, every file once.
    const std::map<std::string, std::string> want = Expected(source);
    std::map<std::string, Entry> got;
    for (const std::string& path : report.written) {
        TBSA bsa;
        const std::string loaded = bsa.Load(path);
        Check(loaded.empty(), "a written archive does not load:", path + ": " + loaded);
        for (TBSAFolder* folder : bsa.getFolders())
            for (TBSAFile& f : folder->Files) {
                TBSAExtractResult r;
                try {
                    f.Extract(r);
                } catch (const std::exception& e) {
                    Check(false, "an entry does not extract:", f.ArchivePath() + ": " + e.what());
                }
                Check(r.Success, "an entry does not extract:", f.ArchivePath() + ": " + r.ErrorMsg);
                const std::string key = Lower(f.ArchivePath());
                Check(!got.count(key), "an entry packed twice:", key);
                got[key] = {std::string(r.Data.begin(), r.Data.end()),
                            bsa.ba2() && bsa.ba2()->type != Ba2Type::General};
            }
    }
    for (const auto& [path, content] : want) {
        const auto it = got.find(path);
        Check(it != got.end(), "a file missing:", path);
        const std::string& back = it->second.content;
        if (it->second.texture) {
            Check(SameTexture(content, back), "a texture's pixels or header differ:", path);
        } else if (back != content) {
            std::size_t i = 0;
            while (i < content.size() && i < back.size() && content[i] == back[i]) ++i;
            Check(false, "a file's content differs:",
                  path + " (" + std::to_string(content.size()) + " bytes, read back " +
                      std::to_string(back.size()) + ", first differing at " + std::to_string(i) + ")");
        }
    }
    Check(got.size() == want.size(), "entries that are no file of the folder");

    // Packed again on other threads: the same bytes.
    if (data[2] & 2) {
        TPackRequest other = request;
        other.output = plugin ? again : again + request.output.substr(out.size());
        TPackReport second;
        Check(Pack(other, jobs == 1 ? 3 : 1, second, error), "packed once, refused again:", error);
        Check(second.written.size() == report.written.size(), "another number of archives");
        for (std::size_t i = 0; i < report.written.size(); ++i)
            Check(ReadAll(report.written[i]) == ReadAll(second.written[i]), "other bytes on other threads:",
                  report.written[i]);
    }
    return 0;
}
