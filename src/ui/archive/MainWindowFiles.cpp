// SPDX-License-Identifier: GPL-3.0-or-later
// Listing the selected folder, and the commands on the list's files and the
// tree's folders.
#include "MainWindow.h"

#include <algorithm>

#include "BackgroundWork.h"
#include "Browser.h"
#include "CoreText.h"
#include "DragOut.h"
#include "ExtractDialog.h"
#include "ExtractOne.h"
#include "FileList.h"
#include "FileSearch.h"
#include "FolderTree.h"
#include "Platform.h"

namespace {

// Runs one entry's extraction; damaged data fails it with a message that
// names the entry, instead of the codec's bare words.
template <class TExtraction>
void ExtractNamingDamage(const TBSAFile& File, TBSAExtractResult& Result,
                         TExtraction&& Extraction) {
    // These two exception types become an ordinary failed result. Others pass through to
    // inBackground(), which throws them again on the window's thread for guarded() to show.
    try {
        Extraction();
    } catch (const EZLibError& e) {
        Result.Success = false;
        Result.ErrorMsg = Printable(File.ArchivePath()) + ": " + e.what();
    } catch (const ERangeError& e) {
        Result.Success = false;
        Result.ErrorMsg = Printable(File.ArchivePath()) + ": " + e.what();
    }
}

} // namespace

// What the extraction dialog says of a run over Files, the list's selection.
QString SelectedFilesText(const std::vector<const TBSAFile*>& Files,
                          const std::string& ArchiveName) {
    // Files must not be empty, since front() is read below; both callers check the selection
    // first. Comparing with the first file's folder is enough to learn whether they all share one.
    const bool oneFolder = std::all_of(Files.begin(), Files.end(), [&](const TBSAFile* file) {
        return file->Folder() == Files.front()->Folder();
    });
    if (Files.size() == 1)
        return QStringLiteral("File: ") + PrintableName(Files.front()->ArchivePath());
    if (!oneFolder) return QStringLiteral("Selected files of several folders");
    // Files at the root are named by the archive, as the tree's root is.
    const std::string& folder = Files.front()->FolderName();
    // FolderName() is empty for entries at the root, which would leave the sentence without a
    // name.
    return QStringLiteral("Selected files of ") +
           PrintableName(folder.empty() ? ArchiveName : folder);
}

// ---- Folder contents ---------------------------------------------------------------------

void MainWindow::showSelectedFolder() {
    // Checked before the search is ended, so that a refused call leaves the search results in the
    // list.
    if (busy() || !selectedNode()) return;
    find_->End();
    fillFromSelectedFolder();
}

void MainWindow::fillFromSelectedFolder() {
    if (busy()) return;
    TTreeNode* node = selectedNode();
    if (!node) return;
    activateArchiveOf(node);
    TBusyScope busy(busyDepth_);
    guarded([&] {
        fileListModel->Clear();
        // With changes made, the folder as it will be.
        if (edit_) return fillFromEdit(node);
        if (!node->Data) {
            setStatus(node->Children.empty()
                          ? QStringLiteral("Folder is empty")
                          : QStringLiteral("Contains ") +
                                FormatCount(static_cast<std::int64_t>(node->Children.size()),
                                            "folder", "folders"));
            return;
        }
        setStatus(QStringLiteral("Building file list... please wait"));

        // The sizes of compressed entries are read from the archive: the
        // rows are made and sorted on another thread, while this one lets
        // the window paint the text above; then they are shown at once.
        TBSAFolder* folder = node->Data;
        std::int64_t total = 0, unknown = 0;
        std::vector<TListItem> items;
        inBackground(
            [&] {
                items.reserve(folder->Files.size());
                for (TBSAFile& file : folder->Files) {
                    items.push_back(MakeListItem(file));
                    // A size that could not be read (-1) is counted apart.
                    if (file.RealSize >= 0) total += file.RealSize;
                    else ++unknown;
                }
                SortByCaption(items);
            },
            [this] { platform_.ProcessMessages(); });
        const std::size_t count = items.size();
        showRows(std::move(items));
        setStatus(QStringLiteral("Files in folder: ") + QString::number(count) +
                  QStringLiteral(", Total size: ") + TotalSizeText(total, unknown));
    });
}

