// SPDX-License-Identifier: GPL-3.0-or-later
// Several archives in one window: each a root of the tree. The archive of
// the root selected last is currentArchive, the one the commands that act on
// "the archive" use (Close, Properties, the changes and Save); the others
// wait beside it with their own pending changes, and take its place when a
// node of theirs is selected. What works on files (the list, the search,
// extraction, drags, the preview) takes each file's own archive.
#include "MainWindow.h"

#include <QFileInfo>
#include <QMimeData>
#include <QTimer>

#include "ArchiveEdit.h"
#include "CommandLine.h"
#include "CoreText.h"
#include "ExtractDialog.h"
#include "FileList.h"
#include "FileSearch.h"
#include "FolderTree.h"
#include "NumberText.h"

void MainWindow::openArchivesWhenShown(const QStringList& Arguments) {
    QStringList fileNames;
    for (const QString& argument : Arguments)
        fileNames << ArchivePathFromArgument(argument);
    // The list is captured by value because the lambda runs after this method has returned, when
    // Arguments may be gone. With the window as context, the call is dropped if the window is
    // destroyed first.
    QTimer::singleShot(0, this, [this, fileNames] { openArchives(fileNames); });
}

void MainWindow::reopenInPlace(const QString& FileName) {
    if (otherArchives_.empty()) return openArchive(FileName);
    // The flag is up for this one open alone, so that a later open replaces everything shown
    // again.
    replaceActive_ = true;
    openArchives({FileName});
    replaceActive_ = false;
}

void MainWindow::closeAllArchives() {
    if (busy() || !settleAllPendingChanges()) return;
    // Counted before the tree is cleared: openArchiveList() walks the tree's top nodes and gives
    // nothing once no archive is shown.
    const std::size_t count = openArchiveList().size();
    find_->End();
    clearViews();
    folderTreeModel->Clear();
    releaseArchive();
    releaseOtherArchives();
    // otherArchives_ is empty by now, so this takes the one-archive path and the list stops naming
    // archives.
    updateSearchArchives();
    if (count > 0)
        setStatus(count == 1 ? QStringLiteral("1 archive closed")
                             : QString::number(count) + QStringLiteral(" archives closed"));
    updateEditActions();
}

std::vector<const TBSA*> MainWindow::openArchiveList() const {
    std::vector<const TBSA*> list;
    if (!showingArchive()) return list;
    // In the tree's order: each root is currentArchive's or another's.
    for (const auto& top : folderTreeModel->TopNodes()) {
        // A root that no entry of otherArchives_ claims belongs to currentArchive. With roots A, B
        // and C, and A and C held by others, B falls to currentArchive and the list is A, B, C.
        const TBSA* archive = currentArchive.get();
        for (const TOtherArchive& other : otherArchives_)
            if (other.Root == top.get()) archive = other.Archive.get();
        if (archive) list.push_back(archive);
    }
    return list;
}

// Compares folders by address, not by path, so archives that contain the same paths are still told
// apart. File must belong to an archive that is still loaded, since its folder is read.
const TBSA* MainWindow::archiveOfFile(const TBSAFile* File) const {
    if (!File) return nullptr;
    auto holds = [&](const TBSA& Archive) {
        for (const TBSAFolder* folder : Archive.getFolders())
            if (folder == File->Folder()) return true;
        return false;
    };
    if (currentArchive && holds(*currentArchive)) return currentArchive.get();
    for (const TOtherArchive& other : otherArchives_)
        if (holds(*other.Archive)) return other.Archive.get();
    return nullptr;
}

void MainWindow::activateArchiveOf(const TTreeNode* Node) {
    if (!Node || otherArchives_.empty() || busy()) return;
    // Top nodes hang below a parent that has none itself, so the climb stops one level short of
    // it. From "armor" in "textures" in A's root it goes up two steps and ends at A's root.
    const TTreeNode* root = Node;
    while (root->Parent && root->Parent->Parent)
        root = root->Parent;
    for (TOtherArchive& other : otherArchives_) {
        if (other.Root != root) continue;
        // Must be read before other.Root is overwritten: activeRoot() finds its node by
        // elimination, from the roots the others hold.
        const TTreeNode* shown = activeRoot();
        // The two archives trade places. With A current and B waiting, selecting a node of B
        // leaves B current and the same entry holding A, its changes and its root. A node of A
        // itself matches no entry and changes nothing.
        std::swap(currentArchive, other.Archive);
        std::swap(edit_, other.Edit);
        other.Root = shown;
        // Both folder lists still describe the archive that was current, so one is read again and
        // the other emptied.
        archiveFolders = currentArchive->getFolders();
        foldersToExtract.clear();
        updateEditActions();
        return;
    }
}

