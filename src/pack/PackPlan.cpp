// SPDX-License-Identifier: GPL-3.0-or-later
// Deciding what to write: the archive format each game loads, the names it
// loads a plugin's archives by, and numbered archives when one would be too
// large for the game or the format.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

#include "Packer.h"
#include "Text.h"

namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// Which archives a game loads for a plugin Foo.esp (names compared without
// regard to case), as the Data folder index reads them.
enum class Naming : std::uint8_t {
    StemAndTextures, // Foo.bsa and Foo - Textures.bsa, nothing else
    StemOnly,        // Foo.bsa, nothing else
    StemDashAny,     // Foo - <anything>.ba2
    StemPrefix,      // any archive whose name starts with Foo
};

struct PackGame {
    std::string_view shortName, name;
    bool ba2;
    std::uint32_t bsaVersion, generalVersion, texturesVersion;
    Naming naming;
    std::uint64_t warnAbove; // the game fails to load larger archives; 0: none known
};

constexpr PackGame kGames[] = {
    {"sse", "Skyrim Special Edition", false, 105, 0, 0, Naming::StemAndTextures, 2 * kGiB},
    {"skyrim", "Skyrim", false, 104, 0, 0, Naming::StemOnly, 0},
    {"fo4", "Fallout 4", true, 0, 1, 1, Naming::StemDashAny, 0},
    {"starfield", "Starfield", true, 0, 2, 3, Naming::StemDashAny, 0},
    {"oblivion", "Oblivion", false, 103, 0, 0, Naming::StemPrefix, 0},
    {"fo3", "Fallout 3", false, 104, 0, 0, Naming::StemPrefix, 0},
    {"fonv", "Fallout: New Vegas", false, 104, 0, 0, Naming::StemPrefix, 0},
};

// BSA offsets are 32 bits: nothing of an archive may lie beyond 4 GiB.
constexpr std::uint64_t kBsaLimit = 4 * kGiB;

const PackGame* FindGame(std::string_view shortName) {
    for (const PackGame& g : kGames)
        if (SameTextAscii(g.shortName, shortName)) return &g;
    return nullptr;
}

bool EndsWithNoCase(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && SameTextAscii(s.substr(s.size() - tail.size()), tail);
}

bool IsTexture(const TPackFile& f) { return EndsWithNoCase(f.archivePath, ".dds"); }