void MainWindow::showRows(std::vector<TListItem> Items) {
    // The rows go in first, because the chosen order is applied to what the model holds.
    fileListModel->SetItems(std::move(Items));
    browser_->ApplyOrder();
}

void MainWindow::sortFileList(int Column) {
    if (busy()) return;
    browser_->SortBy(Column);
}

int MainWindow::listSortColumn() const {
    return browser_->SortColumn();
}

Qt::SortOrder MainWindow::listSortOrder() const {
    return browser_->SortOrder();
}

void MainWindow::selectAllFiles() {
    if (busy()) return;
    fileList->selectAll();
    fileList->setFocus(Qt::ShortcutFocusReason);
}

// ---- File commands -------------------------------------------------------------------------

const TListItem* MainWindow::firstSelectedItem() {
    // The search is settled before the rows are read, so the selection is looked up in a list that
    // is no longer being worked on. The pointer returned belongs to the model and should not be
    // kept across a change of its rows.
    settleSearch();
    const QList<int> rows = selectedRows();
    return rows.isEmpty() ? nullptr : fileListModel->Item(rows.first());
}

void MainWindow::warnBadFileData() {
    platform_.ShowMessage(
        {QStringLiteral("Bad file data. Pease reopen folder or file"), TMessageIcon::Warning, {}});
}

// Bytes, when given, is added to and not reset, so the caller sets it to zero. After a refusal it
// may hold a partial sum and should be ignored.
std::optional<std::vector<const TBSAFile*>> MainWindow::selectedFiles(std::int64_t* Bytes) {
    const QList<int> rows = selectedRows();
    std::vector<const TBSAFile*> files;
    files.reserve(static_cast<std::size_t>(rows.size()));
    for (int row : rows) {
        const TListItem* item = fileListModel->Item(row);
        // One bad row refuses the whole selection, so that the user does not get part of it while
        // believing it complete.
        if (!item || !item->Data) {
            warnBadFileData();
            return std::nullopt;
        }
        files.push_back(item->Data);
        // A negative size counts as zero: rows of 100, -1 and 50 add 150.
        if (Bytes) *Bytes += std::max<std::int64_t>(item->RealSize, 0);
    }
    return files;
}

void MainWindow::openSelectedFile() {
    if (busy()) return;
    const TListItem* item = firstSelectedItem();
    if (!item) return;
    // The entry's pointer is taken out now, so the rest of the command does not depend on the
    // list's row.
    TBSAFile* file = item->Data;
    if (!file) {
        warnBadFileData();
        return;
    }
    // Held until the method ends: inBackground() keeps the window live, and a command that closed
    // the archive meanwhile would take the entry away from the worker.
    TBusyScope busy(busyDepth_);
    guarded([&] {
        TBSAExtractResult result;
        inBackground(
            [&] { ExtractNamingDamage(*file, result, [&] { file->ExtractToTempFile(result); }); });
        // The private temporary folder goes at the end if nothing stays in it.
        dragFolders_->NoteTempFolder(PrivateTempFolder());
        if (!result.Success) {
            platform_.ShowMessage({FromCore(result.ErrorMsg), TMessageIcon::Error, {}});
            return;
        }
        const QString written = FromCore(result.FileName);
        // A file that did open is not noted for removal, as the program showing it may still need
        // it.
        if (!platform_.OpenDocument(written)) {
            // No program has it open: it goes at the end with the rest.
            dragFolders_->NoteUnopenedFile(result.FileName);
            platform_.ShowMessage(
                {QStringLiteral("There is no program set to open ") + QuotedName(file->Name) +
                     QStringLiteral(".\nThe file was extracted to:\n") + PrintableName(written),
                 TMessageIcon::Information,
                 {}});
        }
    });
}

