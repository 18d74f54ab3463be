// One entry written for a command of the window (a file of the list, a
// drag), and how messages name an entry that failed.
#pragma once

#include <string>

#include "bsa.h"

// Writes File into the existing folder Folder under its own name. A name
// that would leave the folder, and damaged data, fail this file alone, with
// the reason in Result.
void ExtractIntoFolder(const TBSAFile& File, const std::string& Folder, TBSAExtractResult& Result);

// A failure as messages list it: the reason, after the entry's archive path
// unless the reason quotes the file already ("Can't create file \"...\"").
std::string FailureLine(const TBSAFile& File, const std::string& Reason);
