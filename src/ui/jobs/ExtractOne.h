// SPDX-License-Identifier: GPL-3.0-or-later
// One entry written for a command of the window (a file of the list, a
// drag), and how messages name an entry that failed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Bsa.h"
#include "EntryConvert.h"

struct TMessage;

// Writes File into the existing folder Folder under its own name. A name
// that would leave the folder, and damaged data, fail this file alone, with
// the reason in Result. A file there already is replaced unless OnExisting,
// when given, says otherwise (Result.Skipped then).
// With Converter, it is written as what that converts it into.
void ExtractIntoFolder(const TBSAFile& File, const std::string& Folder, TBSAExtractResult& Result,
                       const TExistingQuestion& OnExisting = nullptr,
                       const TEntryConverter* Converter = nullptr);

// The conversions the windows extract through, with the sound decoder the
// preview uses.
TExtractConverter WindowConverter(const TConvertOptions& Options);

// A failure as messages list it: the reason, after the entry's archive path
// unless the reason quotes the file already ("Can't create file \"...\"").
std::string FailureLine(const TBSAFile& File, const std::string& Reason);

// Whether Reason quotes a path that ends with the file's name, as the
// messages about writing a file do ("Can't create file \"...\\name\"").
bool QuotesFile(const std::string& Reason, std::string_view Name);

// The box that ends a run in which Failed of Total files failed: the first
// failure in the text, every listed one (and how many more) in the details.
TMessage FailuresMessage(std::size_t Failed, std::size_t Total,
                         const std::vector<std::string>& Errors, std::size_t Unlisted);
