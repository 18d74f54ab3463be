// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the commands' arguments. Options may come before, between or
// after the operands, as "--name value" or "--name=value"; "--" ends the
// options (what follows is operands, even when it starts with '-'). An
// option that takes a value may be given once.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "DataFolder.h"

namespace cli {

struct TOptionRule {
    const char* Name; // with its dashes: "--jobs"
    bool TakesValue;
};

struct TParsedArgs {
    std::map<std::string, std::string> Values;
    std::set<std::string> Flags;
    std::vector<std::string> Operands;
};

// Sorts Args into options of Rules and operands; false after saying what
// is wrong (an unknown option, a missing value, a value option twice).
bool ParseOptions(const std::vector<std::string>& Args, const std::vector<TOptionRule>& Rules,
                  TParsedArgs& Out);

struct TExtractArgs {
    std::string Archive, Dest;
    // Every archive to extract, Archive the first: one in the form ARCHIVE
    // DEST [FOLDER...], one or more with --to DEST (and no FOLDER).
    std::vector<std::string> Archives;
    std::vector<std::string> Folders;
    unsigned Jobs = 1;
    // --skip-existing: a file already at its place is left as it is
    // (without it, it is replaced).
    bool SkipExisting = false;
    // --to-png, --to-wav, --split-fuz: entries converted on the way out.
    bool ToPng = false, ToWav = false, SplitFuz = false;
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
