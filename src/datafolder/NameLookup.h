// SPDX-License-Identifier: GPL-3.0-or-later
// File names as Windows compares them, on a file system that tells case
// apart: names folded the Windows way, entries found without regard to
// case, and a folder's entries with their types. Used wherever the Data
// folder's code looks for a file the game (or a mod manager) names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A file name as Windows compares names: A-Z and the letters of
// Windows-1252 (À-Þ, Š, Œ, Ž, Ÿ; UTF-8 here) in lower case, other bytes as
// they are.
std::string FoldName(std::string_view Name);
// Folds the Size bytes at Text in place, as FoldName does: one rule for
// plugin and archive names and for the paths of the merged index.
void FoldNameInPlace(char* Text, std::size_t Size);
inline bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && FoldName(a) == FoldName(b);
}

// The entry of Dir named Name, compared as FoldName does (an exact match
// first): its full path, or "" when there is none.
std::string FindNoCase(const std::string& Dir, std::string_view Name);
// Dir followed by the '/'-separated Relative, each segment found without
// regard to case; "" when a segment is missing.
std::string ResolveNoCase(const std::string& Dir, std::string_view Relative);

// True when Path names a folder (through links).
bool IsFolder(const std::string& Path);

struct DirItem {
    std::string name, lower; // lower: folded as Windows compares names
    bool isDir = false, isFile = false;
    bool isLink = false;
};

// The entries of a folder with their types (links followed); false, with
// the errno in err, when the folder cannot be read.
bool ListDir(const std::string& dir, std::vector<DirItem>& items, int& err);
