// SPDX-License-Identifier: GPL-3.0-or-later
// The archive window's checks: File > Verify and File > Compare with
// archive... (the dialogs in ArchiveChecks.h).
#include "MainWindow.h"

#include <memory>

#include <QFile>
#include <QFileInfo>

#include "ArchiveChecks.h"
#include "BackgroundWork.h"
#include "ContentHash.h"
#include "CoreText.h"
#include "DataFolder.h"
#include "NumberText.h"
#include "Platform.h"
#include "Settings.h"

// Runs a long check of the open archive in a modal dialog and reports the outcome once that dialog
// closes. Both checks share one dialog, created on first use, and give it a title, a text, a job
// and a function that words the progress. The job writes into objects held by shared pointers,
// which the method reads after ShowModal returns. Verifying ends in a message or a list of damage,
// comparing in a separate window that stays open.
void MainWindow::verifyArchive() {
    if (busy() || !currentArchive) return;
    settleSearch();
    TBusyScope scope(busyDepth_);
    if (!checkDialog_) checkDialog_ = new TArchiveCheckDialog(platform_, this);
    // The job keeps this bare pointer, so currentArchive must not be replaced before the dialog
    // has returned.
    const TBSA* archive = currentArchive.get();
    const QString name = PrintableName(archive->getFileName(false));
    auto result = std::make_shared<TVerifyResult>();
    std::uint64_t entries = 0;
    for (const TBSAFolder* folder : archive->getFolders())
        entries += folder->Files.size();
    checkDialog_->setJob(
        QStringLiteral("Verify"),
        QStringLiteral("Verifying ") + name + QStringLiteral(", ") +
            FormatCount(static_cast<std::int64_t>(entries), "entry", "entries"),
        [archive, result](TArchiveCheckDialog& Dialog) {
            *result = VerifyArchive(
                *archive, [&Dialog](const TVerifyProgress& P) { Dialog.progress(P.Done, P.Total); },
                &Dialog.stopRequested);
            // The closing numbers come from the result itself, not from whichever progress call
            // happened to be last.
            Dialog.progress(result->Checked, result->Entries, true);
        },
        [](std::uint64_t Done, std::uint64_t Total) {
            return QStringLiteral("Checked %1 of %2 entries").arg(Done).arg(Total);
        });
    platform_.ShowModal(checkDialog_);
    // Nothing was checked in this case, and an untouched result with no damage in it could pass
    // for a sound archive.
    if (!checkDialog_->ran()) return;
    // An empty damage list is not enough: a stopped check has not covered everything, so it goes
    // to the result dialog as well.
    if (result->Damaged.empty() && !result->Stopped) {
        platform_.ShowMessage(
            QStringLiteral("All ") +
            FormatCount(static_cast<std::int64_t>(result->Entries), "entry", "entries") +
            QStringLiteral(" of ") + name + QStringLiteral(" are sound"));
        return;
    }
    TVerifyResultDialog dialog(name, *result, this);
    platform_.ShowModal(&dialog);
}

void MainWindow::compareWithArchive() {
    if (busy() || !currentArchive) return;
    const std::optional<QString> name = platform_.OpenFileDialog(
        this, openDialogFilter, settings_ ? settings_->OpenFolder() : QString());
    if (!name || name->isEmpty()) return;
    compareWithArchiveFile(*name);
}

void MainWindow::compareWithArchiveFile(const QString& FileName) {
    if (busy() || !currentArchive) return;
    TBusyScope scope(busyDepth_);
    if (!checkDialog_) checkDialog_ = new TArchiveCheckDialog(platform_, this);
    // Both archives are loaded anew for the comparison window, which keeps
    // them: the open one may be closed while the window stays.
    auto a = std::make_shared<TBSA>();
    auto b = std::make_shared<TBSA>();
    auto diff = std::make_shared<TArchiveDiff>();
    auto error = std::make_shared<std::string>();
    const std::string pathA = currentArchive->getFileName(true);
    const TNameEncoding encodingA = currentArchive->nameEncoding();
    // The name chosen in the window is turned into the bytes the file system uses, which is the
    // form Load gets.
    const std::string pathB = QFile::encodeName(FileName).toStdString();
    // The second archive is read with the window's name encoding, while the open one keeps the
    // encoding it reports itself.
    const TNameEncoding encodingB = nameEncoding_;
    checkDialog_->setJob(
        QStringLiteral("Compare with archive"),
        QStringLiteral("Comparing ") + PrintableName(currentArchive->getFileName(false)) +
            QStringLiteral(" with ") + QFileInfo(FileName).fileName(),
        [=](TArchiveCheckDialog& Dialog) {
            *error = a->Load(pathA, nullptr, encodingA);
            if (error->empty()) *error = b->Load(pathB, nullptr, encodingB);
            // Whichever load failed, the error stays in the shared string for the message below,
            // and no comparison starts.
            if (!error->empty()) return;
            THashCache cache(DefaultHashCachePath());
            *diff = DiffArchives(
                *a, *b, &cache,
                [&Dialog](std::uint64_t Done, std::uint64_t Total) {
                    Dialog.progress(Done, Total);
                },
                &Dialog.stopRequested);
        },
        [](std::uint64_t Done, std::uint64_t Total) {
            // Progress is counted in bytes here, not in entries as when verifying.
            return QStringLiteral("Compared ") + FormatSize(static_cast<std::int64_t>(Done)) +
                   QStringLiteral(" of ") + FormatSize(static_cast<std::int64_t>(Total));
        });
    platform_.ShowModal(checkDialog_);
    if (!checkDialog_->ran()) return;
    if (!error->empty()) {
        platform_.ShowMessage({FromCore(*error), TMessageIcon::Error, {}});
        return;
    }
    for (const std::string& note : diff->Notes)
        platform_.ShowMessage(FromCore(note));
    if (!diffWindow_) diffWindow_ = new TArchiveDiffWindow(this);
    // The window shares both archives but takes the differences by move, so the notes have to be
    // shown before this.
    diffWindow_->setDiff(a, b, std::move(*diff));
    diffWindow_->show();
    diffWindow_->raise();
    diffWindow_->activateWindow();
}
