// SPDX-License-Identifier: GPL-3.0-or-later
// Drag and drop: an archive dropped on the window opens; the list's files
// and the tree's folders dragged out are extracted for the drop target.
#include "MainWindow.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include "BackgroundWork.h"
#include "CoreText.h"
#include "Cpus.h"
#include "DragOut.h"
#include "ExtractDialog.h"
#include "ExtractOne.h"
#include "FileList.h"
#include "FolderTree.h"
#include "Platform.h"

// ---- Dropping in -------------------------------------------------------------------------

QString MainWindow::droppedArchive(const QMimeData* Data) {
    // Only files: a text that looks like a path is not taken.
    if (!Data || !Data->hasUrls()) return {};
    // The name alone is judged here and the file is not opened, which keeps the test light enough
    // to repeat on each move of the pointer. When several archives are dropped together, the first
    // in the drag's own order is taken and the rest are ignored.
    for (const QUrl& url : Data->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        // suffix() gives what follows the last dot, so "Mod.v2.BA2" yields "BA2", which matches
        // below whatever its case.
        const QString suffix = QFileInfo(path).suffix();
        if (suffix.compare(QStringLiteral("bsa"), Qt::CaseInsensitive) == 0 ||
            suffix.compare(QStringLiteral("ba2"), Qt::CaseInsensitive) == 0)
            return path;
    }
    // The empty string is the refusal: the three handlers below test for it with isEmpty().
    return {};
}

