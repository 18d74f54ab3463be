// Deciding what to write: the archive format each game loads, the names it
// loads a plugin's archives by, and numbered archives when one would be too
// large for the game or the format.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include "Packer.h"
#include "Text.h"

namespace {

// Turns a pack request into a plan: archives with their paths, formats and the files each takes,
// held as indices into the source. PlanPack settles the game and the kind of archive, checks the
// output folder, groups the files into sets by the game's naming rule, then splits a set whose
// worst-case size passes the limit. The game table drives the default versions, the naming and the
// limits. No archive is written here; a refusal is a false result with a message, and the plan may
// then be half filled, so it must not be used.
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
    // A version stays 0 for the kind of archive the game does not load; PlanPack refuses that kind
    // before it would read the field.
    std::uint32_t bsaVersion, generalVersion, texturesVersion;
    Naming naming;
    std::uint64_t warnAbove; // the game fails to load larger archives; 0: none known
};

// A new row also needs its short name in the list that PlanPack's "Unknown game" message spells
// out by hand.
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
    // The length test comes first, as the subtraction would wrap round for a tail longer than the
    // string.
    return s.size() >= tail.size() && SameTextAscii(s.substr(s.size() - tail.size()), tail);
}

bool IsTexture(const TPackFile& f) { return EndsWithNoCase(f.archivePath, ".dds"); }

