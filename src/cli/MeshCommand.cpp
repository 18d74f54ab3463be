// SPDX-License-Identifier: GPL-3.0-or-later
// pelkran-cli mesh: writes a NIF entry of an archive out as glTF or OBJ.
#include "Cli.h"
#include "MeshEntry.h"
#include "MeshExport.h"
#include "Options.h"
#include "Text.h"

namespace cli {
namespace {

// Checks the arguments, then loads the archive, finds the entry, reads it as a mesh and exports
// it, stopping at the first step that fails. Only an entry that cannot be read as a mesh gives
// kSomeFailed; a failed load, lookup or export gives kUnusable.
int Run(const std::vector<std::string>& argv) {
    TParsedArgs parsed;
    if (!ParseOptions(argv, {}, parsed)) return Usage();
    const std::vector<std::string>& args = parsed.Operands;
    if (args.size() != 3) {
        Error("mesh needs ARCHIVE, ENTRY and OUT");
        return Usage();
    }
    // Has no value until MeshExportFormatFor accepts the ending of OUT. Doing this before the load
    // lets a wrong name fail without reading the archive.
    MeshExportFormat format;
    if (!MeshExportFormatFor(args[2], format)) {
        Error("OUT must end in .glb, .gltf or .obj: " + Quoted(args[2]));
        return Usage();
    }
    TBSA archive;
    if (std::string msg = archive.Load(args[0], nullptr, gEncoding); !msg.empty()) {
        Error(msg);
        return kUnusable;
    }
    // One index serves the entry, its material files and its textures. It holds pointers into the
    // archive, so it must be declared after it and not outlive it.
    const TArchiveFiles files(archive);
    TBSAFile* file = files.Find(args[1]);
    if (!file) {
        Error("no entry " + Quoted(args[1]) + " in " + Quoted(args[0]));
        return kUnusable;
    }
    const std::string name = file->ArchivePath();
    NifModel model;
    if (std::string why = ReadMeshEntry(*file, files, model); !why.empty()) {
        Error(name + ": " + why);
        return kSomeFailed;
    }
    for (const std::string& note : model.notes) Error(name + ": " + note);
    std::vector<std::string> notes;
    // The callback looks textures up as given and then below "textures", so "armor\a.dds" is also
    // tried as "textures\armor\a.dds".
    const std::string msg = ExportMesh(
        model, args[2], format,
        [&files](std::string_view path, std::vector<std::uint8_t>& out) { return files.Read(path, "textures", out); },
        &notes, archive.fileId());
    // Printed before msg is tested, so that notes gathered ahead of a failed export are not lost.
    for (const std::string& note : notes) Error(name + ": " + note);
    if (!msg.empty()) {
        Error(msg);
        return kUnusable;
    }
    return kOk;
}

} // namespace

extern const TCommand kMeshCommand = {
    "mesh",
    "  pelkran-cli mesh ARCHIVE ENTRY OUT\n",
    "mesh     writes the mesh ENTRY (a .nif of Morrowind to Fallout 76) into\n"
    "         OUT: a name ending in .glb or .gltf gets glTF 2.0 (one primitive\n"
    "         per shape with positions, normals, UVs and colours, each shape's\n"
    "         place in the scene, Y up, metres: one game unit is 0.0142875 m),\n"
    "         its diffuse textures found in the same archive as PNG (inside a\n"
    "         .glb, beside a .gltf); one ending in .obj gets OBJ and MTL in\n"
    "         game units as stored, the textures beside. What was left out is\n"
    "         said on standard error; a mesh that cannot be read ends with\n"
    "         exit status 1.\n",
    Run,
};

} // namespace cli