namespace {

// The local files and folders a drag offers.
QStringList DroppedPaths(const QMimeData* Data) {
    QStringList paths;
    if (!Data || !Data->hasUrls()) return paths;
    for (const QUrl& url : Data->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

} // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* Event) {
    // A drag that started here (it has a source in this program) is never
    // taken back. Files and folders that are no archive go into the
    // archive shown, in the folder of the tree they are dropped on.
    if (!busy() && !Event->source() &&
        (!droppedArchive(Event->mimeData()).isEmpty() ||
         (currentArchive && showingArchive() && !DroppedPaths(Event->mimeData()).isEmpty())))
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* Event) {
    if (!busy() && !Event->source() &&
        (!droppedArchive(Event->mimeData()).isEmpty() ||
         (currentArchive && showingArchive() && !DroppedPaths(Event->mimeData()).isEmpty())))
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void MainWindow::dropEvent(QDropEvent* Event) {
    const QStringList archives = droppedArchives(Event->mimeData());
    const QString archive = archives.value(0);
    const QStringList paths = DroppedPaths(Event->mimeData());
    if (!busy() && !Event->source() && archive.isEmpty() && !paths.isEmpty() && currentArchive &&
        showingArchive()) {
        // Into the folder under the pointer, else the one selected; added
        // once the drop has ended, so that the file manager is not held.
        const QPoint at = folderTree->viewport()->mapFrom(this, Event->position().toPoint());
        const TTreeNode* node = folderTreeModel->NodeFromIndex(folderTree->indexAt(at));
        if (!node) node = selectedNode();
        // Into the archive of that folder's root.
        activateArchiveOf(node);
        const QString folder = folderPathOf(node);
        Event->acceptProposedAction();
        QTimer::singleShot(0, this, [this, paths, folder] {
            // The node is found again by its path: the tree may be new by now.
            TTreeNode* target = const_cast<TTreeNode*>(activeRoot());
            for (const QString& part : folder.split(u'\\', Qt::SkipEmptyParts)) {
                TTreeNode* child = target ? target->FindChild(part) : nullptr;
                if (!child) break;
                target = child;
            }
            addDroppedPaths(paths, target);
        });
        return;
    }
    if (busy() || Event->source() || archive.isEmpty()) {
        Event->ignore();
        return;
    }
    Event->acceptProposedAction();
    // Opened once the drop has ended, so that the file manager is not held
    // while the archive loads.
    // Several dropped together open together.
    QTimer::singleShot(0, this, [this, archives] { openArchives(archives); });
}

// ---- Dragging out ------------------------------------------------------------------------

std::vector<std::string> MainWindow::dragFolders() const {
    return dragFolders_->Folders();
}

void MainWindow::dragSelectedFiles() {
    if (busy()) return;
    settleSearch();
    if (selectedRows().isEmpty()) return;
    std::int64_t bytes = 0;
    const std::optional<std::vector<const TBSAFile*>> selected = selectedFiles(&bytes);
    if (!selected) return;
    const std::vector<const TBSAFile*>& files = *selected;
    const TExtractConverter converter = WindowConverter(dragConversions->Options());
    const TEntryConverter* convert = converter.options().Any() ? &converter : nullptr;
    dragOut(fileList, [&](const std::string& folder) -> std::optional<QList<QUrl>> {
        // Each file in its place, so that files of one name from several
        // folders (search results) are all offered.
        const std::vector<std::string> places = DragPlaces(files);
        std::set<std::string_view> made;
        for (const std::string& place : places) {
            if (!made.insert(place).second) continue;
            if (::mkdir((folder + "/" + place).c_str(), 0700) != 0)
                throw std::runtime_error(WithReason(
                    "Error while creating directory " + Quoted(folder + "/" + place), errno));
        }
        if (DragNeedsProgress(files.size(), bytes)) {
            if (!extractDialog_) return std::nullopt;
            extractDialog_->setFiles(
                files,
                QStringLiteral("Drag: ") +
                    SelectedFilesText(files, selectionArchiveName(files)),
                places);
            if (!extractForDragWithProgress(folder)) return std::nullopt;
        } else {
            std::string failure;
            inBackground([&] {
                TBSAExtractResult result;
                for (std::size_t i = 0; i < files.size() && failure.empty(); ++i) {
                    ExtractIntoFolder(*files[i], folder + "/" + places[i], result, nullptr,
                                      convert);
                    if (!result.Success) failure = FailureLine(*files[i], result.ErrorMsg);
                }
            });
            if (!failure.empty()) {
                platform_.ShowMessage({FromCore(failure), TMessageIcon::Error, {}});
                return std::nullopt;
            }
        }
        QList<QUrl> urls;
        for (std::size_t i = 0; i < files.size(); ++i)
            urls << DraggedFileUrls(folder + "/" + places[i], files[i]->Name, converter);
        return urls;
    });
}

std::optional<std::string> MainWindow::draggedFolderPath(const TTreeNode* Node, QString& Offered) {
    // The node's path below the drag's folder, or for the archive's root
    // node a folder named as the archive without its extension.
    const bool isRoot = !Node->Parent || !Node->Parent->Parent;
    Offered = nodePath(Node);
    if (isRoot) {
        // Just the last extension is dropped: "Mod.v2.bsa" gives "Mod.v2". A name such as ".bsa"
        // leaves nothing, and "...bsa" leaves "..", so both get the fixed name instead.
        Offered = QFileInfo(Node->Text).completeBaseName();
        if (Offered.isEmpty() || Offered == QStringLiteral(".") || Offered == QStringLiteral(".."))
            Offered = QStringLiteral("archive");
    }
    // The check is made on the native form, the same string that is later joined to the drag's
    // folder. Offered keeps the form shown to the user.
    const std::string relative = ToNativePath(Offered.toStdString());
    if (!IsSafeArchivePath(relative)) {
        platform_.ShowMessage(
            {QStringLiteral("Unsafe path ") + QuotedName(Offered), TMessageIcon::Error, {}});
        return std::nullopt;
    }
    return relative;
}

void MainWindow::dragSelectedFolder() {
    if (busy()) return;
    settleSearch();
    const TTreeNode* node = selectedNode();
    if (!node) return;
    QString offered;
    const std::optional<std::string> safe = draggedFolderPath(node, offered);
    if (!safe) return;
    const std::string& relative = *safe;
    // This must stay the same test as in draggedFolderPath(): relative is a name made from the
    // archive's just for the root, and the extraction target below depends on that.
    const bool isRoot = !node->Parent || !node->Parent->Parent;
    // The list is shared with extractSelectedFolder(), and collectFolders() appends to it, so old
    // entries have to go first.
    foldersToExtract.clear();
    collectFolders(node, true);
    std::size_t count = 0;
    for (const TBSAFolder* folder : foldersToExtract)
        count += folder->Files.size();
    dragOut(folderTree, [&](const std::string& folder) -> std::optional<QList<QUrl>> {
        // The folder offered exists even when nothing goes into it.
        std::string error;
        TDestination below(folder);
        // The second call is skipped when the first fails, so error tells of the step that went
        // wrong.
        if (!below.Open(error) || !below.Folder(relative, error).valid())
            throw std::runtime_error("Error while creating directory " +
                                     Quoted(folder + "/" + relative) + ": " + error);
        // The folders' files go under their own paths: below the drag's
        // folder, or below the archive's folder for the root.
        const std::string target = isRoot ? folder + "/" + relative : folder;
        const QString what = QStringLiteral("Drag: Folder: ") + PrintableName(nodePath(node)) +
                             QStringLiteral(" (with subfolders)");
        // For the folder textures/armor the target is the drag's folder itself, as the entries'
        // paths already begin with textures/armor. For the root of Meshes.bsa it is the subfolder
        // Meshes, a name those paths lack.
        if (!extractFoldersForDrag(foldersToExtract, count, target, what)) return std::nullopt;
        // One URL names the deepest folder, so dragging textures/armor hands over armor without
        // the textures above it.
        return QList<QUrl>{
            QUrl::fromLocalFile(QDir::cleanPath(FromCore(folder) + u'/' + FromCore(relative)))};
    });
}

void MainWindow::dragOut(QWidget* Source, const TDragFill& Fill) {
    // The gesture is watched from before the extraction starts, so that a button released while
    // files are written is noticed afterwards.
    const TDragGesture gesture(platform_);
    TBusyScope busy(busyDepth_);
    // Declared outside the command because the scope object inside refers to it; it is read once
    // that scope has ended, whether the command finished or threw.
    std::string left;
    guarded([&] {
        TDragFolderScope scope{*dragFolders_, MakeDragFolder(*dragFolders_), left};
        const std::optional<QList<QUrl>> urls = Fill(scope.Folder);
        // Let go while the files were written: no drag.
        if (!urls || gesture.Ended()) return;
        // Set before the offer, because the drop target may still be reading the files after the
        // drag itself is over; a folder not marked is removed with the scope.
        scope.Offered = true;
        OfferForDrag(platform_, Source, *urls);
    });
    sayWhatDragLeft(left);
}

void MainWindow::sayWhatDragLeft(const std::string& Left) {
    if (!Left.empty()) platform_.ShowMessage({FromCore(Left), TMessageIcon::Warning, {}});
}

bool MainWindow::extractFoldersForDrag(const TBSAFolders& Folders, std::size_t Count,
                                       const std::string& Target, const QString& What) {
    const TBSAFolders folders = Folders;
    // Sizes are read only for a few files; more always get the dialog.
    std::int64_t bytes = 0;
    if (!DragNeedsProgress(Count, 0))
        inBackground([&] {
            for (TBSAFolder* f : folders)
                for (TBSAFile& file : f->Files)
                    bytes += std::max<std::int64_t>(file.GetRealSize(), 0);
        });
    if (DragNeedsProgress(Count, bytes)) {
        if (!extractDialog_) return false;
        extractDialog_->setFolders(folders, What);
        return extractForDragWithProgress(Target);
    }
    std::string failure;
    const unsigned jobs = UsableCpus();
    const TExtractConverter converter = WindowConverter(dragConversions->Options());
    const TEntryConverter* convert = converter.options().Any() ? &converter : nullptr;
    inBackground([&] {
        for (TBSAFolder* f : folders) {
            const TBSAExtractResult result = f->Extract(
                Target, true,
                [&](const std::string&, int Index, TBSAExtractResult& FileResult) {
                    if (FileResult.Success || !failure.empty()) return;
                    failure =
                        FailureLine(f->Files[static_cast<std::size_t>(Index)], FileResult.ErrorMsg);
                    f->StopExtract();
                },
                true, f->SuggestedJobs(jobs), nullptr, convert);
            if (failure.empty() && !result.Success) failure = result.ErrorMsg;
            if (!failure.empty()) return;
        }
    });
    if (!failure.empty()) {
        platform_.ShowMessage({FromCore(failure), TMessageIcon::Error, {}});
        return false;
    }
    return true;
}

bool MainWindow::extractForDragWithProgress(const std::string& Folder) {
    extractDialog_->extractOnShow(FromCore(Folder), dragConversions->Options());
    platform_.ShowModal(extractDialog_);
    const bool wroteAll = extractDialog_->wroteAll();
    extractDialog_->clearJob();
    return wroteAll;
}
