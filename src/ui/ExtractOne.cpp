/*
 * Writes one archive entry into a folder, turning both a refused name and a thrown exception into
 * a failed Result, and words such a failure as one line of a message.
 */
#include "ExtractOne.h"

#include <exception>
#include <string_view>

namespace {

// Whether Reason quotes a path that ends with the file's name, as the
// messages about writing a file do ("Can't create file \"...\\name\"").
bool QuotesFile(const std::string& Reason, std::string_view Name) {
    if (Name.empty()) return false;
    const std::string quotedEnd = std::string(Name) + '"';
    for (std::size_t at = Reason.find(quotedEnd); at != std::string::npos;
         at = Reason.find(quotedEnd, at + 1)) {
        // A match at position 0 has no character before it to check.
        if (at == 0) continue;
        // The character before must start a path part: for a.nif, "...\a.nif" counts but
        // "...\ba.nif" does not.
        const char before = Reason[at - 1];
        if (before == '"' || before == '/' || before == '\\') return true;
    }
    return false;
}

} // namespace

void ExtractIntoFolder(const TBSAFile& File, const std::string& Folder, TBSAExtractResult& Result) {
    if (File.Name.empty() || !IsSafeArchivePath(File.Name)) {
        Result.Success = false;
        Result.ErrorMsg = "Unsafe path \"" + File.ArchivePath() + "\"";
        return;
    }
    std::string target = Folder;
    // The separator is added just once: out and out/ both give out/name.
    if (!target.empty() && target.back() != '/') target += '/';
    try {
        File.ExtractTo(target + ToNativePath(File.Name), Result);
    } catch (const std::exception& e) {
        Result.Success = false;
        Result.ErrorMsg = e.what();
    }
}

std::string FailureLine(const TBSAFile& File, const std::string& Reason) {
    if (QuotesFile(Reason, File.Name)) return Reason;
    return File.ArchivePath() + ": " + Reason;
}
