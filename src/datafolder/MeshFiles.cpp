// SPDX-License-Identifier: GPL-3.0-or-later
#include "MeshFiles.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <unordered_map>

#include "Bsa.h"
#include "DataFolder.h"
#include "NameLookup.h"

namespace {

bool StartsWith(std::string_view Text, std::string_view Start) {
    return Text.size() >= Start.size() && Text.substr(0, Start.size()) == Start;
}

// "x.bsa" gives ".", "/x.bsa" gives "/" and "/a/x.bsa" gives "/a".
std::string FolderOf(const std::string& File) {
    const std::size_t slash = File.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : File.substr(0, slash == 0 ? 1 : slash);
}

std::string NameOf(const std::string& File) {
    const std::size_t slash = File.find_last_of('/');
    return slash == std::string::npos ? File : File.substr(slash + 1);
}

// Reads a loose file, at most Limit bytes.
std::string ReadLoose(const std::string& File, std::vector<std::uint8_t>& Bytes, std::uint64_t Limit) {
    std::FILE* f = std::fopen(File.c_str(), "rb");
    if (!f) return File + ": cannot be opened";
    Bytes.clear();
    std::uint8_t buffer[65536];
    std::string error;
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, f);
        // A read of nothing means either the end of the file or a failure; ferror tells them
        // apart.
        if (got == 0) {
            if (std::ferror(f)) error = File + ": cannot be read";
            break;
        }
        // Tested before the bytes are added, so Bytes never grows past Limit. After an error it
        // still holds what was read so far, so callers must look at the message first.
        if (Bytes.size() + got > Limit) {
            error = File + ": too large";
            break;
        }
        Bytes.insert(Bytes.end(), buffer, buffer + got);
    }
    std::fclose(f);
    return error;
}

std::string ReadEntry(const TBSAFile& File, std::vector<std::uint8_t>& Bytes, std::uint64_t Limit) {
    TBSAExtractResult result;
    // Extraction can fail in two ways, by an exception or by a result without Success. Both become
    // a message here, so that Read reports failures as text alone.
    try {
        File.Extract(result);
    } catch (const std::exception& e) {
        return File.ArchivePath() + ": " + e.what();
    }
    if (!result.Success) return result.ErrorMsg;
    if (result.Data.size() > Limit) return File.ArchivePath() + ": too large";
    Bytes.assign(result.Data.begin(), result.Data.end());
    return {};
}

class TDataMeshFiles : public TMeshFiles {
  public:
    explicit TDataMeshFiles(std::shared_ptr<const TDataFolder> Data) : data_(std::move(Data)) {}
    std::string Where(const std::string& GamePath) override {
        const std::int64_t at = data_->Find(GamePath);
        if (at < 0) return {};
        // Where names the first provider, and Read below asks for version 0. The two must go on
        // meaning the same version, or a viewer would be told one source and shown another.
        const auto providers = data_->Providers(static_cast<std::uint32_t>(at));
        if (providers.empty()) return {};
        return data_->SourceName(providers.front());
    }
    std::string Read(const std::string& GamePath, std::vector<std::uint8_t>& Bytes,
                     std::uint64_t Limit) override {
        const std::int64_t at = data_->Find(GamePath);
        if (at < 0) return GamePath + ": not in the Data folder";
        return data_->ReadVersion(static_cast<std::uint32_t>(at), 0, Bytes, Limit);
    }

  private:
    std::shared_ptr<const TDataFolder> data_;
};

} // namespace

std::string GameFilePath(std::string_view Path, std::string_view Folder) {
    std::string path = FoldName(Path);
    std::replace(path.begin(), path.end(), '/', '\\');
    // Absolute paths and those written from the game's folder: from Data on.
    if (const std::size_t data = path.rfind("\\data\\"); data != std::string::npos)
        path.erase(0, data + 6);
    std::size_t start = 0;
    // Strips mixed runs of "\" and ".\" in one go. A leading "..\" matches neither and stays, for
    // find to judge. start never passes the end of path, so compare does not throw.
    for (;;) {
        if (start < path.size() && path[start] == '\\') ++start;
        else if (path.compare(start, 2, ".\\") == 0) start += 2;
        else break;
    }
    path.erase(0, start);
    // A relative "data\textures\a.dds" has no separator before "data", so the search above missed
    // it.
    if (StartsWith(path, "data\\")) path.erase(0, 5);
    if (!Folder.empty()) {
        // With the separator added, "textures2\a.dds" does not pass as lying below "textures" and
        // becomes "textures\textures2\a.dds".
        const std::string folder = FoldName(Folder) + '\\';
        if (!StartsWith(path, folder)) path.insert(0, folder);
    }
    return path;
}

