// SPDX-License-Identifier: GPL-3.0-or-later
// A new archive from a folder: the choices, the packing with its progress,
// and the new archive opened in the window.
#include "MainWindow.h"

#include <QFileInfo>
#include <QStringList>

#include "BackgroundWork.h"
#include "CoreText.h"
#include "NewArchiveDialog.h"
#include "PackDialog.h"
#include "Settings.h"
#include "Platform.h"

TNewArchiveDialog* MainWindow::newArchiveDialog() {
    if (!newArchiveDialog_) newArchiveDialog_ = new TNewArchiveDialog(platform_, this);
    return newArchiveDialog_;
}

TPackDialog* MainWindow::packDialog() {
    if (!packDialog_) packDialog_ = new TPackDialog(platform_, this);
    return packDialog_;
}

void MainWindow::newArchiveFromFolder() {
    if (busy()) return;
    TNewArchiveDialog* choices = newArchiveDialog();
    TPackDialog* progress = packDialog();
    {
        TBusyScope busy(busyDepth_);
        // The dialog keeps what was chosen last for the next time.
        if (platform_.ShowModal(choices) != QDialog::Accepted) return;
        progress->setJob(choices->takeSource(), choices->takePlan());
        platform_.ShowModal(progress);
    }
    const TPackDialog::TOutcome outcome = progress->outcome();
    const std::vector<std::string> notes = progress->plan().notes;
    progress->clearJob();
    if (!outcome.Ran) return;
    if (outcome.Stopped) {
        platform_.ShowMessage({QStringLiteral("Packing stopped; nothing was written"),
                               TMessageIcon::Information,
                               {}});
        return;
    }
    if (!outcome.Written) {
        platform_.ShowMessage({FromCore(outcome.Error), TMessageIcon::Error, {}});
        return;
    }
    const QString first = FromCore(outcome.Report.written.front());
    if (settings_) settings_->SetOpenFolder(QFileInfo(first).absolutePath());
    openArchive(first);
    // What the user should know of the result: sizes the game cannot load
    // first, then how the files were spread, what was left out and what
    // an earlier pack left that went.
    QStringList lines;
    for (const std::string& warning : outcome.Report.warnings)
        lines << FromCore(warning);
    for (const std::string& note : notes)
        lines << FromCore(note);
    for (const std::string& note : outcome.Report.notes)
        lines << FromCore(note);
    if (!lines.isEmpty())
        platform_.ShowMessage(
            {lines.join(u'\n'),
             outcome.Report.warnings.empty() ? TMessageIcon::Information : TMessageIcon::Warning,
             {}});
}
