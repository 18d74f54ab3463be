// SPDX-License-Identifier: GPL-3.0-or-later
// Changing the archive shown: files and folders added (from the menu or a
// drop on a folder of the tree), entries deleted and renamed, each change
// pending until File > Save writes the archive again (see TArchiveEdit) or
// Edit > Undo takes it back. While changes are pending the tree and the
// list show the archive as it will be, the changed rows in italics with
// what changed, and the title starts with '*'.
#include "MainWindow.h"

#include <algorithm>
#include <map>

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

#include "ArchiveEdit.h"
#include "BackgroundWork.h"
#include "Browser.h"
#include "CoreText.h"
#include "FileList.h"
#include "FileSearch.h"
#include "FolderTree.h"
#include "NumberText.h"
#include "Platform.h"
#include "SaveArchiveDialog.h"
#include "Settings.h"

namespace {

// Collects changes to the open archive in edit_ and shows the tree and the list as they would be
// after saving. A command calls beginEdit, works out backslash-separated paths, passes them to
// edit_ and ends in afterChange, which rebuilds the tree. The rows of a folder are made from the
// same list of items and remember their index in it. Saving writes edit_ to a file, drops it and
// opens the result; discarding drops it and builds the tree from currentArchive again.
std::string ToCorePath(const QString& Path) {
    return Path.toStdString();
}

// The part after the last backslash: "meshes\a.nif" gives "a.nif", and a path without a backslash
// comes back whole.
QString LeafOf(const std::string& Path) {
    const std::size_t cut = Path.rfind('\\');
    return FromCore(cut == std::string::npos ? Path : Path.substr(cut + 1));
}

// An item at the top of the archive gives an empty string, which the callers treat as the root
// folder.
std::string FolderOf(const std::string& Path) {
    const std::size_t cut = Path.rfind('\\');
    return cut == std::string::npos ? std::string() : Path.substr(0, cut);
}

// With an empty folder the name stands alone, so items in the root get no leading backslash.
std::string Joined(const QString& Folder, const QString& Name) {
    return ToCorePath(Folder.isEmpty() ? Name : Folder + u'\\' + Name);
}

} // namespace

void MainWindow::createEditMenu() {
    addFileAction = new QAction(treeImages[0], QStringLiteral("Add f&ile..."), this);
    addFolderAction = new QAction(treeImages[1], QStringLiteral("Add fo&lder..."), this);
    saveAction = new QAction(menuImages[6], QStringLiteral("&Save"), this);
    saveAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    saveAsAction = new QAction(menuImages[6], QStringLiteral("Save &As..."), this);
    saveAsAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    // The new entries go in front of findAction, so the File menu must already hold it; viewMenu
    // is needed in the same way below.
    fileMenu->insertActions(findAction, {addFileAction, addFolderAction, saveAction, saveAsAction});
    fileMenu->insertSeparator(findAction);
    editMenu = new QMenu(QStringLiteral("&Edit"), this);
    menuBar()->insertMenu(viewMenu->menuAction(), editMenu);
    undoAction = editMenu->addAction(QStringLiteral("&Undo"));
    undoAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
    editMenu->addSeparator();
    deleteAction = editMenu->addAction(QStringLiteral("&Delete"));
    deleteAction->setShortcut(QKeySequence(Qt::Key_Delete));
    renameAction = editMenu->addAction(QStringLiteral("&Rename"));
    renameAction->setShortcut(QKeySequence(Qt::Key_F2));
    connect(addFileAction, &QAction::triggered, this, &MainWindow::addFileToArchive);
    connect(addFolderAction, &QAction::triggered, this, &MainWindow::addFolderToArchive);
    connect(saveAction, &QAction::triggered, this, &MainWindow::saveArchive);
    connect(saveAsAction, &QAction::triggered, this, &MainWindow::saveArchiveAs);
    connect(undoAction, &QAction::triggered, this, &MainWindow::undoChange);
    connect(deleteAction, &QAction::triggered, this, &MainWindow::deleteSelected);
    connect(renameAction, &QAction::triggered, this, &MainWindow::renameSelected);
    // Comes last because updateEditActions tests only addFileAction and then uses the other
    // actions too.
    updateEditActions();
}

bool MainWindow::hasPendingChanges() const {
    return edit_ && edit_->Pending();
}

