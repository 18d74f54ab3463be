// Opening an archive (on a worker, the window live meanwhile), closing it,
// and ending the program.
#include "MainWindow.h"

#include <QFileInfo>
#include <QTimer>

#include "BackgroundWork.h"
#include "CommandLine.h"
#include "CoreText.h"
#include "DataFolderWindow.h"
#include "ExtractDialog.h"
#include "FileList.h"
#include "FileSearch.h"
#include "FolderTree.h"
#include "Settings.h"
#include "Platform.h"

const QString MainWindow::openDialogFilter =
    QStringLiteral("Archives (*.bsa *.ba2);;All files (*)");

// What an open works with on the loading thread. The job owns all of it, so
// that an open abandoned when the program ends (a read that never returns)
// can go on alone without touching the window.
struct MainWindow::LoadJob {
    std::unique_ptr<TBSA> archive = std::make_unique<TBSA>();
    std::string fileName;
    TNameEncoding encoding = TNameEncoding::Automatic;
    std::string result;
    std::unique_ptr<TTreeNode> root;
};

void MainWindow::chooseAndOpenArchive() {
    if (busy()) return;
    // The dialog opens in the folder it was left in, in this run or before.
    const std::optional<QString> name = platform_.OpenFileDialog(
        this, openDialogFilter, settings_ ? settings_->OpenFolder() : QString());
    if (!name || name->isEmpty()) return;
    if (settings_) settings_->SetOpenFolder(QFileInfo(*name).absolutePath());
    openArchive(*name);
}

void MainWindow::openRecentArchive(const QString& FileName) {
    if (busy()) return;
    if (!QFileInfo::exists(FileName)) {
        if (settings_) {
            settings_->RemoveRecentArchive(FileName);
            settings_->Sync();
        }
        fillRecentArchivesMenu();
        platform_.ShowMessage({QStringLiteral("File ") + QuotedName(FileName) +
                                   QStringLiteral(" no longer exists.\nIt has been removed from "
                                                  "the recent archives."),
                               TMessageIcon::Information,
                               {}});
        return;
    }
    openArchive(FileName);
}

void MainWindow::openArchive(const QString& FileName) {
    if (busy()) return;
    // Changes not saved to the archive shown are asked about first.
    if (!settlePendingChanges()) return;
    TBusyScope busy(busyDepth_);
    TLoadingScope loading(loading_);
    loadAbandoned_ = false;
    // What is shown stays (tree, list, status) until the new archive has
    // loaded: an open that fails leaves it as it was.
    const QString shownStatus = statusText();
    guarded([&] {
        try {
            const std::uint32_t t0 = platform_.GetTickCount();
            setStatus(QStringLiteral("Prepare to load file... plaese wait"));

            // The new archive loads and gets its tree on the loading thread,
            // while this one lets the window paint the text above. Every
            // command that would release an archive is refused until the open
            // has ended, but Exit and closing the window, which abandon it.
            auto job = std::make_shared<LoadJob>();
            job->fileName = FileName.toStdString();
            job->encoding = nameEncoding_;
            const bool ended = RunLoad(platform_, work_, [job, this](TLoadReport& Report) {
                job->result = job->archive->Load(
                    job->fileName,
                    [&](std::string_view Name, int Current, int Total) {
                        Report.Progress([&] { showLoadProgress(Name, Current, Total); });
                    },
                    job->encoding);
                if (!job->result.empty()) return;
                Report.Step([&] {
                    setStatus(
                        QStringLiteral("File loaded. Build a folders tree... plaese wait"));
                });
                job->root = buildFolderTree(FromCore(job->archive->getFileName(false)),
                                            job->archive->getFolders());
            });
            // Abandoned (the program is ending), even if the load had just
            // finished: nothing more goes into the window.
            if (!ended || loadAbandoned_) return;
            showLoadedArchive(*job, FileName, t0, shownStatus);
        } catch (...) {
            if (showingArchive() && !loadAbandoned_) setStatus(shownStatus);
            throw;
        }
    });
}

