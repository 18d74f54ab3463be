// Reading the commands' arguments.
#pragma once

#include <string>
#include <vector>

#include "DataFolder.h"

namespace cli {

struct TExtractArgs {
    std::string Archive, Dest;
    std::vector<std::string> Folders;
    unsigned Jobs = 1;
};

// Reads extract's arguments; false after saying what is wrong, with Status
// the exit status to give.
bool ParseExtractArgs(const std::vector<std::string>& Args, TExtractArgs& Out, int& Status);

struct TDataArgs {
    std::string Dir;
    TDataFolderOptions Options;
    bool Conflicts = false, Hash = false, Sources = false;
};

// Reads data's arguments; false after saying what is wrong.
bool ParseDataArgs(const std::vector<std::string>& Args, TDataArgs& Out);

} // namespace cli