void MainWindow::updateEditActions() {
    if (!addFileAction) return;
    // Taken only while empty, so that a later title, which can start with '*', does not become the
    // base.
    if (baseTitle_.isEmpty()) baseTitle_ = windowTitle();
    const bool shown = currentArchive && showingArchive();
    const bool pending = hasPendingChanges();
    // Save As needs no pending change, so an unchanged archive can be written under another name;
    // Save and Undo do need one.
    for (QAction* action : {addFileAction, addFolderAction, deleteAction, renameAction, saveAsAction})
        action->setEnabled(shown);
    saveAction->setEnabled(shown && pending);
    undoAction->setEnabled(shown && pending);
    updateArchivesTitle();
}

// Each command that changes something starts here and gives up on false. An edit already open is
// kept, so that changes add up until they are saved or discarded.
bool MainWindow::beginEdit() {
    if (busy() || !currentArchive || !showingArchive()) return false;
    if (edit_) return true;
    auto edit = std::make_unique<TArchiveEdit>();
    std::string error;
    if (!edit->Open(*currentArchive, error)) {
        platform_.ShowMessage({FromCore(error), TMessageIcon::Error, {}});
        return false;
    }
    // Set only after Open has succeeded, so a failed start leaves edit_ empty and the next command
    // tries again.
    edit_ = std::move(edit);
    return true;
}

// Climbs from the node and puts each name in front, stopping before the archive's root. Root >
// meshes > armor gives "meshes\armor"; the root and a null node both give an empty path.
QString MainWindow::folderPathOf(const TTreeNode* Node) {
    // The root's parent is the model's hidden top node, which has none.
    QStringList parts;
    for (const TTreeNode* n = Node; n && n->Parent && n->Parent->Parent; n = n->Parent)
        parts.prepend(n->Text);
    return parts.join(u'\\');
}

// A failure without a text is silent and only refreshes the actions; the tree is rebuilt just for
// a change that was made.
void MainWindow::afterChange(bool Made, const std::string& Error) {
    if (!Made) {
        if (!Error.empty()) platform_.ShowMessage({FromCore(Error), TMessageIcon::Error, {}});
        updateEditActions();
        return;
    }
    showPendingTree();
    updateEditActions();
}

// The tree of the archive as it will be, the folder selected before
// selected again (or the nearest one above it that is left).
void MainWindow::showPendingTree() {
    // Read before the old tree is replaced. A path left by renameSelected takes precedence and is
    // cleared at once, so it counts for one rebuild only.
    const QString selected = selectAfter_.isEmpty() ? folderPathOf(selectedNode()) : selectAfter_;
    selectAfter_.clear();
    find_->End();
    std::map<std::string, TBSAFolder*> byName;
    // Keys are in lower case, so an item's folder finds the archive's folder even when the two are
    // spelled with different capitals.
    for (TBSAFolder* folder : currentArchive->getFolders()) byName[LowerAscii(folder->Name)] = folder;
    auto root = std::make_unique<TTreeNode>();
    root->Text = FromCore(currentArchive->getFileName(false));
    for (const TEditItem& item : edit_->Items()) {
        // Folders appear only through the items left in or below them, so one that has lost all of
        // its items drops out of the tree.
        if (item.removed) continue;
        const std::string folder = FolderOf(item.path);
        TTreeNode* node = folder.empty() ? root.get() : addFolderPath(root.get(), FromCore(folder));
        // Ties the node to the archive's folder of that name. A folder that exists only through
        // the changes finds no match and its Data is not set here.
        if (const auto it = byName.find(LowerAscii(folder)); it != byName.end()) node->Data = it->second;
    }
    SortFolderTree(*root);
    clearViews();
    folderTreeModel->BeginUpdate();
    // The root has been moved away by now, so the code below works with the pointer AdoptRoot
    // returns.
    TTreeNode* shown = folderTreeModel->AdoptRoot(std::move(root));
    folderTreeModel->EndUpdate();
    folderTree->expand(folderTreeModel->IndexFromNode(shown));
    TTreeNode* node = shown;
    // Follows the remembered path as far as it exists: with "meshes\armor\old" remembered and
    // "old" gone, "meshes\armor" is selected. If the first part is missing, the root is.
    for (const QString& part : selected.split(u'\\', Qt::SkipEmptyParts)) {
        TTreeNode* child = nullptr;
        for (const auto& c : node->Children)
            if (c->Text.compare(part, Qt::CaseInsensitive) == 0) child = c.get();
        if (!child) break;
        node = child;
    }
    folderTree->setCurrentIndex(folderTreeModel->IndexFromNode(node));
    fillFromSelectedFolder();
}

