#include "MeshExport.h"

bool MeshExportFormatFor(const std::string&, MeshExportFormat&) { return false; }

std::string ExportMesh(const NifModel&, const std::string&, MeshExportFormat, const NifFileLookup&,
                       std::vector<std::string>*) {
    return "mesh export is not available yet";
}
