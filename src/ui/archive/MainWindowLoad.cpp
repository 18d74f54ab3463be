// SPDX-License-Identifier: GPL-3.0-or-later
// Opening an archive (on a worker, the window live meanwhile), closing it,
// and ending the program.
#include "MainWindow.h"

#include <QFileInfo>
#include <QTimer>

#include "ArchiveEdit.h"
#include "BackgroundWork.h"
#include "CommandLine.h"
#include "CoreText.h"
#include "DataFolderWindow.h"
#include "ExtractDialog.h"
#include "FileList.h"
#include "FileSearch.h"
#include "FolderTree.h"
#include "Platform.h"
#include "Settings.h"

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
    bool inPlace = false; // replaces the archive shown alone, the others staying
};

void MainWindow::chooseAndOpenArchive() {
    if (busy()) return;
    // The dialog opens in the folder it was left in, in this run or before.
    // Several files chosen open together, each a root of the tree.
    const std::optional<QStringList> names = platform_.OpenFilesDialog(
        this, openDialogFilter, settings_ ? settings_->OpenFolder() : QString());
    if (!names || names->isEmpty() || names->front().isEmpty()) return;
    if (settings_) settings_->SetOpenFolder(QFileInfo(names->front()).absolutePath());
    openArchives(*names);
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
    openArchives({FileName});
}

void MainWindow::openArchives(const QStringList& Chosen) {
    // A file named twice opens once.
    QStringList FileNames;
    for (const QString& name : Chosen) {
        const QString path = QFileInfo(name).absoluteFilePath();
        bool named = false;
        for (const QString& before : FileNames)
            named = named || QFileInfo(before).absoluteFilePath() == path;
        if (!named) FileNames << name;
    }
    if (busy() || FileNames.isEmpty()) return;
    const bool inPlace = replaceActive_ && FileNames.size() == 1;
    // Changes not saved to the archives shown are asked about first.
    if (!(inPlace ? settlePendingChanges() : settleAllPendingChanges())) return;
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

            // Each new archive loads and gets its tree on the loading thread,
            // one after the other, while this one lets the window paint the
            // text above. Every command that would release an archive is
            // refused until the open has ended, but Exit and closing the
            // window, which abandon it.
            std::vector<std::shared_ptr<LoadJob>> jobs;
            for (const QString& fileName : FileNames) {
                auto job = std::make_shared<LoadJob>();
                job->fileName = fileName.toStdString();
                job->encoding = nameEncoding_;
                job->inPlace = inPlace;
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
                jobs.push_back(job);
            }
            if (jobs.size() == 1)
                return showLoadedArchive(*jobs.front(), FileNames.front(), t0, shownStatus);
            showLoadedArchives(jobs, FileNames, t0, shownStatus);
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
    // The archives shown before go now, their views first (in place: the
    // one shown alone, its root's place kept for the new one).
    find_->End();
    clearViews();
    if (!Job.inPlace) folderTreeModel->Clear();
    releaseArchive();
    currentArchive = std::move(Job.archive);
    archiveFolders = currentArchive->getFolders();
    if (!Job.inPlace) releaseOtherArchives();
    updateSearchArchives();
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

void MainWindow::showLoadedArchives(std::vector<std::shared_ptr<LoadJob>>& Jobs,
                                    const QStringList& FileNames, std::uint32_t Started,
                                    const QString& ShownStatus) {
    std::vector<std::size_t> loaded;
    QStringList failures;
    for (std::size_t i = 0; i < Jobs.size(); ++i) {
        if (Jobs[i]->result.empty())
            loaded.push_back(i);
        else
            failures << FromCore(Jobs[i]->result);
    }
    if (loaded.empty()) {
        // None opened: as one archive that failed, the last one's reason kept.
        for (std::size_t i = 0; i + 1 < Jobs.size(); ++i)
            platform_.ShowMessage({failures[static_cast<qsizetype>(i)], TMessageIcon::Error, {}});
        return showLoadedArchive(*Jobs.back(), FileNames.back(), Started, ShownStatus);
    }
    // What was shown goes now, its views first.
    find_->End();
    clearViews();
    folderTreeModel->Clear();
    releaseArchive();
    releaseOtherArchives();
    std::int64_t folders = 0, files = 0;
    folderTreeModel->BeginUpdate();
    for (std::size_t n = 0; n < loaded.size(); ++n) {
        LoadJob& job = *Jobs[loaded[n]];
        folders += job.archive->getHeader().folderCount;
        files += job.archive->getHeader().filesCount;
        const TTreeNode* root = folderTreeModel->AdoptRoot(std::move(job.root));
        if (n == 0) {
            currentArchive = std::move(job.archive);
            archiveFolders = currentArchive->getFolders();
        } else {
            otherArchives_.push_back({std::move(job.archive), nullptr, root});
        }
    }
    folderTreeModel->EndUpdate();
    for (const auto& root : folderTreeModel->TopNodes())
        folderTree->expand(folderTreeModel->IndexFromNode(root.get()));
    updateSearchArchives();
    folderTree->setFocus(Qt::OtherFocusReason);
    setStatus(QString::number(loaded.size()) + QStringLiteral(" archives successfully loaded in ") +
              QString::number(platform_.GetTickCount() - Started) +
              QStringLiteral(" ms. Folders: ") + QString::number(folders) +
              QStringLiteral(", Files: ") + QString::number(files));
    for (std::size_t i : loaded)
        rememberArchive(FileNames[static_cast<qsizetype>(i)]);
    updateEditActions();
    for (const QString& failure : failures)
        platform_.ShowMessage({failure, TMessageIcon::Error, {}});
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
    activateArchiveOf(selectedNode());
    if (!settlePendingChanges()) return;
    find_->End();
    // Its root goes; the others stay where they are.
    if (!otherArchives_.empty()) folderTreeModel->RemoveRoot(activeRoot(), false);
    clearViews();
    if (currentArchive) {
        setStatus(QStringLiteral("File ") + QuotedName(currentArchive->getFileName(false)) +
                  QStringLiteral(" closed"));
        releaseArchive();
        // The first of the others, if any, is the one the commands act on now.
        if (!otherArchives_.empty()) {
            currentArchive = std::move(otherArchives_.front().Archive);
            edit_ = std::move(otherArchives_.front().Edit);
            otherArchives_.erase(otherArchives_.begin());
            archiveFolders = currentArchive->getFolders();
        }
        updateSearchArchives();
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
    if (!busy() && !settleAllPendingChanges()) return;
    if (busy() && !abandonLoad()) return;
    // A Data folder being read or hashed is left to end alone as well.
    if (dataWindow_ && !dataWindow_->abandonWork()) return;
    saveSettings();
    // The views refer into the archive: they go first.
    clearViews();
    folderTreeModel->Clear();
    releaseArchive();
    releaseOtherArchives();
    platform_.Terminate();
}