// Scans all items and keeps those whose folder equals this one, ignoring ASCII case; files in
// subfolders are not listed. For the root the folder is empty and matches items without a
// backslash.
void MainWindow::fillFromEdit(TTreeNode* Node) {
    const std::string folder = LowerAscii(ToCorePath(folderPathOf(Node)));
    std::vector<TListItem> items;
    std::int64_t total = 0;
    const std::vector<TEditItem>& all = edit_->Items();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const TEditItem& e = all[i];
        if (e.removed || LowerAscii(FolderOf(e.path)) != folder) continue;
        TListItem item;
        // An index of zero or more points at an entry of the archive; a negative one marks a file
        // from disk, whose row is put together by hand.
        if (e.entry >= 0) {
            item = MakeListItem(
                const_cast<TBSAFile&>(*edit_->Entries()[static_cast<std::size_t>(e.entry)]));
            // The caption follows the item's path, which can differ from the entry's own name
            // after a rename.
            item.Caption = LeafOf(e.path);
        } else {
            item.Caption = LeafOf(e.path);
            const qsizetype dot = item.Caption.lastIndexOf(u'.');
            // A dot at the very start does not count: "readme.txt" shows "TXT", while ".cfg" and
            // "readme" show no type.
            if (dot > 0) item.SubItems[0] = item.Caption.mid(dot + 1).toUpper();
            item.RealSize = static_cast<std::int64_t>(e.file.size);
            item.SubItems[1] = FormatSize(item.RealSize);
        }
        item.Pending = QString::fromLatin1(EditStateName(e.state));
        // The index by which deleteSelected and renameSelected find the path again. It fits only
        // the list as it is now, so the rows must be rebuilt after a change.
        item.EditItem = static_cast<std::int64_t>(i);
        if (item.RealSize > 0) total += item.RealSize;
        items.push_back(std::move(item));
    }
    SortByCaption(items);
    // Counted before the rows are moved into showRows.
    const std::size_t count = items.size();
    showRows(std::move(items));
    setStatus(QStringLiteral("Files in folder: ") + QString::number(count) +
              QStringLiteral(", Total size: ") + TotalSizeText(total, 0) +
              (hasPendingChanges() ? QStringLiteral(" (changes not saved)") : QString()));
}

std::optional<QString> MainWindow::askName(const QString& Title, const QString& Name) {
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("RenameDialog"));
    dialog.setWindowTitle(Title);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("New name:"), &dialog));
    auto* edit = new QLineEdit(Name, &dialog);
    edit->setObjectName(QStringLiteral("nameEdit"));
    edit->selectAll();
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Cancel and a name of nothing but spaces both give no value; otherwise the name is returned
    // without the spaces around it.
    if (platform_.ShowModal(&dialog) != QDialog::Accepted || edit->text().trimmed().isEmpty()) return {};
    return edit->text().trimmed();
}

// ---- The commands ------------------------------------------------------------------------

void MainWindow::addFileToArchive() {
    if (!beginEdit()) return;
    const QString folder = folderPathOf(selectedNode());
    const std::optional<QString> file = platform_.OpenFileDialog(
        this, QStringLiteral("All files (*)"), settings_ ? settings_->OpenFolder() : QString());
    if (!file || file->isEmpty()) return;
    std::vector<std::string> done;
    std::string error;
    // The file keeps its own name inside the selected folder: "/tmp/a.nif" with "meshes" selected
    // becomes "meshes\a.nif".
    const bool made = edit_->AddFile(ToCorePath(*file), Joined(folder, QFileInfo(*file).fileName()), done, error);
    afterChange(made, error);
}