void MainWindow::showLoadedArchive(LoadJob& Job, const QString& FileName, std::uint32_t Started,
                                   const QString& ShownStatus) {
    if (!Job.result.empty()) {
        const QString message = FromCore(Job.result);
        if (showingArchive()) {
            // The archive shown before stays, with what its status said.
            setStatus(ShownStatus);
        } else {
            // With nothing shown, the failed archive is kept, so that Close
            // still applies, and the status says why it failed.
            releaseArchive();
            currentArchive = std::move(Job.archive);
            setStatus(message);
        }
        platform_.ShowMessage({message, TMessageIcon::Error, {}});
        return;
    }
    // The archive shown before goes now, its views first.
    find_->End();
    clearViews();
    releaseArchive();
    currentArchive = std::move(Job.archive);
    archiveFolders = currentArchive->getFolders();
    fileSearch->SetArchive(archiveFolders);
    folderTreeModel->BeginUpdate();
    const TTreeNode* shown = folderTreeModel->AdoptRoot(std::move(Job.root));
    folderTreeModel->EndUpdate();
    folderTree->expand(folderTreeModel->IndexFromNode(shown));
    // The keyboard goes to the tree, however the archive was opened (the
    // menu, a recent archive, a drop, the command line).
    folderTree->setFocus(Qt::OtherFocusReason);

    const TBSAHeader& header = currentArchive->getHeader();
    setStatus(QStringLiteral("File ") + QuotedName(currentArchive->getFileName(false)) +
              QStringLiteral(" successfully loaded in ") +
              QString::number(platform_.GetTickCount() - Started) +
              QStringLiteral(" ms. Folders: ") + QString::number(header.folderCount) +
              QStringLiteral(", Files: ") + QString::number(header.filesCount));
    rememberArchive(FileName);
    updateEditActions();
}

void MainWindow::openArchiveWhenShown(const QString& Argument) {
    const QString fileName = ArchivePathFromArgument(Argument);
    QTimer::singleShot(0, this, [this, fileName] { openArchive(fileName); });
}

void MainWindow::showLoadProgress(std::string_view FileName, int CurrentFile, int TotalFiles) {
    setStatus(QStringLiteral("Reading ") + QuotedName(FileName) + QStringLiteral(", Processed ") +
              QString::number(CurrentFile) + QStringLiteral(" of ") + QString::number(TotalFiles) +
              QStringLiteral(" files (folders)"));
}

std::unique_ptr<TTreeNode> MainWindow::buildFolderTree(const QString& RootText,
                                                       const TBSAFolders& Folders) {
    auto root = std::make_unique<TTreeNode>();
    root->Text = RootText;
    for (TBSAFolder* folder : Folders) {
        // Files at the archive's root (a folder with no name) show with
        // the root node.
        TTreeNode* node =
            folder->Name.empty() ? root.get() : addFolderPath(root.get(), FromCore(folder->Name));
        node->Data = folder;
    }
    SortFolderTree(*root);
    return root;
}

TTreeNode* MainWindow::addFolderPath(TTreeNode* Parent, const QString& Path) {
    // One node per backslash-separated segment, walked without recursion so
    // that a path of any depth is safe.
    TTreeNode* node = Parent;
    qsizetype start = 0;
    for (;;) {
        const qsizetype slash = Path.indexOf(u'\\', start);
        if (slash < 0) return findOrAddChild(node, Path.mid(start));
        node = findOrAddChild(node, Path.mid(start, slash - start));
        start = slash + 1;
    }
}

TTreeNode* MainWindow::findOrAddChild(TTreeNode* Parent, const QString& Text) {
    if (TTreeNode* found = Parent->FindChild(Text)) return found;
    return Parent->AddChild(Text, 1);
}

bool MainWindow::showingArchive() const {
    return !folderTreeModel->TopNodes().empty();
}

bool MainWindow::abandonLoad() {
    if (!loading_ || !work_) return false;
    loadAbandoned_ = true;
    work_->Abandon();
    return true;
}

void MainWindow::closeArchive() {
    if (busy()) return;
    if (!settlePendingChanges()) return;
    find_->End();
    clearViews();
    if (currentArchive) {
        setStatus(QStringLiteral("File ") + QuotedName(currentArchive->getFileName(false)) +
                  QStringLiteral(" closed"));
        releaseArchive();
    }
    updateEditActions();
}

void MainWindow::chooseAndOpenDataFolder() {
    if (busy()) return;
    dataFolderWindow()->chooseAndOpen();
}

DataFolderWindow* MainWindow::dataFolderWindow() {
    if (!dataWindow_) dataWindow_ = new DataFolderWindow(platform_, this);
    return dataWindow_;
}

void MainWindow::exitProgram() {
    if (!busy() && !settlePendingChanges()) return;
    if (busy() && !abandonLoad()) return;
    // A Data folder being read or hashed is left to end alone as well.
    if (dataWindow_ && !dataWindow_->abandonWork()) return;
    saveSettings();
    // The views refer into the archive: they go first.
    clearViews();
    releaseArchive();
    platform_.Terminate();
}
