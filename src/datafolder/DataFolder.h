// SPDX-License-Identifier: GPL-3.0-or-later
// A game's Data folder as one merged tree: every path the game would load,
// from the archives it loads and from loose files, with the sources that
// provide each path ranked from winner down and whether their contents agree.
//
// Opening reads the ini files, Plugins.txt and the archives' directories,
// never their data (except the few bytes that hold the uncompressed size of
// a compressed BSA entry whose path has several providers). Contents are
// hashed on demand: one path, or every conflict whose sizes agree.
//
// Threads: Open, the Hash* calls and the Extract* calls may run on any one
// thread; while a Hash* call runs, other threads may read everything but
// only Status() and Counts() change (they are safe to read meanwhile).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "EntryConversion.h"
#include "GameProfiles.h"
#include "NameEncoding.h"
#include "SafeOutput.h"

class TBSA;
class TBSAFile;

// Progress of a long call: units done of total, and the file being worked
// on. Always called on the thread that made the call.
using TDataProgress =
    std::function<void(std::uint64_t Done, std::uint64_t Total, std::string_view Current)>;

struct TDataFolderOptions {
    // The game whose rules apply; Unknown: recognised from the Data folder.
    TGameId Game = TGameId::Unknown;
    // The folder with the game's ini files (Documents\My Games\<Game>) and
    // the one with Plugins.txt (AppData\Local\<Game>); empty: looked for
    // beside the game and in the Proton and Wine prefixes.
    std::string MyGamesFolder;
    std::string AppDataFolder;
    // Steam libraries (their steamapps/compatdata) and Wine prefixes to
    // look in, besides the library the Data folder lies in; empty: the
    // usual places (~/.steam/steam, ~/.local/share/Steam, Flatpak's Steam,
    // $WINEPREFIX or ~/.wine, and %USERPROFILE% and %LOCALAPPDATA% when set).
    std::vector<std::string> SteamRoots;
    // Threads loading archive directories; 0: the CPUs the process may use.
    unsigned Jobs = 0;
    // The code page of the archives' names (see TNameEncoding).
    TNameEncoding NameEncoding = TNameEncoding::Automatic;
    // The hash cache file; empty: DefaultHashCachePath(). "-": no cache.
    std::string HashCacheFile;
    // A mod manager's instance (Mod Organizer's layout: ModOrganizer.ini,
    // mods/, overwrite/, profiles/) whose enabled mods overlay Data; ""
    // for none. The Data folder is still the one given to Open.
    std::string InstanceFolder;
    // The instance's profile (a folder of profiles/); "": the one
    // ModOrganizer.ini selects. Its plugins.txt replaces Plugins.txt, and
    // its own ini files replace the My Games ones when its settings.ini
    // sets LocalSettings. MyGamesFolder and AppDataFolder, when set, still
    // win.
    std::string ProfileName;
};

// The profiles of a mod manager's instance, for a picker.
struct TInstanceProfiles {
    std::vector<std::string> Names; // the folders of profiles/, in name order
    std::string Selected;           // the one ModOrganizer.ini selects ("" when none)
    std::string Error;              // why the instance could not be read ("" when it could)
};
TInstanceProfiles ListInstanceProfiles(const std::string& InstanceFolder);

// A folder whose files enter Data, as if they were in it: Data itself, and
// with a mod manager's instance each enabled mod, then its overwrite
// folder. Layers are in the order they overlay: a later one's file of the
// same name (plugin, archive or loose file) wins.
struct TDataLayer {
    std::string Name;   // "" for Data itself; the mod's name; "overwrite"
    std::string Folder; // absolute
    // The mod's priority in the mod manager (0: the last line of
    // modlist.txt, the lowest); -1 for Data and the overwrite folder.
    int Priority = -1;
};

enum class TSourceKind : std::uint8_t { Archive, Loose };

// One archive the game loads, or the loose files. Sources are kept in load
// order: a later source beats an earlier one.
struct TDataSource {
    TSourceKind Kind = TSourceKind::Archive;
    // "Foo - Textures.bsa"; for loose files "loose" (Data's), "mod:<name>"
    // (a mod's) or "overwrite"
    std::string FileName;
    std::string FullPath; // the archive file; the layer's folder for loose files
    // Why it is loaded and where it stands: "SkyrimCustom.ini
    // sResourceArchiveList2 #3", "plugin Foo.esp (load order 0x2A)",
    // "loose files", followed by ", mod Foo (priority 12)" for a mod's.
    std::string Provenance;
    // Why the archive could not be read ("" when it was): it then provides
    // nothing, and the rest is indexed all the same.
    std::string Error;
    // Its place among archives is disputed (Oblivion, Fallout 3, New Vegas,
    // unknown games).
    bool Uncertain = false;
    // The loaded archive; null for loose files and unreadable archives.
    const TBSA* Archive = nullptr;
    // The layer the archive or loose files come from (index into Layers()).
    std::uint32_t Layer = 0;
    // The archive file is reached through a link.
    bool Linked = false;
};