void MainWindow::addFolderToArchive() {
    if (!beginEdit()) return;
    const QString folder = folderPathOf(selectedNode());
    const std::optional<QString> dir = platform_.BrowseForFolder(
        this, QStringLiteral("Add a folder to the archive"),
        settings_ ? settings_->OpenFolder() : QString());
    if (!dir || dir->isEmpty()) return;
    std::vector<std::string> done;
    std::string error;
    // Unlike AddFile, this gets the folder to add into, without the new folder's name joined to
    // it.
    const bool made = edit_->AddFolder(ToCorePath(*dir), ToCorePath(folder), done, error);
    afterChange(made, error);
}

void MainWindow::addDroppedPaths(const QStringList& Paths, TTreeNode* Node) {
    if (!beginEdit()) return;
    // Turned into a path once, up front; the node itself is not needed after this, and afterChange
    // replaces the tree.
    const QString folder = folderPathOf(Node);
    std::vector<std::string> done;
    std::string error;
    bool any = false;
    for (const QString& path : Paths) {
        const QFileInfo info(path);
        const bool made = info.isDir()
                              ? edit_->AddFolder(ToCorePath(path), ToCorePath(folder), done, error)
                              : edit_->AddFile(ToCorePath(path), Joined(folder, info.fileName()), done, error);
        if (!made) {
            // The first call shows what was added before the failure, the second reports the
            // error. If the second of three paths fails, the first stays pending and the third is
            // not tried.
            afterChange(any, {});
            afterChange(false, error);
            return;
        }
        any = true;
    }
    afterChange(any, {});
}

void MainWindow::deleteSelected() {
    if (!beginEdit()) return;
    std::vector<std::string> paths;
    for (int row : selectedRows()) {
        const TListItem* item = fileListModel->Item(row);
        if (!item) continue;
        // Rows made from the edit carry an index and give the pending path. Rows filled from the
        // archive before the edit was opened have none, and their entry gives the path.
        if (item->EditItem >= 0) paths.push_back(edit_->Items()[static_cast<std::size_t>(item->EditItem)].path);
        else if (item->Data) paths.push_back(item->Data->ArchivePath());
    }
    // Without usable rows the command applies to the folder selected in the tree.
    if (paths.empty()) {
        const TTreeNode* node = selectedNode();
        const QString folder = folderPathOf(node);
        if (folder.isEmpty()) return; // the root: the whole archive is not deleted this way
        paths.push_back(ToCorePath(folder));
    }
    std::vector<std::string> done;
    std::string error;
    const bool made = edit_->RemoveAll(paths, done, error);
    afterChange(made, error);
}

// Works on a single row, or on the selected folder when no row is selected; with several rows it
// does nothing. The archive's root cannot be renamed.
void MainWindow::renameSelected() {
    if (!beginEdit()) return;
    const QList<int> rows = selectedRows();
    std::string from, folder;
    QString name;
    if (rows.size() == 1) {
        const TListItem* item = fileListModel->Item(rows.first());
        if (!item) return;
        from = item->EditItem >= 0 ? edit_->Items()[static_cast<std::size_t>(item->EditItem)].path
               : item->Data       ? item->Data->ArchivePath()
                                  : std::string();
        if (from.empty()) return;
        folder = FolderOf(from);
        name = LeafOf(from);
    } else if (rows.isEmpty()) {
        const TTreeNode* node = selectedNode();
        if (!node || folderPathOf(node).isEmpty()) return;
        from = ToCorePath(folderPathOf(node));
        folder = FolderOf(from);
        name = node->Text;
    } else {
        return;
    }
    const std::optional<QString> to = askName(QStringLiteral("Rename ") + PrintableName(from), name);
    // The comparison is case-sensitive, so a rename that changes only capitals still goes through.
    if (!to || *to == name) return;
    // A name with a separator is a path from the archive's root.
    const bool path = to->contains(u'\\') || to->contains(u'/');
    // For "meshes\a.nif", the answer "b.nif" gives "meshes\b.nif", while "textures\b.nif" is taken
    // as it is and so moves the file to another folder.
    const std::string target = path ? ToCorePath(*to) : Joined(FromCore(folder), *to);
    std::vector<std::string> done;
    std::string error;
    const bool made = edit_->Rename(from, target, done, error);
    // A folder renamed stays selected under its new name.
    if (made && rows.isEmpty()) selectAfter_ = FromCore(target);
    afterChange(made, error);
}

