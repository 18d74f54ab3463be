// SPDX-License-Identifier: GPL-3.0-or-later
// pelkran-cli info: the properties of an archive, or of one of its entries.
#include "ArchiveInfo.h"
#include "Bsa.h"
#include "Cli.h"
#include "MeshEntry.h"
#include "Options.h"
#include "Text.h"

namespace cli {
namespace {

// Entry paths are matched without regard to letter case, with either separator.
std::string PathKey(std::string_view path) {
    // Both sides of a comparison must go through this key: "Meshes/A.NIF" and "meshes\a.nif" both
    // become "meshes\a.nif".
    std::string key = LowerAscii(path);
    for (char& c : key)
        if (c == '/') c = '\\';
    return key;
}

// Compares the key of each entry in archive order, so the first of two entries with equal keys
// wins. The pointer leads into the folder's own Files, so it is good only while the archive lives
// and that list is not changed.
TBSAFile* FindEntry(const TBSA& archive, const std::string& path) {
    const std::string key = PathKey(path);
    for (TBSAFolder* folder : archive.getFolders())
        for (TBSAFile& file : folder->Files)
            if (PathKey(file.ArchivePath()) == key) return &file;
    return nullptr;
}

// One line per property, its value with control characters spelled out.
bool Print(const TInfoLines& lines) {
    TStdout out;
    for (const TInfoLine& line : lines) {
        out << line.Name << '\t';
        out.Printable(line.Value);
        out << '\n';
    }
    // A failed write shows up here as false, which Run turns into kUnusable.
    return out.Finish();
}

// A mesh's version and its drawable shapes, after the entry's properties.
// A .nif that is not read as a mesh is said so; its properties stand.
int PrintMesh(const TBSA& archive, TBSAFile& file, const std::string& path) {
    NifModel model;
    // An empty text means the mesh was read. The temporary index of the archive lasts until this
    // call ends, long enough for the material files the mesh names to be looked up through it.
    if (std::string why = ReadMeshEntry(file, TArchiveFiles(archive), model); !why.empty()) {
        Error(path + ": not read as a mesh: " + why);
        // The entry's properties are already printed by now, so an unreadable mesh does not change
        // the exit status.
        return kOk;
    }
    TStdout out;
    for (const auto& fields : MeshInfoFields(model)) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // The tab goes before each field but the first, so three fields get two tabs and no
            // line ends in one.
            if (i) out << '\t';
            out.Printable(fields[i]);
        }
        out << '\n';
    }
    return out.Finish() ? kOk : kUnusable;
}

int Run(const std::vector<std::string>& argv) {
    TParsedArgs parsed;
    // With no rules given, an argument such as "-a.nif" is refused as an option; it has to follow
    // "--" to count as an ENTRY.
    if (!ParseOptions(argv, {}, parsed)) return Usage();
    const std::vector<std::string>& args = parsed.Operands;
    if (args.empty() || args.size() > 2) {
        Error("info needs ARCHIVE and at most one ENTRY");
        return Usage();
    }
    TBSA archive;
    if (std::string msg = archive.Load(args[0], nullptr, gEncoding); !msg.empty()) {
        Error(msg);
        return kUnusable;
    }
    if (args.size() == 1) {
        const TArchiveInfo info = ArchiveInfo(archive);
        if (!Print(ArchiveInfoLines(info))) return kUnusable;
        // Tested after printing, so the properties still appear when some sizes are missing and
        // the status is kSomeFailed.
        if (info.UnreadSizes) {
            Error(std::to_string(info.UnreadSizes) + " sizes could not be read");
            return kSomeFailed;
        }
        return kOk;
    }
    TBSAFile* file = FindEntry(archive, args[1]);
    if (!file) {
        Error("no entry " + Quoted(args[1]) + " in " + Quoted(args[0]));
        return kUnusable;
    }
    const TEntryInfo info = EntryInfo(archive, *file);
    if (!Print(EntryInfoLines(info))) return kUnusable;
    // A negative size marks one that could not be read. Returning here also means that a .nif in
    // that state is not tried as a mesh.
    if (info.Size < 0) {
        Error("the size of " + Quoted(info.Path) + " could not be read");
        return kSomeFailed;
    }
    if (IsMeshPath(info.Path)) return PrintMesh(archive, *file, info.Path);
    return kOk;
}

} // namespace

// A const at namespace scope is private to its source file unless declared extern, so the keyword
// is needed for other files to link to the command.
extern const TCommand kInfoCommand = {
    "info",
    "  pelkran-cli info ARCHIVE [ENTRY]\n",
    "info     prints the archive's properties, one per line with a tab between\n"
    "         name and value: format, version, the games that use it, archive\n"
    "         flags and content types in words, compression, counts and total\n"
    "         sizes. With ENTRY (its path in the archive, in any letter case,\n"
    "         '\\' or '/' between folders), the entry's instead: path, sizes,\n"
    "         compression, offset and the name hashes the archive stores; an\n"
    "         ENTRY the archive does not hold ends with exit status 2. A .nif\n"
    "         adds the line Mesh, VERSION, USERVERSION, STREAM, BLOCKS and one\n"
    "         line per shape drawn: Shape, NAME, BLOCKTYPE, VERTICES, TRIANGLES,\n"
    "         MINX MINY MINZ, MAXX MAXY MAXZ (its positions as stored), and its\n"
    "         first texture or the material file its shader names (a .nif not\n"
    "         read as a mesh is said so on standard error).\n",
    Run,
};

} // namespace cli