// A file below one of Data's folders. Its size and time are read for the
// files of paths with several providers, and by ReadSizes.
struct TLooseFile {
    std::string RelativePath;    // below its layer's folder, as on disk, '/'-separated
    std::int64_t Size = -1;      // -1 until read
    std::int64_t ModifiedNs = 0; // modification time, ns since 1970, once Size is read
    std::uint32_t Layer = 0;     // index into Layers()
};

enum class TPathStatus : std::uint8_t {
    Single,    // one provider
    Identical, // every provider has the same content
    Different, // sizes or contents differ
    Unknown,   // same sizes, not hashed yet
    Unreadable, // a version could not be read to hash it (not tried again)
};

// One source's version of a path.
struct TDataProvider {
    std::uint32_t Source = 0; // index into Sources()
    // The archive's entry; null for a loose file.
    const TBSAFile* Entry = nullptr;
    // Index into LooseFiles() when Entry is null.
    std::uint32_t Loose = 0;
    // Uncompressed size; -1 until read (compressed BSA entries and loose
    // files of paths with one provider; see ReadSizes).
    std::int64_t Size = -1;
    bool Compressed = false;
};

struct TMergedPath {
    // ASCII in lower case, other letters as the first source spells them
    // (compared folded, as FoldName folds), '\'-separated: "textures\foo\bar.dds".
    std::string_view Path;
    std::string_view Name;           // the name after the last '\'
    std::uint32_t Folder = 0;        // index into Folders()
    std::uint32_t FirstProvider = 0; // into Providers(); the winner first
    std::uint32_t ProviderCount = 0;
    // The winner is a guess: the game's order is disputed, or a loose file
    // won by its modification time.
    bool Uncertain = false;
};

// The paths of one folder are contiguous, in name order; folders are in
// path order and only folders that hold files are listed ("" is Data itself).
struct TMergedFolder {
    std::string_view Path; // as TMergedPath::Path, no trailing '\'
    std::uint32_t FirstPath = 0;
    std::uint32_t PathCount = 0;
};

struct TDataCounts {
    std::size_t Sources = 0;
    std::size_t Files = 0;
    std::size_t Conflicts = 0; // paths with more than one provider
    std::size_t Identical = 0;
    std::size_t Different = 0;
    std::size_t Unknown = 0;
    std::size_t Unreadable = 0;
};

enum class TNoteLevel : std::uint8_t { Info, Warning };

// Something the user should know about how the order was made: "every
// plugin in Data taken as active", why loose files lose, a damaged archive.
struct TDataNote {
    TNoteLevel Level = TNoteLevel::Info;
    std::string Text;
};

// A file read to make the order (an ini file, Plugins.txt, a .ccc).
struct TDataInput {
    std::string Role; // "ini", "plugins", "ccc"
    std::string Path;
};

struct THashOutcome {
    std::size_t Hashed = 0;    // contents read and hashed
    std::size_t FromCache = 0; // hashes taken from the cache
    std::size_t Resolved = 0;  // paths whose status became Identical or Different
    std::size_t Unreadable = 0; // paths whose status became Unreadable
    bool Stopped = false;
    // "Foo.bsa: textures\a.dds: <reason>" per content that could not be read.
    std::vector<std::string> Errors;
    // What happened to the hash cache meanwhile (damaged and set aside).
    std::vector<std::string> Notes;
};

struct TDataExtractResult {
    bool Success = false;
    // Not written: a file was there already and the question said to leave
    // it (Success is false, with no message).
    bool Skipped = false;
    std::string ErrorMsg;
    std::string FileName; // the file written
    // Why a conversion asked for could not be made (the version was then
    // written as it is).
    std::string Note;
};

// Called after each file of ExtractPaths, on the calling thread: the path's
// index, how many files are done of how many, and the file's own result.
using TDataFileEvent = std::function<void(std::uint32_t Path, std::size_t Done, std::size_t Total,
                                          const TDataExtractResult& Result)>;

class TDataFolder {
  public:
    TDataFolder();
    ~TDataFolder();
    TDataFolder(const TDataFolder&) = delete;
    TDataFolder& operator=(const TDataFolder&) = delete;

    // Reads the Data folder. Returns "" on success, else a message for the
    // user; IsNotDataFolder() then tells whether the folder is no Data
    // folder at all (no plugin and no archive directly in it). Stop ends the
    // call early with "Stopped". A call that fails or stops leaves what an
    // earlier call read as it was (empty when there was none).
    std::string Open(const std::string& DataDir, const TDataFolderOptions& Options = {},
                     const TDataProgress& Progress = nullptr,
                     const std::atomic<bool>* Stop = nullptr);
    bool IsNotDataFolder() const { return notDataFolder_; }

    const std::string& DataDir() const;
    // The rules applied; null when the game is unknown.
    const TGameProfile* Game() const;
    // The folders the ini files and Plugins.txt were read from ("" when
    // none was found), and every file read.
    const std::string& MyGamesFolder() const;
    const std::string& AppDataFolder() const;
    const std::vector<TDataInput>& Inputs() const;
    // Active plugins in load order (file names as in Data).
    const std::vector<std::string>& ActivePlugins() const;
    // The mod manager's instance and the profile read ("" without one), and
    // the layers that make up Data (Data alone without an instance).
    const std::string& InstanceFolder() const;
    const std::string& ProfileName() const;
    const std::vector<TDataLayer>& Layers() const;

