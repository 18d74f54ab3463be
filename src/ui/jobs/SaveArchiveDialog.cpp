// SPDX-License-Identifier: GPL-3.0-or-later
#include "SaveArchiveDialog.h"

#include <QDir>
#include <QLabel>

#include "ArchiveEdit.h"
#include "CoreText.h"

// Saves an edited archive to a given path by passing the run on to TArchiveEdit::Save. setJob
// borrows the edit, which therefore has to outlive the run, and write uses the pointer unchecked
// because start has already asked hasJob.
TSaveArchiveDialog::TSaveArchiveDialog(TPlatform& Platform, QWidget* Owner)
    : TWriteDialog(Platform, Owner, QStringLiteral("SaveArchiveDialog"),
                   QStringLiteral("Save archive"), QStringLiteral("Written")) {}

void TSaveArchiveDialog::setJob(const TArchiveEdit* Edit, std::string Output) {
    edit_ = Edit;
    output_ = std::move(Output);
    showJobText(QStringLiteral("Saving \"") + QDir::toNativeSeparators(FromCore(output_)) + u'"');
    currentFileLabel->clear();
    resetRun();
}

void TSaveArchiveDialog::clearJob() {
    // Only the edit is let go: hasJob turns false, while output() still tells where the last save
    // went.
    edit_ = nullptr;
}

bool TSaveArchiveDialog::write(unsigned Threads, const TPackProgress& Progress,
                               TPackReport& Report, std::string& Error) {
    return edit_->Save(output_, Threads, Progress, Report, Error);
}