std::string Leaf(const std::string& path) {
    const std::size_t cut = path.rfind('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string Parent(const std::string& path) {
    const std::size_t cut = path.rfind('/');
    // "Foo.bsa" gives ".", "/Foo.bsa" gives "/" and "/mods/Foo.bsa" gives "/mods", so the result
    // can always be opened as a folder.
    if (cut == std::string::npos) return ".";
    return cut == 0 ? "/" : path.substr(0, cut);
}

// Name, in the folder of the file Path.
std::string Beside(const std::string& path, const std::string& name) {
    const std::size_t cut = path.rfind('/');
    return cut == std::string::npos ? name : path.substr(0, cut + 1) + name;
}

std::string Size(std::uint64_t bytes) {
    // Only whole units are shortened, so no limit is misquoted by rounding: 2147483648 is "2 GiB",
    // 1610612736 is "1536 MiB", and 1572864 stays in bytes.
    if (bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
    if (bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// The most an archive of these files can take on disk: every file stored,
// with its directory entry, name and embedded name.
std::uint64_t UpperBound(const TPackFile& f) {
    // A file of 100 bytes with a path of 30 counts as 100 + 3 * 32 + 64 = 260 bytes.
    return f.size + 3 * (f.archivePath.size() + 2) + 64;
}

} // namespace

std::vector<TPackGame> PackGames() {
    std::vector<TPackGame> games;
    // The naming rule and the BA2 versions are left out, so a BA2 game shows 0 as its version.
    for (const PackGame& g : kGames)
        games.push_back({g.shortName, g.name, g.ba2, g.bsaVersion, g.warnAbove});
    return games;
}

TPackCodec DefaultCodec(TArchiveType Type, std::uint32_t Version) {
    // With the table's versions, Starfield's general archives (2) get zlib and its textures
    // archives (3) raw LZ4 blocks, while Skyrim Special Edition (105) gets LZ4 frames.
    if (Type == TArchiveType::Bsa) return Version == 105 ? TPackCodec::Lz4Frame : TPackCodec::Zlib;
    return Version == 3 ? TPackCodec::Lz4Block : TPackCodec::Zlib;
}

bool PlanPack(const TPackRequest& Request, const TPackSource& Source, TPackPlan& Plan,
              std::string& Error) {
    Plan = {};
    auto fail = [&](std::string message) {
        Error = std::move(message);
        return false;
    };
    const PackGame* game = nullptr;
    // An empty game name is allowed and leaves the pointer null, so the code below must test it; a
    // plugin is what makes a game compulsory.
    if (!Request.game.empty() && !(game = FindGame(Request.game)))
        return fail("Unknown game " + Quoted(Request.game) +
                    " (known: sse, skyrim, fo4, starfield, oblivion, fo3, fonv)");
    const bool forPlugin = !Request.plugin.empty();
    if (forPlugin && !game) return fail("Packing for a plugin needs the game it is for");

    // The kind of archive: the game's, or the output's extension.
    bool ba2 = false;
    if (forPlugin) {
        ba2 = game->ba2;
    } else if (EndsWithNoCase(Request.output, ".bsa")) {
        ba2 = false;
    } else if (EndsWithNoCase(Request.output, ".ba2")) {
        ba2 = true;
    } else {
        return fail("The archive " + Quoted(Request.output) + " must be named .bsa or .ba2");
    }
    // Can only fail for a named output, since a plugin has just taken the kind from the game
    // itself.
    if (game && game->ba2 != ba2)
        return fail(std::string(game->name) + " loads " + (game->ba2 ? ".ba2" : ".bsa") +
                    " archives, not " + (ba2 ? ".ba2" : ".bsa"));
    if (!ba2 && Request.format != TPackRequest::Format::Auto)
        return fail("Only BA2 archives come as general and textures archives");

    // Fills a format for one type of archive or sets Error through fail, so callers return false
    // without a message of their own. It runs once per type because a game's general and textures
    // archives can differ in version, and with it in codec.
    auto formatFor = [&](TArchiveType type, TArchiveFormat& out) {
        std::uint32_t version = Request.version;
        // Version 0 in the request means the default: the game's own, or without a game 105 for
        // BSA and 1 for BA2. A version the user gives wins over the game's.
        if (version == 0)
            version = type == TArchiveType::Bsa ? (game ? game->bsaVersion : 105)
                      : type == TArchiveType::Ba2General ? (game ? game->generalVersion : 1)
                                                         : (game ? game->texturesVersion : 1);
        if (type == TArchiveType::Bsa && (version < 103 || version > 105))
            return fail("BSA version " + std::to_string(version) +
                        " cannot be written (103, 104 or 105)");
        if (type != TArchiveType::Bsa && version != 1 && version != 2 && version != 3 &&
            version != 7 && version != 8)
            return fail("BA2 version " + std::to_string(version) +
                        " cannot be written (1, 2, 3, 7 or 8)");
        if (Request.embedNames && (type != TArchiveType::Bsa || version == 103))
            return fail("Only BSA archives of versions 104 and 105 embed names");
        out.type = type;
        out.version = version;
        out.codec = Request.compress ? DefaultCodec(type, version) : TPackCodec::None;
        out.embedNames = Request.embedNames;
        return true;
    };

    // The output must not lie inside the source, where it would replace a
    // file being packed or be packed the next time.
    const std::string outFolder = forPlugin ? Request.output : Parent(Request.output);
    {
        // Resolving links and ".." first is what makes the comparison of paths below meaningful;
        // it also requires the folder to exist. The string comes from malloc, hence the free.
        char* real = ::realpath(outFolder.c_str(), nullptr);
        if (!real) return fail(WithReason("Folder " + Quoted(outFolder) + " cannot be used", errno));
        const std::string r(real);
        std::free(real);
        struct stat st {};
        if (::stat(r.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return fail(Quoted(outFolder) + " is not a folder");
        // The slash after the root keeps a sibling apart: with the root "/mods/foo",
        // "/mods/foo/out" is inside but "/mods/foobar" is not.
        if (r == Source.root ||
            (r.size() > Source.root.size() && r.compare(0, Source.root.size(), Source.root) == 0 &&
             r[Source.root.size()] == '/'))
            return fail("The archive cannot be written inside the folder being packed (" +
                        Quoted(Source.root) + ")");
        if (!forPlugin) {
            // An output that does not exist yet fails the stat and is fine; only an existing
            // folder of that name is refused.
            struct stat out {};
            if (::stat(Request.output.c_str(), &out) == 0 && S_ISDIR(out.st_mode))
                return fail(Quoted(Request.output) + " is a folder");
        }
    }

    // The sets of files, each with its archive name and format.
    struct Set {
        std::string name; // file name of the first archive
        TArchiveFormat format;
        std::vector<std::uint32_t> files;
    };
    std::vector<Set> sets;
    std::vector<std::uint32_t> all(Source.files.size()), textures, others;
    // Both lists keep the source's order, and the sets and splits below keep it too, so the same
    // source gives the same plan.
    for (std::uint32_t i = 0; i < all.size(); ++i) {
        all[i] = i;
        (IsTexture(Source.files[i]) ? textures : others).push_back(i);
    }
    std::string stem;
    if (forPlugin) {
        stem = Request.plugin;
        // Foo.esp, Foo.ESM and Foo.esl all give the stem Foo, with its own upper and lower case
        // kept. A name without one of these extensions serves whole as the stem.
        for (std::string_view ext : {".esp", ".esm", ".esl"})
            if (EndsWithNoCase(stem, ext)) stem.resize(stem.size() - 4);
        // The stem becomes part of a file name in the output folder, so a separator in it would
        // lead to another folder.
        if (stem.empty() || stem.find('/') != std::string::npos || stem.find('\\') != std::string::npos)
            return fail("Plugin " + Quoted(Request.plugin) + " is not a plugin's file name");
        if (Request.format != TPackRequest::Format::Auto)
            return fail("A plugin's archives take their formats from the game");
        TArchiveFormat general, texture;
        switch (game->naming) {
        case Naming::StemAndTextures:
            if (!formatFor(TArchiveType::Bsa, general)) return false;
            // Both sets share one format; the textures are parted from the rest by name alone.
            sets.push_back({stem + ".bsa", general, others});
            sets.push_back({stem + " - Textures.bsa", general, textures});
            break;
        case Naming::StemOnly:
        case Naming::StemPrefix:
            if (!formatFor(TArchiveType::Bsa, general)) return false;
            sets.push_back({stem + ".bsa", general, all});
            break;
        case Naming::StemDashAny:
            if (!formatFor(TArchiveType::Ba2General, general) ||
                !formatFor(TArchiveType::Ba2Textures, texture))
                return false;
            // Any text after "Foo - " is loaded under this naming, which also lets the numbered
            // names of a split work.
            sets.push_back({stem + " - Main.ba2", general, others});
            sets.push_back({stem + " - Textures.ba2", texture, textures});
            break;
        }
    } else {
        TArchiveType type = TArchiveType::Bsa;
        if (ba2)
            type = Request.format == TPackRequest::Format::Textures ? TArchiveType::Ba2Textures
                                                                    : TArchiveType::Ba2General;
        TArchiveFormat format;
        if (!formatFor(type, format)) return false;
        // The reverse is allowed: a general archive takes .dds files like any other.
        if (type == TArchiveType::Ba2Textures && !others.empty())
            return fail("A textures archive holds only .dds files, not " +
                        Quoted(JoinPath(Source.root, Source.files[others.front()].shownPath)));
        // One set with every file; only the leaf is kept as its name because the folder is added
        // again from the output's path.
        sets.push_back({Leaf(Request.output), format, all});
    }

    // Sizes: the game's limit, the format's, or the user's.
    for (Set& set : sets) {
        // An empty set makes no archive, so a plugin without textures gets no empty textures
        // archive.
        if (set.files.empty()) continue;
        const bool bsa = set.format.type == TArchiveType::Bsa;
        std::uint64_t limit = Request.splitSize;
        // The user's size comes before the game's. Without either, a BA2 archive has the limit 0,
        // which means it is not split.
        if (limit == 0 && game && game->warnAbove) limit = game->warnAbove;
        // The format's cap holds whatever was asked: a split size of 6 GiB becomes 4 GiB for a BSA
        // archive.
        if (bsa && (limit == 0 || limit > kBsaLimit)) limit = kBsaLimit;
        // Must start from the same 64 bytes as the count in the filling loop, or the decision to
        // split and the split itself would disagree.
        std::uint64_t bound = 64;
        for (std::uint32_t i : set.files) bound += UpperBound(Source.files[i]);

        std::vector<std::vector<std::uint32_t>> parts;
        if (Request.split && limit && bound > limit) {
            // Files in their order, each archive filled up to the limit as
            // if nothing compressed, so none can exceed it.
            std::uint64_t used = 64;
            parts.emplace_back();
            for (std::uint32_t i : set.files) {
                const std::uint64_t need = UpperBound(Source.files[i]);
                // With a limit of 600 and three files of 260 each, the count runs 64, 324, 584;
                // the third would make 844, so it opens a second archive at 64 + 260 = 324. A file
                // over the limit by itself still gets an archive, since an empty one is not
                // closed.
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
        if (parts.size() > 1) {
            const std::string ext = bsa ? ".bsa" : ".ba2";
            // These namings load fixed names only, so a numbered archive would be written and then
            // ignored by the game. The other two accept Foo2.bsa or "Foo - Main2.ba2".
            if (forPlugin && (game->naming == Naming::StemAndTextures || game->naming == Naming::StemOnly))
                return fail(std::string(game->name) + " loads only " +
                            (game->naming == Naming::StemOnly ? Quoted(stem + ".bsa")
                                                              : Quoted(stem + ".bsa") + " and " +
                                                                    Quoted(stem + " - Textures.bsa")) +
                            " for plugin " + Quoted(Request.plugin) + ": the files need " +
                            std::to_string(parts.size()) + " archives of at most " + Size(limit) +
                            ", and no rule of the game would load the others. Spread the files "
                            "over several plugins");
            std::string names;
            // Cutting four characters is right because each set's name ends in .bsa or .ba2, in
            // whatever case the user wrote it.
            const std::string base = set.name.substr(0, set.name.size() - 4);
            for (std::size_t k = 0; k < parts.size(); ++k) {
                // The first archive keeps the plain name and the second is number 2: Mod.bsa,
                // Mod2.bsa, Mod3.bsa.
                std::string name = k == 0 ? set.name : base + std::to_string(k + 1) + ext;
                names += (k ? ", " : "") + name;
                TPackArchive& a = Plan.archives.emplace_back();
                a.path = forPlugin ? JoinPath(outFolder, name) : Beside(Request.output, name);
                a.format = set.format;
                a.files = std::move(parts[k]);
            }
            std::string why = forPlugin ? "which " + std::string(game->name) + " loads for plugin " +
                                              Quoted(Request.plugin)
                                        : "which no plugin loads by name: list them where the "
                                          "game reads its archives from its ini files";
            Plan.notes.push_back("Split into " + std::to_string(parts.size()) +
                                 " archives of at most " + Size(limit) + ": " + names + ", " + why);
        } else {
            // Also reached by a lone file larger than the limit, which cannot be divided.
            TPackArchive& a = Plan.archives.emplace_back();
            a.path = forPlugin ? JoinPath(outFolder, set.name) : Request.output;
            a.format = set.format;
            a.files = std::move(parts.front());
        }
    }
    // Warnings once written: the game's limit, where no split was made.
    for (TPackArchive& a : Plan.archives) {
        // Set on split archives as well, since the user's split size may lie above the game's
        // limit. The comparison waits for the real size, known once the archive is written.
        if (game && game->warnAbove) {
            a.warnAbove = game->warnAbove;
            a.warnText = std::string(game->name) + " fails to load archives over " +
                         Size(game->warnAbove);
        }
    }
    if (!Source.skipped.empty()) {
        std::string list;
        // At most ten names are listed, to keep the note short; the dots show that there are more.
        for (std::size_t k = 0; k < Source.skipped.size() && k < 10; ++k)
            list += (k ? ", " : "") + Source.skipped[k];
        if (Source.skipped.size() > 10) list += ", ...";
        Plan.notes.push_back("Not packed, being directly in the source folder: " + list);
    }
    if (Plan.archives.empty()) return fail("There is nothing to pack");
    return true;
}