void MainWindow::saveSelectedFileAs() {
    if (busy()) return;
    const TListItem* item = firstSelectedItem();
    // Having no selection and having a row without its entry are treated alike here: the command
    // ends with no message.
    TBSAFile* file = item ? item->Data : nullptr;
    if (!file) return;
    const std::optional<QString> name = platform_.SaveFileDialog(this, FromCore(file->Name));
    // A cancelled dialog and an empty name both count as no choice.
    if (!name || name->isEmpty()) return;
    TBusyScope busy(busyDepth_);
    guarded([&] {
        TBSAExtractResult result;
        // The worker uses this string by reference, which holds because inBackground() returns
        // after the work is done.
        const std::string target = name->toStdString();
        inBackground(
            [&] { ExtractNamingDamage(*file, result, [&] { file->ExtractTo(target, result); }); });
        if (!result.Success)
            platform_.ShowMessage({FromCore(result.ErrorMsg), TMessageIcon::Error, {}});
    });
}

void MainWindow::extractSelectedFiles() {
    if (busy()) return;
    settleSearch();
    if (selectedRows().isEmpty()) {
        platform_.ShowMessage({QStringLiteral("No files selected"), TMessageIcon::Warning, {}});
        return;
    }
    const std::optional<std::vector<const TBSAFile*>> files = selectedFiles();
    if (!files || !extractDialog_) return;
    extractDialog_->setFiles(*files, SelectedFilesText(*files, selectionArchiveName(*files)));
    TBusyScope busy(busyDepth_);
    platform_.ShowModal(extractDialog_);
}

// ---- Folder extraction ------------------------------------------------------------------------

void MainWindow::extractFolder() {
    extractSelectedFolder(false);
}

void MainWindow::extractFolderWithSubfolders() {
    extractSelectedFolder(true);
}

void MainWindow::extractSelectedFolder(bool WithSubfolders) {
    if (busy()) return;
    settleSearch();
    // Cleared before the node is checked, so that a refused command does not leave the previous
    // list behind.
    foldersToExtract.clear();
    const TTreeNode* node = selectedNode();
    if (!node) {
        platform_.ShowMessage({QStringLiteral("No selected folder"), TMessageIcon::Warning, {}});
        return;
    }
    collectFolders(node, WithSubfolders);
    // This depends on WithSubfolders: a node that holds just subfolders gives an empty list
    // without the flag, and the folders below it with the flag.
    if (foldersToExtract.empty()) {
        platform_.ShowMessage(
            {QStringLiteral("Selected folder is empty!"), TMessageIcon::Warning, {}});
        return;
    }
    if (!extractDialog_) return;
    extractDialog_->setFolders(
        foldersToExtract, QStringLiteral("Folder: ") + PrintableName(nodePath(node)) +
                              (WithSubfolders ? QStringLiteral(" (with subfolders)") : QString()));
    TBusyScope busy(busyDepth_);
    platform_.ShowModal(extractDialog_);
}

void MainWindow::collectFolders(const TTreeNode* Node, bool WithSubfolders) {
    // Pre-order: a node's folder before those below it, siblings in tree
    // order; walked with a stack so that any depth is safe.
    std::vector<const TTreeNode*> pending{Node};
    while (!pending.empty()) {
        const TTreeNode* node = pending.back();
        pending.pop_back();
        // A node without files of its own adds nothing, yet its children are still walked. The
        // result is appended, so callers clear foldersToExtract first.
        if (node->Data) foldersToExtract.push_back(node->Data);
        if (!WithSubfolders) continue;
        // Children are pushed last to first because the stack hands back the newest. For a with
        // children b and d, and c below b, popping a pushes d then b; b comes off and pushes c;
        // the order is a, b, c, d.
        for (auto child = node->Children.rbegin(); child != node->Children.rend(); ++child)
            pending.push_back(child->get());
    }
}
