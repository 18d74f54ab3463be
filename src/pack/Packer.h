// SPDX-License-Identifier: GPL-3.0-or-later
// Packing a folder into BSA and BA2 archives the games load.
//
// Three steps, each usable alone: ScanPackSource reads the source folder
// (names checked, links resolved), PlanPack decides which archives to write
// and which files go into each (the game's names for a plugin's archives,
// numbered archives when one would be too large), and WritePack writes them:
// all cores compress while one thread writes in order, through a bounded
// queue, so memory stays bounded whatever the archive's size. The result
// depends on nothing but the files' names and contents: the same folder
// gives the same bytes whatever the number of threads, the order the file
// system lists files in, or the time. Every archive is written into an
// unnamed file and named only once all of them are complete: a refusal, a
// failure or a stop leaves nothing behind.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <ctime>
#include <sys/types.h>
#include <vector>

enum class TArchiveType : std::uint8_t { Bsa, Ba2General, Ba2Textures };
enum class TPackCodec : std::uint8_t {
    None,     // every entry stored
    Zlib,     // zlib streams (BSA 103/104, BA2)
    Lz4Frame, // LZ4 frames (BSA 105)
    Lz4Block, // raw LZ4 blocks (BA2 version 3)
};

struct TArchiveFormat {
    TArchiveType type = TArchiveType::Bsa;
    std::uint32_t version = 105;
    TPackCodec codec = TPackCodec::Lz4Frame;
    bool embedNames = false; // BSA 104 and 105: each entry's path before its data
    // BSA: the archive flags to write, as an archive being changed had them
    // (consistent with codec and embedNames); 0: as packing sets them.
    std::uint32_t bsaFlags = 0;
};

// The codec a format's version compresses with.
TPackCodec DefaultCodec(TArchiveType Type, std::uint32_t Version);

// A game packing writes for, as TPackRequest::game names it.
struct TPackGame {
    std::string_view shortName;   // sse, skyrim, fo4, starfield, oblivion, fo3, fonv
    std::string_view name;        // "Skyrim Special Edition"
    bool ba2 = false;             // writes .ba2 archives, else .bsa
    std::uint32_t bsaVersion = 0; // for .bsa: 103, 104 or 105
    std::uint64_t warnAbove = 0;  // the game fails to load larger archives; 0: none known
};

// Every game packing knows, in the order the command line lists them.
std::vector<TPackGame> PackGames();

// An entry of an existing archive that goes into the new one as it lies
// there (an archive being changed): its stored bytes are copied, never
// decompressed nor compressed again. BSA: one piece, the data block; BA2:
// the entry's chunks.
struct TPackCopyPiece {
    std::uint64_t offset = 0, size = 0; // in the archive, as stored
    std::uint32_t unpacked = 0;         // BA2: the chunk's content size
    bool compressed = false;
    std::uint16_t firstMip = 0, lastMip = 0; // BA2 textures
};

struct TPackCopy {
    std::vector<TPackCopyPiece> pieces;
    // BSA: the block starts with the entry's embedded name, kept as it is
    // (the path did not change); otherwise the piece starts after it.
    bool withName = false;
    // BA2 textures: the record's facts, as stored.
    std::uint16_t height = 0, width = 0;
    std::uint8_t mips = 0, dxgiFormat = 0, tileMode = 8;
    bool cubeMap = false;
};

// One file of the source folder.
struct TPackFile {
    std::string diskPath;    // the file to read (links resolved)
    std::string shownPath;   // its path below the source folder ('/'), for messages
    std::string archivePath; // Windows-1252, '\' between folders, letter case kept
    std::uint64_t size = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    // As the folder was read: a file whose times, size or identity differ
    // when it is packed changed meanwhile.
    timespec mtime{}, ctime{};
    // An entry copied from an archive: its index in TPackSource::copies;
    // diskPath, size and identity are then the archive's. -1: a file.
    std::int32_t copy = -1;
};

struct TPackSource {
    std::string root; // the source folder, links resolved
    std::vector<TPackFile> files; // sorted by archive path, letter case ignored
    // Files directly in the source folder, which are not packed: an archive
    // holds what goes below Data's folders (plugins and ini files stay loose).
    std::vector<std::string> skipped;
    // What the walk left out and why: folders reached again by another
    // route (packed once, under the first), pseudo file systems,
    // a link to the source folder itself.
    std::vector<std::string> notes;
    // Entries of an existing archive copied through (TPackFile::copy).
    std::vector<TPackCopy> copies;
};