    const std::vector<TDataSource>& Sources() const;
    const std::vector<TDataNote>& Notes() const;
    const std::vector<TLooseFile>& LooseFiles() const;

    const std::vector<TMergedFolder>& Folders() const;
    std::span<const TMergedPath> Paths() const;
    std::span<const TMergedPath> FolderPaths(std::uint32_t Folder) const;
    // A path's providers, the winner first.
    std::span<const TDataProvider> Providers(const TMergedPath& Path) const;
    std::span<const TDataProvider> Providers(std::uint32_t Path) const;
    // The index of a path ("textures\a.dds", any case, either separator);
    // -1 when no source provides it.
    std::int64_t Find(std::string_view Path) const;
    TPathStatus Status(std::uint32_t Path) const;
    TDataCounts Counts() const;
    // The name of a provider's source in listings: the archive's file name,
    // or "loose".
    const std::string& SourceName(const TDataProvider& Provider) const;

    // Reads the uncompressed sizes still unknown: of the given paths, or of
    // all. Not while a Hash* call runs.
    void ReadSizes(std::span<const std::uint32_t> Paths);
    void ReadAllSizes();

    // Hashes the providers of one path whose status is Unknown and sets it:
    // Identical, Different, or Unreadable when a version cannot be read
    // (the reason in Errors).
    THashOutcome HashPath(std::uint32_t Path);
    // The same for every Unknown path, on Jobs threads (0: the number of
    // cores), path by path: the versions of a few paths at a time, each
    // archive read forward, so that when Stop ends the call every path
    // hashed so far is settled (and counted in the outcome) and none is
    // left half done. Progress counts bytes.
    THashOutcome HashConflicts(const TDataProgress& Progress = nullptr,
                               const std::atomic<bool>* Stop = nullptr, unsigned Jobs = 0);

    // Writes one provider's version of a path (Provider: its index among the
    // path's providers, 0 for the winner) to FileName, replacing what is there.
    TDataExtractResult ExtractVersion(std::uint32_t Path, std::uint32_t Provider,
                                      const std::string& FileName) const;
    // Reads one provider's version of a path into Bytes, at most Limit bytes
    // of it (a longer one fails); "" or why it could not be read.
    std::string ReadVersion(std::uint32_t Path, std::uint32_t Provider,
                            std::vector<std::uint8_t>& Bytes, std::uint64_t Limit) const;
    // Reads Size bytes of one provider's version from From (fewer at its
    // end) into Bytes, and the whole version's size into Total: a loose file
    // and a BA2 entry read only those bytes (a BA2 entry inflates only the
    // chunks that hold them), a compressed BSA entry is decoded only as far
    // as their end. "" or why it could not be read. Safe to call from
    // several threads at once.
    std::string ReadVersionPart(std::uint32_t Path, std::uint32_t Provider, std::uint64_t From,
                                std::uint64_t Size, std::vector<std::uint8_t>& Bytes,
                                std::uint64_t& Total) const;
    // Writes the winning version of each path below Destination, at its
    // path with BaseFolder (a folder of the tree, "" for none) cut from its
    // front. Nothing is written outside Destination and no link is followed
    // below it. Per-file failures do not end the run; Stop ends it after the
    // file being written. Success is false when any file failed. A file
    // already at a path's place is replaced unless OnExisting, when given,
    // says otherwise (asked before the version is written): Skip leaves it
    // and reports the path as Skipped; Stop leaves it and ends the run
    // there, that path not reported. With Converter, a version it converts
    // is written as the files it becomes (each asked about as above), one
    // that fails to convert as it is with the reason in its Note.
    TDataExtractResult ExtractPaths(std::span<const std::uint32_t> Paths,
                                    const std::string& Destination,
                                    std::string_view BaseFolder = {},
                                    const TDataFileEvent& OnFile = nullptr,
                                    const std::atomic<bool>* Stop = nullptr,
                                    const TExistingQuestion& OnExisting = nullptr,
                                    const TEntryConverter* Converter = nullptr) const;

  private:
    void Merge();
    // Writes the winning version of Path through Converter into DirFd as
    // the files it becomes, each asked about and named; Result as
    // ExtractPaths reports it; Converted false, with the reason in Note,
    // when it did not convert. Stop when a question said so.
    TExisting ConvertVersion(std::uint32_t Path, const TEntryConverter& Converter, int DirFd,
                             const std::string& Leaf, const std::string& Display,
                             const TExistingQuestion& OnExisting, TDataExtractResult& Result,
                             bool& Converted) const;
    struct State;
    class ArchiveLoading; // the archives' directories on worker threads (DataFolder.cpp)
    class Merger;         // the merged index (DataFolderMerge.cpp)
    std::unique_ptr<State> state_;
    bool notDataFolder_ = false;
};

// Where the content hashes are kept: $XDG_CACHE_HOME/pelkran/content-hashes.sqlite,
// or ~/.cache/pelkran/content-hashes.sqlite.
std::string DefaultHashCachePath();
