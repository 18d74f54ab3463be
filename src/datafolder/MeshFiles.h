// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the files a mesh names (its textures and material files) as the
// game finds them: by path, without regard to case, in the places the game
// looks. In a Data folder that is the merged Data (the winning version, from
// whichever archive, mod or loose file); for an archive opened alone it is
// the archive itself, then the archives beside it that the same plugin
// loads, then the loose Data folder the archive sits in, if it sits in one.
// No Qt.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "NameEncoding.h"

class TBSA;
class TBSAFile;
class TDataFolder;

// A path a mesh names as the game looks it up: '/' turned into '\', case
// folded, leading separators and a "data\" folder (or an absolute path up
// to its Data folder) cut. With Folder (e.g. "textures"), a path not below
// that folder is taken as relative to it.
std::string GameFilePath(std::string_view Path, std::string_view Folder = {});

// Where the game finds each file a mesh names, and its bytes. Safe to call
// from several threads at once.
class TMeshFiles {
  public:
    virtual ~TMeshFiles() = default;
    // Where the game finds the file at GamePath (as GameFilePath makes
    // it): the name of the archive or "loose", or "" when it is missing.
    virtual std::string Where(const std::string& GamePath) = 0;
    // Reads it, at most Limit bytes; "" or why it could not be read.
    virtual std::string Read(const std::string& GamePath, std::vector<std::uint8_t>& Bytes,
                             std::uint64_t Limit) = 0;

    // A texture as a mesh names it: its game path (a .tga or .bmp that has
    // a .dds of the same name is that .dds, as the game loads it) and where
    // it lies, or Where "" when it is missing.
    struct TFound {
        std::string GamePath;
        std::string Where;
    };
    TFound FindTexture(std::string_view MeshPath);
};

// The merged Data of a Data folder view, which lives as long as the result.
std::shared_ptr<TMeshFiles> DataFolderMeshFiles(std::shared_ptr<const TDataFolder> Data);

// The archives the plugin that loads ArchiveFile also loads, in the same
// folder: "Foo.bsa" goes with "Foo - Textures.bsa", "Foo - Main.ba2" with
// "Foo - Textures.ba2" (the plugin's name is the archive's up to its last
// " - "). Full paths, the plugin's own archive first and then by name, ArchiveFile
// itself left out.
std::vector<std::string> CompanionArchives(const std::string& ArchiveFile);
// The loose Data folder ArchiveFile sits in: its folder when that is named
// "Data" (any case), else "".
std::string LooseDataFolderOf(const std::string& ArchiveFile);

// An archive opened alone (which must outlive the result and every call
// on it): the archive, its companions (opened on first use), then the
// loose Data folder it sits in.
class TArchiveMeshFiles : public TMeshFiles {
  public:
    TArchiveMeshFiles(const TBSA& Archive, TNameEncoding Encoding);
    ~TArchiveMeshFiles() override;
    std::string Where(const std::string& GamePath) override;
    std::string Read(const std::string& GamePath, std::vector<std::uint8_t>& Bytes,
                     std::uint64_t Limit) override;

  private:
    struct TPlace;
    // Where GamePath lies: the archive's place and entry, or the loose
    // file's path; under lock_.
    const TBSAFile* find(const std::string& GamePath, std::string& Where, std::string& Loose);
    void open();

    const TBSA& archive_;
    TNameEncoding encoding_;
    std::mutex lock_;
    bool opened_ = false;
    std::vector<std::unique_ptr<TPlace>> places_;
    std::string loose_;
};
