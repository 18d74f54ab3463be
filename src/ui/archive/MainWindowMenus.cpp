// SPDX-License-Identifier: GPL-3.0-or-later
// The archive window's menus, its context menus and the commands' keys.
#include "MainWindow.h"

#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

#include "AboutDialog.h"
#include "ArchiveInfo.h"
#include "CoreText.h"
#include "MeshFiles.h"
#include "PreviewPane.h"
#include "PropertiesDialog.h"
#include "Browser.h"
#include "FileList.h"
#include "FolderTree.h"
#include "Settings.h"
#include "Platform.h"

// Builds the menu bar and the context menus, ties their commands to the window's methods, and
// keeps the menus in step with what they show. createMenus reads nameEncoding_ and settings_ and
// createContextMenus uses browser_ and fileList, so those have to be ready first. The rest runs
// later: a finished load refills the recent archives, a selection feeds the preview, and a new
// name encoding sends the open archives back through openArchives. settings_ may be null, in which
// case choices still take effect but are not saved.
void MainWindow::createMenus() {
    // Main menu. The '&' marks the access keys that Alt reaches; the
    // shortcuts are shown beside the items.
    fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    openArchiveAction = fileMenu->addAction(menuImages[0], QStringLiteral("&Open"));
    openArchiveAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    openDataFolderAction =
        fileMenu->addAction(treeImages[1], QStringLiteral("Open &Data folder..."));
    openDataFolderAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    newArchiveAction =
        fileMenu->addAction(menuImages[7], QStringLiteral("&New archive from folder..."));
    newArchiveAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    closeArchiveAction = fileMenu->addAction(menuImages[1], QStringLiteral("&Close"));
    closeArchiveAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+W")));
    // The letters marked in this menu are all different: Close has C, so this item takes E. With a
    // letter used twice, the key would step between the two items instead of running one.
    closeAllAction = fileMenu->addAction(menuImages[1], QStringLiteral("Clos&e all"));
    closeAllAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+W")));
    findAction = fileMenu->addAction(QStringLiteral("&Find..."));
    findAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
    propertiesAction = fileMenu->addAction(QStringLiteral("&Properties..."));
    verifyAction = fileMenu->addAction(QStringLiteral("&Verify"));
    compareArchiveAction = fileMenu->addAction(QStringLiteral("Co&mpare with archive..."));
    recentArchivesMenu = fileMenu->addMenu(QStringLiteral("&Recent archives"));
    // QMenu hides its items' tooltips unless told otherwise, and the tooltip is where a shortened
    // path can be read whole.
    recentArchivesMenu->setToolTipsVisible(true);
    fileMenuSeparator = fileMenu->addSeparator();
    exitAction = fileMenu->addAction(menuImages[2], QStringLiteral("E&xit"));
    exitAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    previewAction = viewMenu->addAction(QStringLiteral("&Preview"));
    previewAction->setCheckable(true);
    previewAction->setShortcut(QKeySequence(Qt::Key_F3));
    nameEncodingMenu = viewMenu->addMenu(QStringLiteral("Name &encoding"));
    // The group is exclusive by default, so checking one encoding unchecks the one before. The
    // menu owns it.
    auto* encodings = new QActionGroup(nameEncodingMenu);
    // One item per encoding, in the order NameEncodings() gives and with nothing else in the menu:
    // setNameEncoding matches items to encodings by position.
    for (const TNameEncoding encoding : NameEncodings()) {
        const std::string_view name = NameEncodingName(encoding);
        QAction* item = nameEncodingMenu->addAction(
            QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
        item->setCheckable(true);
        item->setChecked(encoding == nameEncoding_);
        item->setActionGroup(encodings);
        // Bound to triggered, which setChecked does not emit, so setNameEncoding can correct the
        // check marks without calling itself.
        connect(item, &QAction::triggered, this, [this, encoding] { setNameEncoding(encoding); });
    }
    dragConversions = std::make_unique<TDragConversions>(viewMenu);
    // The saved options go in before the toggles are connected below; the other way round, loading
    // them would write them back to the settings.
    if (settings_) {
        const TWindowSettings::TConversions drag = settings_->Conversions(QStringLiteral("Drag"));
        dragConversions->SetOptions({drag.ToPng, drag.ToWav, drag.SplitFuz});
    }
    for (QAction* toggle : {dragConversions->ToPng, dragConversions->ToWav, dragConversions->SplitFuz})
        connect(toggle, &QAction::toggled, this, [this] {
            // Any one toggle saves all three options together, under the same "Drag" name they
            // were read from.
            if (!settings_) return;
            const TConvertOptions drag = dragConversions->Options();
            settings_->SetConversions(QStringLiteral("Drag"), {drag.ToPng, drag.ToWav, drag.SplitFuz});
            settings_->Sync();
        });
    aboutAction = menuBar()->addAction(QStringLiteral("&About"));
    connect(openArchiveAction, &QAction::triggered, this, &MainWindow::chooseAndOpenArchive);
    connect(openDataFolderAction, &QAction::triggered, this, &MainWindow::chooseAndOpenDataFolder);
    connect(newArchiveAction, &QAction::triggered, this, &MainWindow::newArchiveFromFolder);
    connect(closeArchiveAction, &QAction::triggered, this, &MainWindow::closeArchive);
    connect(closeAllAction, &QAction::triggered, this, &MainWindow::closeAllArchives);
    connect(findAction, &QAction::triggered, this, &MainWindow::showFindBar);
    connect(exitAction, &QAction::triggered, this, &MainWindow::exitProgram);
    connect(aboutAction, &QAction::triggered, this, &MainWindow::showAbout);
    connect(propertiesAction, &QAction::triggered, this, &MainWindow::showArchiveProperties);
    connect(verifyAction, &QAction::triggered, this, &MainWindow::verifyArchive);
    connect(compareArchiveAction, &QAction::triggered, this, &MainWindow::compareWithArchive);
    // Bound to toggled, not triggered, so that a check mark set from code shows or hides the pane
    // as a click does.
    connect(previewAction, &QAction::toggled, this, &MainWindow::setPreviewShown);
}

// The folder menu and its two actions belong to browser_ and are only pointed to here; the file
// list's menu is made here. Both get their commands connected to this window.
void MainWindow::createContextMenus() {
    folderTreeMenu = browser_->FolderMenu;
    extractFolderAction = browser_->ExtractFolderAction;
    extractWithSubfoldersAction = browser_->ExtractWithSubfoldersAction;
    fileListMenu = new QMenu(this);
    openFileAction = fileListMenu->addAction(menuImages[5], QStringLiteral("&Open"));
    saveFileAsAction = fileListMenu->addAction(menuImages[6], QStringLiteral("Save &As..."));
    extractFilesAction =
        fileListMenu->addAction(menuImages[3], QStringLiteral("&Extract selected file(s)"));
    fileListMenu->addSeparator();
    selectAllFilesAction = fileListMenu->addAction(QStringLiteral("Select a&ll"));
    // The list's commands show their keys in the menu, but the keys work
    // through the shortcuts below, whatever the menu last enabled: the
    // actions' own shortcuts act only inside the open menu.
    openFileAction->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    // Set before the QShortcut objects below are made: they take their keys from these actions
    // once, at construction, and do not follow a later change.
    extractFilesAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
    selectAllFilesAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    for (QAction* action : fileListMenu->actions())
        action->setShortcutContext(Qt::WidgetShortcut);
    // Enter on a file comes from the list itself.
    connect(new QShortcut(extractFilesAction->shortcut(), this), &QShortcut::activated, this,
            &MainWindow::extractSelectedFiles);
    connect(new QShortcut(selectAllFilesAction->shortcut(), this), &QShortcut::activated, this,
            &MainWindow::selectAllFiles);
    connect(selectAllFilesAction, &QAction::triggered, this, &MainWindow::selectAllFiles);
    connect(extractFolderAction, &QAction::triggered, this, &MainWindow::extractFolder);
    connect(extractWithSubfoldersAction, &QAction::triggered, this,
            &MainWindow::extractFolderWithSubfolders);
    connect(openFileAction, &QAction::triggered, this, &MainWindow::openSelectedFile);
    connect(saveFileAsAction, &QAction::triggered, this, &MainWindow::saveSelectedFileAs);
    connect(extractFilesAction, &QAction::triggered, this, &MainWindow::extractSelectedFiles);
    connect(fileList, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        if (busy()) return;
        // The states are worked out just before the menu opens, so they match the selection of
        // that moment.
        enableFileListMenu();
        // For a scrolling view Qt gives the position relative to the viewport, so the viewport has
        // to map it; mapping from the list itself would be off by its frame and header.
        platform_.PopupMenu(fileListMenu, fileList->viewport()->mapToGlobal(At));
    });
}