// Why Windows cannot hold a file or folder named Name (UTF-8, no '/'): a
// device name such as CON or COM1.txt, or a dot or space at its end; ""
// when it can (characters Windows forbids are not looked at here).
std::string WindowsNameProblem(std::string_view Name);

// Reads the folder Root. False with a message naming the file when a name
// cannot be stored (not Windows-1252, characters Windows forbids, names
// Windows cannot hold: WindowsNameProblem), a link
// leads out of the folder or nowhere, a file is no regular file or cannot
// be read, two names differ only in letter case, or there is nothing to pack.
bool ScanPackSource(const std::string& Root, TPackSource& Out, std::string& Error);
// The same, with the files directly in Root read too (at their names alone)
// when TopLevel, instead of only named in skipped.
bool ScanPackFolder(const std::string& Root, bool TopLevel, TPackSource& Out, std::string& Error);

// Why a file or folder name (UTF-8, no separator) cannot go into an
// archive, as the folder's walk refuses it ("cannot be packed: ..."); ""
// when it can.
std::string PackNameProblem(std::string_view Name);

// What the user asks for.
struct TPackRequest {
    std::string source;
    // The archive to write; with a plugin, the folder its archives go into.
    std::string output;
    std::string game;          // sse, skyrim, fo4, starfield, oblivion, fo3, fonv; "" from the output
    std::uint32_t version = 0; // 0: the game's
    enum class Format : std::uint8_t { Auto, General, Textures } format = Format::Auto;
    bool compress = true;
    std::string plugin;  // "Foo.esp": the archives the game loads for it
    bool embedNames = false;
    bool split = false;          // continue into numbered archives above the size limit
    std::uint64_t splitSize = 0; // a limit of one's own (0: the game's)
};

// One archive to write.
struct TPackArchive {
    std::string path; // where it goes
    TArchiveFormat format;
    std::vector<std::uint32_t> files; // indices into TPackSource::files
    // Above this size the game fails to load it: a warning once written.
    std::uint64_t warnAbove = 0;
    std::string warnText;
};

struct TPackPlan {
    std::vector<TPackArchive> archives;
    std::vector<std::string> notes; // for the user: which archives, why numbered, what was skipped
    // With a plugin: archives an earlier pack for it left in its folder,
    // named as packing names them and loaded by the game for the plugin,
    // which this plan does not write. WritePack removes them once the new
    // archives are named in place.
    std::vector<std::string> stale;
    std::string staleWhy; // who left them, for the note
};

// Decides what to write. False with a message when the request cannot be
// met: an unknown game or version, a format that cannot hold the files (a
// textures archive given other files, a BSA file of 1 GiB or more), a split
// that no load rule of the game would pick up, an output inside the source,
// or a plugin name that is no plugin's file name Windows can hold.
bool PlanPack(const TPackRequest& Request, const TPackSource& Source, TPackPlan& Plan,
              std::string& Error);

// Progress: bytes of source content packed so far and in all; false stops.
using TPackProgress = std::function<bool(std::uint64_t Done, std::uint64_t Total)>;

struct TPackReport {
    std::vector<std::string> written;  // paths of the archives
    std::vector<std::uint64_t> sizes;  // their sizes
    std::vector<std::string> warnings; // sizes the game cannot load, stale archives left
    std::vector<std::string> removed;  // paths of the stale archives removed
    std::vector<std::string> notes;    // for the user: what was removed and why
    bool stopped = false;              // the progress callback asked to stop
};

// Writes every archive of Plan, compressing on Jobs threads while the
// calling thread writes (0: one per core; 1: the calling thread does it
// all). False with a message naming the file when a name breaks a format's
// limits (a BSA name part over 255 bytes, two names with one hash), there
// are more files than a format counts, a file cannot be read or changed
// while read, or an archive cannot be written; nothing is left on disk
// then, nor when stopped. Once every archive is named, the plan's stale
// archives are removed (Report.removed, a note); one that cannot be is
// warned of.
bool WritePack(const TPackSource& Source, const TPackPlan& Plan, unsigned Jobs,
               const TPackProgress& Progress, TPackReport& Report, std::string& Error);

// For tests: called on the reading thread after each piece of a source file
// is read (Offset: where the piece starts), before the file is checked for
// changes. Set only while nothing is being packed; an empty one clears it.
using TPackReadHook = std::function<void(const TPackFile& File, std::uint64_t Offset)>;
void SetPackReadHook(TPackReadHook Hook);