const TTreeNode* MainWindow::activeRoot() const {
    for (const auto& top : folderTreeModel->TopNodes()) {
        bool other = false;
        for (const TOtherArchive& archive : otherArchives_)
            other = other || archive.Root == top.get();
        if (!other) return top.get();
    }
    return nullptr;
}

void MainWindow::clearTree() {
    if (otherArchives_.empty()) return folderTreeModel->Clear();
    folderTreeModel->RemoveRoot(activeRoot(), true);
}

void MainWindow::updateSearchArchives() {
    const bool several = !otherArchives_.empty();
    fileListModel->SetNameArchives(several);
    if (!several) {
        fileSearch->SetArchive(currentArchive ? currentArchive->getFolders() : TBSAFolders{});
        return;
    }
    // Built from openArchiveList(), so the tree must already show the archives' roots when this is
    // called.
    std::vector<TSearchIndex::TArchive> archives;
    for (const TBSA* archive : openArchiveList())
        archives.push_back({FromCore(archive->getFileName(false)), archive->getFolders()});
    fileSearch->SetArchives(std::move(archives));
}

void MainWindow::updateArchivesTitle() {
    const std::vector<const TBSA*> open = openArchiveList();
    // One archive with changes is enough for the star, even if it is not the current one: three
    // archives with one changed give "*3 archives - " and the base title.
    bool pending = hasPendingChanges();
    for (const TOtherArchive& other : otherArchives_)
        pending = pending || (other.Edit && other.Edit->Pending());
    if (open.empty()) return setWindowTitle(baseTitle_);
    const QString name = open.size() == 1
                             ? PrintableName(open.front()->getFileName(false))
                             : QString::number(open.size()) + QStringLiteral(" archives");
    setWindowTitle((pending ? QStringLiteral("*") : QString()) + name + QStringLiteral(" - ") +
                   baseTitle_);
}

bool MainWindow::settleAllPendingChanges() {
    if (!settlePendingChanges()) return false;
    // Each other archive with changes is made the one shown, and asked about.
    for (std::size_t round = 0; round < otherArchives_.size(); ++round) {
        const TTreeNode* root = nullptr;
        for (const TOtherArchive& other : otherArchives_)
            if (other.Edit && other.Edit->Pending()) root = other.Root;
        if (!root) return true;
        activateArchiveOf(root);
        if (!settlePendingChanges()) return false;
    }
    return true;
}

void MainWindow::expandRoots() {
    if (otherArchives_.empty()) return;
    for (const auto& root : folderTreeModel->TopNodes())
        folderTree->expand(folderTreeModel->IndexFromNode(root.get()));
}

void MainWindow::releaseOtherArchives() {
    // The search and the extraction dialog may refer to their entries.
    fileSearch->SetArchive({});
    if (extractDialog_) extractDialog_->clearJob();
    otherArchives_.clear();
}

// The first file stands for the whole selection, even if it spans several archives. An empty
// selection, or a file no open archive holds, takes currentArchive's name, or "" without one.
std::string MainWindow::selectionArchiveName(const std::vector<const TBSAFile*>& Files) const {
    const TBSA* archive = Files.empty() ? nullptr : archiveOfFile(Files.front());
    if (!archive) return currentArchive ? currentArchive->getFileName(false) : std::string();
    return archive->getFileName(false);
}

QStringList MainWindow::droppedArchives(const QMimeData* Data) {
    QStringList archives;
    if (!Data || !Data->hasUrls()) return archives;
    for (const QUrl& url : Data->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        // Only the part after the last dot counts, in either case: "Mod.BA2" is taken,
        // "mod.bsa.zip" is not. Other URLs are skipped without refusing the rest.
        const QString suffix = QFileInfo(path).suffix();
        if (suffix.compare(QStringLiteral("bsa"), Qt::CaseInsensitive) == 0 ||
            suffix.compare(QStringLiteral("ba2"), Qt::CaseInsensitive) == 0)
            archives << path;
    }
    return archives;
}