// With 10 rows listed and none selected, just Select all is enabled; with one selected, all four
// commands; with three, Extract and Select all. This governs the menu alone: Ctrl+E still reaches
// extractSelectedFiles, which deals with an empty selection itself.
void MainWindow::enableFileListMenu() {
    const qsizetype selected = selectedRows().size();
    openFileAction->setEnabled(selected == 1);
    saveFileAsAction->setEnabled(selected == 1);
    extractFilesAction->setEnabled(selected >= 1);
    selectAllFilesAction->setEnabled(fileList->model()->rowCount() > 0);
}

void MainWindow::enableFolderTreeMenu() {
    browser_->EnableFolderMenu();
}

// Called after an archive has loaded, so a failed open does not enter the list. When several open
// together it runs once for each.
void MainWindow::rememberArchive(const QString& FileName) {
    if (!settings_) return;
    settings_->AddRecentArchive(FileName);
    settings_->Sync();
    fillRecentArchivesMenu();
}

void MainWindow::fillRecentArchivesMenu() {
    // The old items go once control is back in the event loop: the one
    // chosen may be the reason for this refill.
    for (QAction* action : recentArchivesMenu->actions()) {
        // Taken out of the menu at once, since deleteLater leaves the action alive for a while and
        // it would otherwise stand beside its replacement.
        recentArchivesMenu->removeAction(action);
        action->deleteLater();
    }
    const QStringList archives = settings_ ? settings_->RecentArchives() : QStringList();
    int number = 0;
    for (const QString& path : archives) {
        // Numbered 1 to 8 for the keyboard; a long path keeps its start and
        // its end, the whole of it in the tooltip.
        QString shown = recentArchivesMenu->fontMetrics().elidedText(path, Qt::ElideMiddle, 480);
        // A single & in a menu text marks an access key; doubled, it shows as itself. D:\R&D\a.bsa
        // as the first entry becomes "&1 D:\R&&D\a.bsa". Done after the shortening, which could
        // otherwise cut a pair in two.
        shown.replace(u'&', QStringLiteral("&&"));
        QAction* action =
            recentArchivesMenu->addAction(u'&' + QString::number(++number) + u' ' + shown);
        action->setToolTip(path);
        // The path is captured by value, as the list it comes from is gone when the item is
        // chosen.
        connect(action, &QAction::triggered, this, [this, path] { openRecentArchive(path); });
    }
    recentArchivesMenu->menuAction()->setEnabled(!archives.isEmpty());
}