std::string Leaf(const std::string& path) {
    const std::size_t cut = path.rfind('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string Parent(const std::string& path) {
    const std::size_t cut = path.rfind('/');
    if (cut == std::string::npos) return ".";
    return cut == 0 ? "/" : path.substr(0, cut);
}

// Name, in the folder of the file Path.
std::string Beside(const std::string& path, const std::string& name) {
    const std::size_t cut = path.rfind('/');
    return cut == std::string::npos ? name : path.substr(0, cut + 1) + name;
}

std::string Size(std::uint64_t bytes) {
    if (bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
    if (bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// The most an archive of these files can take on disk: every file stored,
// with its directory entry, name and embedded name.
std::uint64_t UpperBound(const TPackFile& f) {
    return f.size + 3 * (f.archivePath.size() + 2) + 64;
}

bool AllDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether the game loads the archive Name for a plugin of the stem Stem
// (both lower case), as the Data folder index reads the rules.
bool LoadsFor(Naming naming, std::string_view stem, std::string_view name, std::string_view ext) {
    if (!name.ends_with(ext)) return false;
    const std::string s(stem), e(ext);
    switch (naming) {
    case Naming::StemAndTextures: return name == s + e || name == s + " - textures" + e;
    case Naming::StemOnly: return name == s + e;
    case Naming::StemDashAny: return name.starts_with(s + " - ");
    case Naming::StemPrefix: return name.starts_with(s);
    }
    return false;
}

// Whether Name (lower case) is one packing gives the archives of a plugin
// of the stem Stem, numbered ones included: what an earlier pack for it
// may have left.
bool PackedName(Naming naming, std::string_view stem, std::string_view name, std::string_view ext) {
    if (!name.ends_with(ext)) return false;
    const std::string_view base = name.substr(0, name.size() - ext.size());
    auto numbered = [&](const std::string& start) {
        return base.starts_with(start) && AllDigits(base.substr(start.size()));
    };
    const std::string s(stem);
    switch (naming) {
    case Naming::StemAndTextures: return base == s || base == s + " - textures";
    case Naming::StemOnly: return base == s;
    case Naming::StemDashAny: return numbered(s + " - main") || numbered(s + " - textures");
    case Naming::StemPrefix: return numbered(s);
    }
    return false;
}

// A set of files, with the file name of its first archive and its format.
struct PackSet {
    std::string name;
    TArchiveFormat format;
    std::vector<std::uint32_t> files;
};

// One request being planned, in its steps; each false with Error set.
struct Planning {
    Planning(const TPackRequest& Request, const TPackSource& Source, std::string& Error)
        : request(Request), source(Source), error(Error) {}

    const TPackRequest& request;
    const TPackSource& source;
    std::string& error;
    const PackGame* game = nullptr;
    bool forPlugin = false;
    bool ba2 = false;
    std::string outFolder; // where the archives go
    std::string stem;      // the plugin's name without its extension

    bool Fail(std::string message) {
        error = std::move(message);
        return false;
    }
    bool ChooseKind();
    bool FormatFor(TArchiveType type, TArchiveFormat& out);
    bool CheckOutputFolder();
    bool MakeSets(std::vector<PackSet>& sets);
    bool CheckPlugin();
    bool AddArchives(PackSet& set, TPackPlan& plan);
    void FindStale(TPackPlan& plan);
};

// The plugin's name sets its archives' names, which Windows must be able
// to hold: a file name (no folder) ending in .esp, .esm or .esl.
bool Planning::CheckPlugin() {
    const std::string& plugin = request.plugin;
    const std::string said = "Plugin " + Quoted(plugin) + " is not a plugin's file name: ";
    stem.clear();
    for (std::string_view ext : {".esp", ".esm", ".esl"})
        if (EndsWithNoCase(plugin, ext)) stem = plugin.substr(0, plugin.size() - 4);
    if (stem.empty()) return Fail(said + "it is named Foo.esp, Foo.esm or Foo.esl");
    if (plugin.find('/') != std::string::npos || plugin.find('\\') != std::string::npos)
        return Fail(said + "it is a name alone, without a folder (the folder is OUT)");
    for (char c : plugin)
        if (static_cast<std::uint8_t>(c) < 0x20 || c == 0x7F ||
            std::string_view(":*?\"<>|").find(c) != std::string_view::npos)
            return Fail(said + "it holds a character Windows forbids in names (control "
                               "characters and : * ? \" < > |)");
    if (const std::string why = WindowsNameProblem(plugin); !why.empty())
        return Fail(said + "on Windows, where the games run, it " + why);
    return true;
}

// The game, and the kind of archive: the game's, or the output's extension.
bool Planning::ChooseKind() {
    if (!request.game.empty() && !(game = FindGame(request.game)))
        return Fail("Unknown game " + Quoted(request.game) +
                    " (known: sse, skyrim, fo4, starfield, oblivion, fo3, fonv)");
    forPlugin = !request.plugin.empty();
    if (forPlugin && !game) return Fail("Packing for a plugin needs the game it is for");

    if (forPlugin) {
        ba2 = game->ba2;
    } else if (EndsWithNoCase(request.output, ".bsa")) {
        ba2 = false;
    } else if (EndsWithNoCase(request.output, ".ba2")) {
        ba2 = true;
    } else {
        return Fail("The archive " + Quoted(request.output) + " must be named .bsa or .ba2");
    }
    if (game && game->ba2 != ba2)
        return Fail(std::string(game->name) + " loads " + (game->ba2 ? ".ba2" : ".bsa") +
                    " archives, not " + (ba2 ? ".ba2" : ".bsa"));
    if (!ba2 && request.format != TPackRequest::Format::Auto)
        return Fail("Only BA2 archives come as general and textures archives");
    return true;
}

// The version and codec of an archive of the type: asked for, or the game's.
bool Planning::FormatFor(TArchiveType type, TArchiveFormat& out) {
    std::uint32_t version = request.version;
    if (version == 0)
        version = type == TArchiveType::Bsa          ? (game ? game->bsaVersion : 105)
                  : type == TArchiveType::Ba2General ? (game ? game->generalVersion : 1)
                                                     : (game ? game->texturesVersion : 1);
    if (type == TArchiveType::Bsa && (version < 103 || version > 105))
        return Fail("BSA version " + std::to_string(version) +
                    " cannot be written (103, 104 or 105)");
    if (type != TArchiveType::Bsa && version != 1 && version != 2 && version != 3 && version != 7 &&
        version != 8)
        return Fail("BA2 version " + std::to_string(version) +
                    " cannot be written (1, 2, 3, 7 or 8)");
    if (request.embedNames && (type != TArchiveType::Bsa || version == 103))
        return Fail("Only BSA archives of versions 104 and 105 embed names");
    out.type = type;
    out.version = version;
    out.codec = request.compress ? DefaultCodec(type, version) : TPackCodec::None;
    out.embedNames = request.embedNames;
    return true;
}

// The output must not lie inside the source, where it would replace a file
// being packed or be packed the next time.
bool Planning::CheckOutputFolder() {
    outFolder = forPlugin ? request.output : Parent(request.output);
    char* real = ::realpath(outFolder.c_str(), nullptr);
    if (!real) return Fail(WithReason("Folder " + Quoted(outFolder) + " cannot be used", errno));
    const std::string r(real);
    std::free(real);
    struct stat st {};
    if (::stat(r.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Fail(Quoted(outFolder) + " is not a folder");
    if (r == source.root ||
        (r.size() > source.root.size() && r.compare(0, source.root.size(), source.root) == 0 &&
         r[source.root.size()] == '/'))
        return Fail("The archive cannot be written inside the folder being packed (" +
                    Quoted(source.root) + ")");
    if (!forPlugin) {
        struct stat out {};
        if (::stat(request.output.c_str(), &out) == 0 && S_ISDIR(out.st_mode))
            return Fail(Quoted(request.output) + " is a folder");
    }
    return true;
}

// The sets of files, each with its archive name and format.
bool Planning::MakeSets(std::vector<PackSet>& sets) {
    std::vector<std::uint32_t> all(source.files.size()), textures, others;
    for (std::uint32_t i = 0; i < all.size(); ++i) {
        all[i] = i;
        (IsTexture(source.files[i]) ? textures : others).push_back(i);
    }
    if (!forPlugin) {
        TArchiveType type = TArchiveType::Bsa;
        if (ba2)
            type = request.format == TPackRequest::Format::Textures ? TArchiveType::Ba2Textures
                                                                    : TArchiveType::Ba2General;
        TArchiveFormat format;
        if (!FormatFor(type, format)) return false;
        if (type == TArchiveType::Ba2Textures && !others.empty())
            return Fail("A textures archive holds only .dds files, not " +
                        Quoted(JoinPath(source.root, source.files[others.front()].shownPath)));
        sets.push_back({Leaf(request.output), format, all});
        return true;
    }
    if (!CheckPlugin()) return false;
    if (request.format != TPackRequest::Format::Auto)
        return Fail("A plugin's archives take their formats from the game");
    TArchiveFormat general, texture;
    switch (game->naming) {
    case Naming::StemAndTextures:
        if (!FormatFor(TArchiveType::Bsa, general)) return false;
        sets.push_back({stem + ".bsa", general, others});
        sets.push_back({stem + " - Textures.bsa", general, textures});
        break;
    case Naming::StemOnly:
    case Naming::StemPrefix:
        if (!FormatFor(TArchiveType::Bsa, general)) return false;
        sets.push_back({stem + ".bsa", general, all});
        break;
    case Naming::StemDashAny:
        if (!FormatFor(TArchiveType::Ba2General, general) ||
            !FormatFor(TArchiveType::Ba2Textures, texture))
            return false;
        sets.push_back({stem + " - Main.ba2", general, others});
        sets.push_back({stem + " - Textures.ba2", texture, textures});
        break;
    }
    return true;
}

// The set's archives: one, or numbered ones when asked to split and the
// set could exceed the game's limit, the format's, or the user's.
bool Planning::AddArchives(PackSet& set, TPackPlan& plan) {
    const bool bsa = set.format.type == TArchiveType::Bsa;
    std::uint64_t limit = request.splitSize;
    if (limit == 0 && game && game->warnAbove) limit = game->warnAbove;
    if (bsa && (limit == 0 || limit > kBsaLimit)) limit = kBsaLimit;
    std::uint64_t bound = 64;
    for (std::uint32_t i : set.files)
        bound += UpperBound(source.files[i]);

    std::vector<std::vector<std::uint32_t>> parts;
    if (request.split && limit && bound > limit) {
        // Files in their order, each archive filled up to the limit as if
        // nothing compressed, so none can exceed it.
        std::uint64_t used = 64;
        parts.emplace_back();
        for (std::uint32_t i : set.files) {
            const std::uint64_t need = UpperBound(source.files[i]);
            if (!parts.back().empty() && used + need > limit) {
                parts.emplace_back();
                used = 64;
            }
            parts.back().push_back(i);
            used += need;
        }
    } else {
        parts.push_back(set.files);
    }
    if (parts.size() == 1) {
        TPackArchive& a = plan.archives.emplace_back();
        a.path = forPlugin ? JoinPath(outFolder, set.name) : request.output;
        a.format = set.format;
        a.files = std::move(parts.front());
        return true;
    }
    const std::string ext = bsa ? ".bsa" : ".ba2";
    if (forPlugin && (game->naming == Naming::StemAndTextures || game->naming == Naming::StemOnly))
        return Fail(std::string(game->name) + " loads only " +
                    (game->naming == Naming::StemOnly
                         ? Quoted(stem + ".bsa")
                         : Quoted(stem + ".bsa") + " and " + Quoted(stem + " - Textures.bsa")) +
                    " for plugin " + Quoted(request.plugin) + ": the files need " +
                    std::to_string(parts.size()) + " archives of at most " + Size(limit) +
                    ", and no rule of the game would load the others. Spread the files "
                    "over several plugins");
    std::string names;
    const std::string base = set.name.substr(0, set.name.size() - 4);
    for (std::size_t k = 0; k < parts.size(); ++k) {
        std::string name = k == 0 ? set.name : base + std::to_string(k + 1) + ext;
        names += (k ? ", " : "") + name;
        TPackArchive& a = plan.archives.emplace_back();
        a.path = forPlugin ? JoinPath(outFolder, name) : Beside(request.output, name);
        a.format = set.format;
        a.files = std::move(parts[k]);
    }
    std::string why = forPlugin ? "which " + std::string(game->name) + " loads for plugin " +
                                      Quoted(request.plugin)
                                : "which no plugin loads by name: list them where the "
                                  "game reads its archives from its ini files";
    plan.notes.push_back("Split into " + std::to_string(parts.size()) + " archives of at most " +
                         Size(limit) + ": " + names + ", " + why);
    return true;
}

// The archives in the plugin's folder that the game loads for it and this
// plan does not write. Those named as packing names a plugin's archives
// were left by an earlier pack (numbered ones of a larger source, a
// textures archive of a source that had textures): the game would load
// them along with the new ones, their stale or deleted files among the
// fresh, so they go once the new archives are in place. Kept, and named
// in a note: the others, which packing never made, and any that another
// plugin in the folder loads by a name of its own (Foo2.bsa beside
// Foo2.esp, which Fallout 3 loads for Foo.esp too).
void Planning::FindStale(TPackPlan& plan) {
    DIR* dir = ::opendir(outFolder.c_str());
    if (!dir) return; // the folder was just found usable; nothing to go by
    const std::string ext = ba2 ? ".ba2" : ".bsa";
    const std::string lowerStem = LowerAscii(stem);
    std::vector<std::string> names, otherStems;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string lower = LowerAscii(name);
        if (lower.ends_with(".esp") || lower.ends_with(".esm") || lower.ends_with(".esl")) {
            const std::string other = lower.substr(0, lower.size() - 4);
            if (other != lowerStem) otherStems.push_back(other);
        }
        if (LoadsFor(game->naming, lowerStem, lower, ext)) names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    std::vector<std::string> kept;
    for (const std::string& name : names) {
        bool ours = false;
        for (const TPackArchive& a : plan.archives) ours = ours || Leaf(a.path) == name;
        if (ours) continue;
        struct stat st {};
        const std::string path = JoinPath(outFolder, name);
        if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        const std::string lower = LowerAscii(name);
        bool claimed = false;
        for (const std::string& other : otherStems)
            claimed = claimed || LoadsFor(game->naming, other, lower, ext);
        if (!claimed && PackedName(game->naming, lowerStem, lower, ext)) plan.stale.push_back(path);
        else kept.push_back(name);
    }
    if (!plan.stale.empty())
        plan.staleWhy = "an earlier pack for plugin " + Quoted(request.plugin) + ", which " +
                        std::string(game->name) + " would load along with the new ones";
    if (!kept.empty()) {
        std::string list;
        for (std::size_t k = 0; k < kept.size() && k < 10; ++k) list += (k ? ", " : "") + Quoted(kept[k]);
        if (kept.size() > 10) list += ", ...";
        plan.notes.push_back(std::string(game->name) + " also loads " + list + " for plugin " +
                             Quoted(request.plugin) +
                             ", which this pack does not write and leaves as they are");
    }
}

} // namespace

std::vector<TPackGame> PackGames() {
    std::vector<TPackGame> games;
    for (const PackGame& g : kGames)
        games.push_back({g.shortName, g.name, g.ba2, g.bsaVersion, g.warnAbove});
    return games;
}

TPackCodec DefaultCodec(TArchiveType Type, std::uint32_t Version) {
    if (Type == TArchiveType::Bsa) return Version == 105 ? TPackCodec::Lz4Frame : TPackCodec::Zlib;
    return Version == 3 ? TPackCodec::Lz4Block : TPackCodec::Zlib;
}

bool PlanPack(const TPackRequest& Request, const TPackSource& Source, TPackPlan& Plan,
              std::string& Error) {
    Plan = {};
    Planning p(Request, Source, Error);
    std::vector<PackSet> sets;
    if (!p.ChooseKind() || !p.CheckOutputFolder() || !p.MakeSets(sets)) return false;
    for (PackSet& set : sets)
        if (!set.files.empty() && !p.AddArchives(set, Plan)) return false;

    // Warnings once written: the game's limit, where no split was made.
    for (TPackArchive& a : Plan.archives) {
        if (p.game && p.game->warnAbove) {
            a.warnAbove = p.game->warnAbove;
            a.warnText = std::string(p.game->name) + " fails to load archives over " +
                         Size(p.game->warnAbove);
        }
    }
    if (!Source.skipped.empty()) {
        std::string list;
        for (std::size_t k = 0; k < Source.skipped.size() && k < 10; ++k)
            list += (k ? ", " : "") + Source.skipped[k];
        if (Source.skipped.size() > 10) list += ", ...";
        Plan.notes.push_back("Not packed, being directly in the source folder: " + list);
    }
    constexpr std::size_t kWalkNotes = 10;
    for (std::size_t k = 0; k < Source.notes.size() && k < kWalkNotes; ++k)
        Plan.notes.push_back(Source.notes[k]);
    if (Source.notes.size() > kWalkNotes)
        Plan.notes.push_back("... and " + std::to_string(Source.notes.size() - kWalkNotes) +
                             " more folders reached again or not followed");
    if (Plan.archives.empty()) return p.Fail("There is nothing to pack");
    if (p.forPlugin) p.FindStale(Plan);
    return true;
}