void MainWindow::undoChange() {
    // When there is nothing to take back, Undo returns false and the views are left alone.
    if (busy() || !edit_ || !edit_->Undo()) return;
    afterChange(true, {});
}

TSaveArchiveDialog* MainWindow::saveArchiveDialog() {
    if (!saveDialog_) saveDialog_ = new TSaveArchiveDialog(platform_, this);
    return saveDialog_;
}

// Returns true only when the file was written. On each false return edit_ is kept, so the changes
// stay pending and can be saved again.
bool MainWindow::saveTo(const std::string& Output) {
    TSaveArchiveDialog* dialog = saveArchiveDialog();
    dialog->setJob(edit_.get(), Output);
    {
        // The block ends the busy state as soon as the dialog closes, before any message or the
        // reopening below.
        TBusyScope busy(busyDepth_);
        platform_.ShowModal(dialog);
    }
    // Copied before clearJob, as the dialog is kept for the next save and is told to forget this
    // job, which holds a bare pointer to edit_.
    const TSaveArchiveDialog::TOutcome outcome = dialog->outcome();
    dialog->clearJob();
    if (!outcome.Ran) return false;
    if (outcome.Stopped) {
        platform_.ShowMessage({QStringLiteral("Saving stopped; the archive was left as it was"),
                               TMessageIcon::Information,
                               {}});
        return false;
    }
    if (!outcome.Written) {
        platform_.ShowMessage({FromCore(outcome.Error), TMessageIcon::Error, {}});
        return false;
    }
    // The archive shown was written over (or another written): it is
    // loaded again, without the changes that are now in it.
    edit_.reset();
    updateEditActions();
    reopenInPlace(FromCore(Output));
    return true;
}

bool MainWindow::saveArchive() {
    if (busy() || !currentArchive) return false;
    // Having nothing to write counts as success.
    if (!hasPendingChanges()) return true;
    return saveTo(currentArchive->getFileName(true));
}

bool MainWindow::saveArchiveAs() {
    if (busy() || !currentArchive || !showingArchive()) return false;
    const std::optional<QString> name =
        platform_.SaveFileDialog(this, FromCore(currentArchive->getFileName(true)));
    if (!name || name->isEmpty()) return false;
    const QFileInfo target(*name);
    // Asks only when the existing file is not the open archive. Canonical paths resolve symbolic
    // links, so the same file reached by another name is recognised.
    if (target.exists() && target.canonicalFilePath() !=
                               QFileInfo(FromCore(currentArchive->getFileName(true))).canonicalFilePath() &&
        !platform_.AskYesNo({QStringLiteral("File ") + QuotedName(*name) +
                                 QStringLiteral(" already exists. Replace it?"),
                             TMessageIcon::Warning,
                             {}}))
        return false;
    // Opened only after a name is settled, so cancelling starts no edit. It is needed even without
    // changes, because saveTo writes from edit_.
    if (!beginEdit()) return false;
    return saveTo(ToCorePath(*name));
}

// True tells the caller that it may go on and close the archive; false means it must stay open.
bool MainWindow::settlePendingChanges() {
    if (!hasPendingChanges()) return true;
    switch (platform_.AskSaveChanges({QStringLiteral("Save the changes to ") +
                                          QuotedName(currentArchive->getFileName(false)) +
                                          QStringLiteral(" before it is closed?"),
                                      TMessageIcon::Warning,
                                      {}})) {
    case TSaveAnswer::Save:
        // A save that fails or is stopped returns false too, which keeps the archive and its
        // changes open.
        return saveArchive();
    case TSaveAnswer::Discard: {
        // The archive as it is on disk again.
        edit_.reset();
        // Pending changes live in edit_, so the folders of currentArchive still describe the
        // archive without them and nothing has to be loaded.
        std::unique_ptr<TTreeNode> root =
            buildFolderTree(FromCore(currentArchive->getFileName(false)), currentArchive->getFolders());
        find_->End();
        clearViews();
        folderTreeModel->BeginUpdate();
        const TTreeNode* shown = folderTreeModel->AdoptRoot(std::move(root));
        folderTreeModel->EndUpdate();
        folderTree->expand(folderTreeModel->IndexFromNode(shown));
        updateEditActions();
        return true;
    }
    case TSaveAnswer::Cancel:
        break;
    }
    return false;
}