// currentArchive may also be one that failed to load, kept when nothing else was shown, so a
// non-null pointer does not mean a complete archive.
void MainWindow::showArchiveProperties() {
    if (busy() || !currentArchive) return;
    TPropertiesDialog dialog(
        QStringLiteral("Properties of ") + PrintableName(currentArchive->getFileName(false)),
        ArchiveInfoLines(ArchiveInfo(*currentArchive)), this);
    platform_.ShowModal(&dialog);
}

void MainWindow::setPreviewShown(bool Shown) {
    previewPane->setVisible(Shown);
    // setChecked emits toggled, which calls this method again with the same value; that inner call
    // finds the check mark already right and goes no deeper.
    if (previewAction->isChecked() != Shown) previewAction->setChecked(Shown);
    if (settings_) {
        settings_->SetPreviewShown(Shown);
        settings_->Sync();
    }
    updatePreview();
}

void MainWindow::updatePreview() {
    // isVisibleTo asks whether the pane would show if the window did, so the answer is right even
    // before the window itself is on screen.
    if (!previewPane->isVisibleTo(this)) {
        previewPane->ShowNothing();
        return;
    }
    const QList<int> rows = selectedRows();
    const TListItem* item = rows.size() == 1 ? fileListModel->Item(rows.first()) : nullptr;
    if (!item || !item->Data || !currentArchive) {
        // Several rows give a count, such as "3 files selected"; no row, or one without data,
        // leaves the pane blank.
        previewPane->ShowNothing(rows.size() > 1 ? QStringLiteral("%1 files selected").arg(rows.size())
                                                 : QString());
        return;
    }
    const TBSAFile* file = item->Data;
    // The row's size was read when it was made: the copy reads no more.
    TBSAFile copy = *file;
    TInfoLines properties;
    try {
        // With several archives open the file may belong to one other than currentArchive, which
        // serves only when no owner is found.
        const TBSA* archive = archiveOfFile(file);
        properties = EntryInfoLines(EntryInfo(archive ? *archive : *currentArchive, copy));
    } catch (const std::exception& e) {
        // A failure to read the details becomes a line in the properties, and the entry is still
        // handed to the pane.
        properties = {{"Error", e.what()}};
    }
    // The pane receives a function that extracts the bytes when called. An empty string means
    // success, any other is the message to show, and exceptions derived from std::exception are
    // turned into such text. It holds a bare pointer into the archive, so the archive must outlive
    // its use; the code that closes or replaces one clears the views first.
    previewPane->ShowEntry(
        FromCore(file->ArchivePath()),
        [file](std::vector<std::uint8_t>& Bytes) -> std::string {
            TBSAExtractResult result;
            try {
                file->Extract(result);
            } catch (const std::exception& e) {
                return Printable(file->ArchivePath()) + ": " + e.what();
            }
            if (!result.Success) return result.ErrorMsg;
            Bytes = std::move(result.Data);
            return {};
        },
        properties, EntryTextureParts(*file), meshFiles(FromCore(file->ArchivePath())));
}