TMeshFiles::TFound TMeshFiles::FindTexture(std::string_view MeshPath) {
    TFound found;
    found.GamePath = GameFilePath(MeshPath, "textures");
    const std::size_t dot = found.GamePath.rfind('.');
    const std::size_t slash = found.GamePath.rfind('\\');
    // A dot counts only after the last separator: in "textures\v1.2\rock" it belongs to the
    // folder, and the name has no extension.
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (extension && found.GamePath.compare(dot, std::string::npos, ".dds") != 0) {
        // The game loads the .dds of a .tga or .bmp that names one.
        const std::string dds = found.GamePath.substr(0, dot) + ".dds";
        if (std::string where = Where(dds); !where.empty()) {
            found.GamePath = dds;
            found.Where = std::move(where);
            return found;
        }
    }
    // Reached when the name has no extension, is a .dds already, or has no .dds beside it.
    // GamePath then keeps the extension the mesh gave, even when Where comes back empty.
    found.Where = Where(found.GamePath);
    return found;
}

std::shared_ptr<TMeshFiles> DataFolderMeshFiles(std::shared_ptr<const TDataFolder> Data) {
    return std::make_shared<TDataMeshFiles>(std::move(Data));
}

// ---- An archive opened alone ----------------------------------------------------------------

std::vector<std::string> CompanionArchives(const std::string& ArchiveFile) {
    const std::string name = NameOf(ArchiveFile);
    const std::size_t dot = name.rfind('.');
    // A name that has no dot, or starts with its only one, has no stem to match other archives by.
    if (dot == std::string::npos || dot == 0) return {};
    const std::string stem = FoldName(name.substr(0, dot));
    const std::string extension = FoldName(name.substr(dot));
    // The last " - " ends the plugin's name: "My - Mod - Textures.bsa" belongs to "my - mod". A
    // stem without one is the plugin's name itself.
    const std::size_t dash = stem.rfind(" - ");
    const std::string plugin = dash == std::string::npos ? stem : stem.substr(0, dash);
    std::vector<DirItem> items;
    int err = 0;
    if (!ListDir(FolderOf(ArchiveFile), items, err)) return {};
    std::vector<std::string> found;
    const std::string folded = FoldName(name);
    for (const DirItem& item : items) {
        if (!item.isFile || item.lower == folded) continue;
        // The size test keeps the subtraction on the next line from wrapping, and leaves out a
        // file named just ".bsa".
        if (item.lower.size() <= extension.size() ||
            item.lower.compare(item.lower.size() - extension.size(), extension.size(), extension) != 0)
            continue;
        const std::string itemStem = item.lower.substr(0, item.lower.size() - extension.size());
        // The stem must be equal or go on with " - ", so "foobar.bsa" is no companion of
        // "foo.bsa".
        if (itemStem == plugin || StartsWith(itemStem, plugin + " - "))
            found.push_back(FolderOf(ArchiveFile) + '/' + item.name);
    }
    // The plugin's own archive first, then the others by name.
    const auto key = [&](const std::string& File) {
        const std::string n = FoldName(NameOf(File));
        // false sorts before true, so the archive named exactly after the plugin comes first. The
        // folded name then decides, which makes the order independent of how the folder was
        // listed.
        return std::make_pair(n != plugin + extension, n);
    };
    std::sort(found.begin(), found.end(),
              [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
    return found;
}

std::string LooseDataFolderOf(const std::string& ArchiveFile) {
    // Without a slash FolderOf would give ".", which says nothing about the folder's real name.
    if (ArchiveFile.find('/') == std::string::npos) return {};
    const std::string folder = FolderOf(ArchiveFile);
    if (!SameName(NameOf(folder), "data") || !IsFolder(folder)) return {};
    return folder;
}

struct TArchiveMeshFiles::TPlace {
    // Borrowed in both cases: from the caller for the archive opened alone, or from Owned for a
    // companion.
    const TBSA* Archive = nullptr;
    std::unique_ptr<TBSA> Owned; // a companion
    std::string Name;
    // Keyed by GameFilePath, the same form find looks up. The pointers lead into Archive's own
    // file lists, so they hold only while it lives and those lists stay unchanged.
    std::unordered_map<std::string, const TBSAFile*> Index;

    void MakeIndex() {
        // emplace keeps the first entry when two paths in the archive come to the same key.
        for (const TBSAFolder* folder : Archive->getFolders())
            for (const TBSAFile& file : folder->Files) Index.emplace(GameFilePath(file.ArchivePath()), &file);
    }
};

TArchiveMeshFiles::TArchiveMeshFiles(const TBSA& Archive, TNameEncoding Encoding)
    : archive_(Archive), encoding_(Encoding) {}

TArchiveMeshFiles::~TArchiveMeshFiles() = default;

// Must run under lock_, since it fills places_ and loose_ without locking itself. The order in
// which places are added is the order find searches them: the archive itself, then its companions.
void TArchiveMeshFiles::open() {
    if (opened_) return;
    // Set before the work, so the companions are looked for once, whatever comes of it.
    opened_ = true;
    auto own = std::make_unique<TPlace>();
    own->Archive = &archive_;
    own->Name = archive_.getFileName(false);
    own->MakeIndex();
    places_.push_back(std::move(own));
    const std::string full = archive_.getFileName(true);
    for (const std::string& companion : CompanionArchives(full)) {
        auto place = std::make_unique<TPlace>();
        place->Owned = std::make_unique<TBSA>();
        // One that cannot be read lends nothing.
        if (!place->Owned->Load(companion, nullptr, encoding_).empty()) continue;
        place->Archive = place->Owned.get();
        place->Name = NameOf(companion);
        place->MakeIndex();
        places_.push_back(std::move(place));
    }
    loose_ = LooseDataFolderOf(full);
}

// Three outcomes: an entry with Where set to its archive's name; null with Where "loose" and Loose
// the file's path; or null with both left as they were. Callers pass empty strings and tell the
// last two apart by that.
const TBSAFile* TArchiveMeshFiles::find(const std::string& GamePath, std::string& Where, std::string& Loose) {
    open();
    const std::string key = GameFilePath(GamePath);
    for (const auto& place : places_)
        if (auto it = place->Index.find(key); it != place->Index.end()) {
            Where = place->Name;
            return it->second;
        }
    // A path that climbs out of Data names nothing the game loads.
    if (!loose_.empty() && IsSafeArchivePath(key)) {
        std::string relative = key;
        // Loose files are looked up on disk, where the separator is '/', while the indexes use
        // '\'.
        std::replace(relative.begin(), relative.end(), '\\', '/');
        // The name on disk may differ in case from the folded key, hence the lookup without regard
        // to case. Folders and special files are not taken as a match.
        if (std::string file = ResolveNoCase(loose_, relative);
            !file.empty() && !IsFolder(file) && std::filesystem::is_regular_file(file)) {
            Where = "loose";
            Loose = std::move(file);
        }
    }
    return nullptr;
}

std::string TArchiveMeshFiles::Where(const std::string& GamePath) {
    std::lock_guard guard(lock_);
    std::string where, loose;
    find(GamePath, where, loose);
    return where;
}

std::string TArchiveMeshFiles::Read(const std::string& GamePath, std::vector<std::uint8_t>& Bytes,
                                    std::uint64_t Limit) {
    std::string where, loose;
    const TBSAFile* entry = nullptr;
    {
        // The lock covers the lookup alone, so threads do not wait for each other's reading and
        // unpacking. The entry stays valid afterwards because places_ does not change once open
        // has run.
        std::lock_guard guard(lock_);
        entry = find(GamePath, where, loose);
    }
    if (entry) return ReadEntry(*entry, Bytes, Limit);
    if (!loose.empty()) return ReadLoose(loose, Bytes, Limit);
    return GamePath + ": not found";
}
