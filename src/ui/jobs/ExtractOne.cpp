// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExtractOne.h"

#include <exception>
#include <string_view>

#include "Platform.h"
#include "SoundDecoder.h"
#include "Text.h"

bool QuotesFile(const std::string& Reason, std::string_view Name) {
    // With an empty name the search text would be a lone quote mark, which matches any quoted path
    // ending in a slash.
    if (Name.empty()) return false;
    // Messages quote names with their control characters spelled out.
    const std::string quotedEnd = Printable(Name) + '"';
    // A match inside a longer name doesn't count, so the search goes on: for "a.nif", the text
    // "meshes/ba.nif" has b before the match and is passed over, while "meshes/a.nif" is accepted.
    for (std::size_t at = Reason.find(quotedEnd); at != std::string::npos;
         at = Reason.find(quotedEnd, at + 1)) {
        if (at == 0) continue;
        const char before = Reason[at - 1];
        if (before == '"' || before == '/' || before == '\\') return true;
    }
    return false;
}

TExtractConverter WindowConverter(const TConvertOptions& Options) {
    return TExtractConverter(
        Options, [](std::span<const std::uint8_t> Bytes) { return DecodeSound(Bytes); });
}

void ExtractIntoFolder(const TBSAFile& File, const std::string& Folder, TBSAExtractResult& Result,
                       const TExistingQuestion& OnExisting, const TEntryConverter* Converter) {
    // extractFiles reuses one Result for its whole loop; a Skipped left from the file before would
    // make reportExtracted count a failure here as a skip.
    Result.Skipped = false;
    if (File.Name.empty() || !IsSafeArchivePath(File.Name)) {
        Result.Success = false;
        Result.ErrorMsg = "Unsafe path " + Quoted(File.ArchivePath());
        return;
    }
    std::string target = Folder;
    // An empty Folder stays empty, since adding a slash would turn it into the root directory.
    if (!target.empty() && target.back() != '/') target += '/';
    // A standard exception becomes this file's failure, so the caller's loop goes on to the next
    // file.
    try {
        File.ExtractTo(target + ToNativePath(File.Name), Result, OnExisting, Converter);
    } catch (const std::exception& e) {
        Result.Success = false;
        Result.ErrorMsg = e.what();
    }
}

std::string FailureLine(const TBSAFile& File, const std::string& Reason) {
    if (QuotesFile(Reason, File.Name)) return Reason;
    return Printable(File.ArchivePath()) + ": " + Reason;
}

TMessage FailuresMessage(std::size_t Failed, std::size_t Total,
                         const std::vector<std::string>& Errors, std::size_t Unlisted) {
    const auto text = [](const std::string& Line) {
        return QString::fromUtf8(Line.data(), static_cast<qsizetype>(Line.size()));
    };
    QString details;
    for (const std::string& line : Errors)
        details += text(line) + u'\n';
    if (Unlisted > 0)
        details +=
            QStringLiteral("... and ") + QString::number(Unlisted) + QStringLiteral(" more\n");
    // Errors may be empty, so front() is read only after the check; trimmed() drops the newline
    // after the last detail line.
    return {QStringLiteral("Complete with errors: ") + QString::number(Failed) +
                QStringLiteral(" of ") + QString::number(Total) +
                QStringLiteral(" files were not extracted\n") +
                (Errors.empty() ? QString() : text(Errors.front())),
            TMessageIcon::Warning, details.trimmed()};
}