// Null for names not ending in .nif, in any letter case, and when no archive is open. The object
// kept is not compared with currentArchive here, so code that replaces the archive has to drop it
// too.
std::shared_ptr<TMeshFiles> MainWindow::meshFiles(const QString& Name) {
    if (!Name.endsWith(QStringLiteral(".nif"), Qt::CaseInsensitive) || !currentArchive) return nullptr;
    // Made once per archive: the archive's index and its companions, opened
    // on the preview's worker when first asked.
    if (!meshFiles_) meshFiles_ = std::make_shared<TArchiveMeshFiles>(*currentArchive, currentArchive->nameEncoding());
    return meshFiles_;
}

void MainWindow::showAbout() {
    if (busy() || !aboutDialog_) return;
    platform_.ShowModal(aboutDialog_);
}

// The choice is kept and saved even with no archive open, and then applies to the next one loaded.
void MainWindow::setNameEncoding(TNameEncoding Encoding) {
    // Refused while the window is busy: the item checked stays the one in use.
    const auto check = [this] {
        const auto choices = NameEncodings();
        const QList<QAction*> items = nameEncodingMenu->actions();
        for (qsizetype i = 0; i < items.size() && i < static_cast<qsizetype>(choices.size()); ++i)
            items[i]->setChecked(choices[static_cast<std::size_t>(i)] == nameEncoding_);
    };
    // The click has already moved the check mark by now, so it is put back on the encoding in use.
    if (busy()) {
        check();
        return;
    }
    const bool changed = Encoding != nameEncoding_;
    // Set before openArchives below, because each load job copies nameEncoding_ when it is made.
    nameEncoding_ = Encoding;
    check();
    if (settings_) {
        settings_->SetNameEncoding(Encoding);
        settings_->Sync();
    }
    // The archives shown are read again in the new code page.
    if (changed && currentArchive && showingArchive()) {
        // The names are copied out first: a successful open releases the very archives they are
        // read from.
        QStringList names;
        for (const TBSA* archive : openArchiveList())
            names << FromCore(archive->getFileName(true));
        openArchives(names);
    }
}
