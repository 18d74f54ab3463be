// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the folder tree on the left, the open folder's files on
// the right, the status panel below, and the commands behind its menus.
// Its members are defined by what they do: MainWindow.cpp (building the
// window, its state, what it remembers), MainWindowMenus.cpp (menus and
// actions), MainWindowLoad.cpp (opening and closing), MainWindowFiles.cpp
// (listing a folder, the file and folder commands), MainWindowSearch.cpp
// (the find bar), MainWindowDrag.cpp (drops in, drags out),
// MainWindowPack.cpp (a new archive from a folder), MainWindowEdit.cpp
// (changing the archive: pending changes, Undo, Save) and
// MainWindowArchives.cpp (several archives open, each a root of the tree).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QList>
#include <QMainWindow>
#include <QUrl>

#include "Bsa.h"
#include "DragOut.h"
#include "FindBar.h"
#include "NumberText.h"

class QAction;
class QLineEdit;
class QMimeData;
class QToolButton;
class TFileSearch;
struct TSearchResult;
class QMenu;
class QSplitter;
class QTimer;
class QTreeView;
class AboutDialog;
class TArchiveEdit;
class TSaveArchiveDialog;
class DataFolderWindow;
class ExtractDialog;
class TArchiveCheckDialog;
class TArchiveDiffWindow;
class TBackgroundWork;
class TBrowser;
class TDragFolders;
class TFileListModel;
class TFileListView;
class TFolderTreeModel;
class TFolderTreeView;
class TNewArchiveDialog;
class TPackDialog;
class TPlatform;
class TPreviewPane;
class TArchiveMeshFiles;
class TMeshFiles;
class TStatusPanel;
class TWindowSettings;
struct TListItem;
struct TTreeNode;

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    // With Settings, the window starts as it was left (its size, the
    // splitter, the list's columns, the open dialog's folder, the recent
    // archives) and keeps them there; without, it remembers nothing.
    explicit MainWindow(TPlatform& Platform, TWindowSettings* Settings = nullptr,
                        QWidget* Parent = nullptr);
    ~MainWindow() override;

    // The two dialogs live beside the main window for the whole run. The
    // extraction dialog gets its remembered output folder here.
    void setDialogs(ExtractDialog* extractDialog, AboutDialog* aboutDialog);

    // ---- The open archive ----------------------------------------------------
    // The archive of the tree's root selected last (with several open, the
    // others wait in otherArchives_ with their pending changes; see
    // MainWindowArchives.cpp).
    std::unique_ptr<TBSA> currentArchive;
    TBSAFolders archiveFolders;
    TBSAFolders foldersToExtract;

    // ---- Controls --------------------------------------------------------------
    QList<QIcon> treeImages; // 0 a file, 1 a folder
    QList<QIcon> menuImages;
    QSplitter* splitter = nullptr;
    // The views of the tree and the list (see TBrowser), and their models.
    TFolderTreeView* folderTree = nullptr;
    TFolderTreeModel* folderTreeModel = nullptr;
    TFileListView* fileList = nullptr;
    TFileListModel* fileListModel = nullptr;
    // The find bar above the list: what to look for, and a button that closes it.
    TFindBar* findBar = nullptr;
    QLineEdit* findEdit = nullptr;
    QToolButton* findCloseButton = nullptr;
    TFileSearch* fileSearch = nullptr;
    TStatusPanel* statusPanel = nullptr;
    // The preview pane beside the list, in a splitter of their own.
    QSplitter* previewSplitter = nullptr;
    TPreviewPane* previewPane = nullptr;

    QMenu* fileMenu = nullptr;
    QAction* openArchiveAction = nullptr;
    QAction* openDataFolderAction = nullptr;
    QAction* newArchiveAction = nullptr;
    QAction* closeArchiveAction = nullptr;
    QAction* findAction = nullptr;
    QAction* propertiesAction = nullptr;
    QAction* verifyAction = nullptr;
    QAction* compareArchiveAction = nullptr;
    QMenu* viewMenu = nullptr;
    QAction* previewAction = nullptr;
    // The archives opened last, newest first; disabled while there are none.
    QMenu* recentArchivesMenu = nullptr;
    QAction* fileMenuSeparator = nullptr;
    QAction* exitAction = nullptr;
    QAction* aboutAction = nullptr;
    // View > Name encoding: one checkable item per code page, Automatic first.
    QMenu* nameEncodingMenu = nullptr;
    // View > Convert when dragging out: what the drags convert.
    std::unique_ptr<TDragConversions> dragConversions;
    QMenu* folderTreeMenu = nullptr;
    QAction* extractFolderAction = nullptr;
    QAction* extractWithSubfoldersAction = nullptr;
    QMenu* fileListMenu = nullptr;
    QAction* openFileAction = nullptr;
    QAction* saveFileAsAction = nullptr;
    QAction* extractFilesAction = nullptr;
    QAction* selectAllFilesAction = nullptr;
    // Changing the archive (MainWindowEdit.cpp).
    QMenu* editMenu = nullptr;
    QAction* addFileAction = nullptr;
    QAction* addFolderAction = nullptr;
    QAction* saveAction = nullptr;
    QAction* saveAsAction = nullptr;
    QAction* undoAction = nullptr;
    QAction* deleteAction = nullptr;
    QAction* renameAction = nullptr;

    static const QString openDialogFilter;
    // How long the keyboard must rest on a folder before its files are
    // listed; 250 ms unless set.
    void setKeyboardFillDelay(int Milliseconds);
    // How long typing in the find bar must rest before the search starts;
    // 150 ms unless set.
    void setSearchDelay(int Milliseconds);

    // ---- Commands ----------------------------------------------------------------
    void chooseAndOpenArchive();
    void openArchive(const QString& FileName);
    // Opens the archive named on the command line (a path or a file: URL)
    // once the event loop runs, so that the window is up first.
    void openArchiveWhenShown(const QString& Argument);
    // An item of "Recent archives": opens the archive as "Open" does, or,
    // when the file is gone, takes it off the list and says so.
    void openRecentArchive(const QString& FileName);
    // One segment node per part of Path below Parent; returns the last.
    static TTreeNode* addFolderPath(TTreeNode* Parent, const QString& Path);
    static TTreeNode* findOrAddChild(TTreeNode* Parent, const QString& Text);
    // Closes the archive of the selected root (the others stay).
    void closeArchive();

    // ---- Several archives (MainWindowArchives.cpp) -------------------------------
    // Opens FileNames together in place of what is shown, each a root of
    // the tree named after its file, the first one selected for the
    // commands; those that fail are told and left out. openArchive is this
    // with one file.
    void openArchives(const QStringList& FileNames);
    // The command line's archives (paths or file: URLs), once the event loop runs.
    void openArchivesWhenShown(const QStringList& Arguments);
    // File > Close all.
    void closeAllArchives();
    // The archives open, in the tree's order.
    std::vector<const TBSA*> openArchiveList() const;
    // The open archive that holds File, or none.
    const TBSA* archiveOfFile(const TBSAFile* File) const;
    // Makes the archive whose root holds Node the one the commands act on
    // (with its pending changes); nothing while busy.
    void activateArchiveOf(const TTreeNode* Node);
    // Loads FileName again in place of currentArchive, the others staying
    // (after Save); as openArchive when it is the only one.
    void reopenInPlace(const QString& FileName);
    QAction* closeAllAction = nullptr;
    // "Open Data folder...": the Data folder view, in a window of its own,
    // asks for the folder and opens it.
    void chooseAndOpenDataFolder();
    // The Data folder view's window, made on first use.
    DataFolderWindow* dataFolderWindow();
    // "New archive from folder...": asks for the folder, the game, the
    // archive and its options, packs it with a progress dialog and Stop,
    // and opens the new archive.
    void newArchiveFromFolder();
    // Its two dialogs, made on first use.
    TNewArchiveDialog* newArchiveDialog();
    TPackDialog* packDialog();
    // Ends the program; an open under way is abandoned.
    void exitProgram();
    void showAbout();
    // "Properties...": the open archive's properties in a dialog.
    void showArchiveProperties();
    // File > Verify: every entry of the open archive read and checked in a
    // job dialog, then what is damaged listed (ArchiveChecks.h).
    void verifyArchive();
    // File > Compare with archive...: the open archive against another,
    // chosen in the open dialog (or given), listed in the compare window.
    void compareWithArchive();
    void compareWithArchiveFile(const QString& FileName);
    TArchiveDiffWindow* archiveDiffWindow() const { return diffWindow_; }
    // View > Preview: shows or hides the preview pane (remembered).
    void setPreviewShown(bool Shown);
    // Previews the list's one selected file, or nothing.
    void updatePreview();
    // View > Name encoding: names are read in Encoding from now on (and in
    // later runs); the archive shown is loaded again with it.
    void setNameEncoding(TNameEncoding Encoding);
    TNameEncoding nameEncoding() const { return nameEncoding_; }
    void showSelectedFolder();

    // "Find...": shows the find bar and puts the keyboard in it.
    void showFindBar();
    // True while the list shows search results.
    bool showingSearchResults() const { return find_->ShowingResults(); }

    void enableFileListMenu();
    void openSelectedFile();
    void saveSelectedFileAs();
    void extractSelectedFiles();
    void selectAllFiles();
    // A click on the list's column header: sorts by it, or reverses.
    void sortFileList(int Column);
    // The column the list is sorted by and how, or -1 for the window's own
    // order (by name, telling case apart).
    int listSortColumn() const;
    Qt::SortOrder listSortOrder() const;

    void enableFolderTreeMenu();
    void extractFolder();
    void extractFolderWithSubfolders();
    void extractSelectedFolder(bool WithSubfolders);
    void collectFolders(const TTreeNode* Node, bool WithSubfolders);

    // A drag out of the window: the list's selected files, or the tree's
    // selected folder with all below it, are extracted into a new folder
    // of their own (with the extraction dialog's progress when there are
    // many) and offered to the drop target as file: URLs. Nothing is
    // offered when a file fails or the user stops.
    void dragSelectedFiles();
    void dragSelectedFolder();
    // The folders made for drags so far, all removed when the window goes.
    std::vector<std::string> dragFolders() const;

    // ---- Changing the archive (MainWindowEdit.cpp) -----------------------------
    // Changes are pending until saved: the list marks them, the title
    // starts with '*', and closing or opening another archive asks first.
    // File > Add file... / Add folder...: into the tree's selected folder.
    void addFileToArchive();
    void addFolderToArchive();
    // Files and folders dropped on Node (or the root): each file at its
    // name in Node's folder, each folder with everything in it below.
    void addDroppedPaths(const QStringList& Paths, TTreeNode* Node);
    // Edit > Delete: the list's selected files, else the tree's folder.
    void deleteSelected();
    // Edit > Rename: the list's one selected file, else the tree's folder,
    // to the name asked for.
    void renameSelected();
    // Edit > Undo: takes back the last pending change.
    void undoChange();
    // File > Save / Save As...: writes the archive with the changes (as a
    // job with progress and Stop) and loads it again; true once saved.
    bool saveArchive();
    bool saveArchiveAs();
    bool hasPendingChanges() const;
    // The pending changes, or none before the first.
    const TArchiveEdit* archiveEdit() const { return edit_.get(); }
    TSaveArchiveDialog* saveArchiveDialog();
    // Asks what to do with pending changes before they would be lost:
    // true when the caller may go on (saved or discarded).
    bool settlePendingChanges();

    // ---- State the commands read --------------------------------------------
    QString statusText() const;
    // The tree node last selected by a click (left or right) or the
    // keyboard, or none.
    TTreeNode* selectedNode() const;
    // True while an archive loads, the list fills, a file is extracted or
    // the extraction dialog is open; other commands are refused meanwhile.
    bool busy() const { return busyDepth_ > 0; }
    // True while an archive loads (the tree included).
    bool loading() const { return loading_; }
    // The list's selected rows, top to bottom.
    QList<int> selectedRows() const;

  signals:
    void statusTextChanged(const QString& Text);

  protected:
    void closeEvent(QCloseEvent* Event) override;
    // A .bsa or .ba2 file dropped from a file manager opens as "Open" does.
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

  private:
    struct LoadJob;
    // An archive open beside currentArchive, with its pending changes and its
    // root in the tree (the changes go before the archive they read).
    struct TOtherArchive {
        std::unique_ptr<TBSA> Archive;
        std::unique_ptr<TArchiveEdit> Edit;
        const TTreeNode* Root = nullptr;
    };
    std::vector<TOtherArchive> otherArchives_;
    bool replaceActive_ = false; // the open under way replaces currentArchive alone
    // The root of currentArchive: the top node no other archive holds.
    const TTreeNode* activeRoot() const;
    // The tree loses the root of currentArchive alone while others are
    // open (a root adopted next takes its place), else empties.
    void clearTree();
    // The search covers every archive open; the list names archives while
    // there are several.
    void updateSearchArchives();
    // The title: the archive's name, or the number open; '*' for changes.
    void updateArchivesTitle();
    // Asks about the pending changes of each archive that has some; false
    // when one was cancelled.
    bool settleAllPendingChanges();
    // Releases every archive beside currentArchive.
    void releaseOtherArchives();
    // With several archives, a tree made again (after a change) shows every
    // root opened, as they were at first.
    void expandRoots();
    // The name the extraction dialog gives a selection's archive.
    std::string selectionArchiveName(const std::vector<const TBSAFile*>& Files) const;
    void setStatus(const QString& Text);
    // The window's remembered size, splitter and column widths, where usable.
    void restoreLayout();
    // Writes the size, the splitter and the column widths to the settings.
    void saveSettings();
    // Puts FileName at the top of the recent archives, in the settings and
    // in the menu.
    void rememberArchive(const QString& FileName);
    void fillRecentArchivesMenu();
    void clearViews();
    void releaseArchive();
    // Shows the load's progress: called on the window's thread while the
    // load waits.
    void showLoadProgress(std::string_view FileName, int CurrentFile, int TotalFiles);
    // The tree for the archive's folders, sorted, built off the model.
    static std::unique_ptr<TTreeNode> buildFolderTree(const QString& RootText,
                                                      const TBSAFolders& Folders);
    // True while the tree shows an archive.
    bool showingArchive() const;
    // Lets an open under way go on alone, so that the program can end at
    // once; false when there is none.
    bool abandonLoad();
    // Lists the selected folder's files.
    void fillFromSelectedFolder();
    void showSearchResult(TSearchResult& Result);
    // The archive a drag offers (the first local .bsa or .ba2 among its
    // URLs), or "".
    static QString droppedArchive(const QMimeData* Data);
    // Every local .bsa or .ba2 a drag offers.
    static QStringList droppedArchives(const QMimeData* Data);
    // Builds the window's parts.
    void createMenus();
    void createBrowser();
    TFindBar* createFindBar(QWidget* Parent);
    void createContextMenus();
    // Lists Items (a folder's files or a search's), in the order the user
    // chose by a header.
    void showRows(std::vector<TListItem> Items);
    // Drops the search results: the list empties and loses its folder column.
    void dropSearchResults();
    // Shows the archive Job loaded in place of the one shown, or the reason
    // it did not load (the one shown staying, with ShownStatus).
    void showLoadedArchive(LoadJob& Job, const QString& FileName, std::uint32_t Started,
                           const QString& ShownStatus);
    // The same for several: those loaded are shown together, the others told.
    void showLoadedArchives(std::vector<std::shared_ptr<LoadJob>>& Jobs,
                            const QStringList& FileNames, std::uint32_t Started,
                            const QString& ShownStatus);
    // The first selected row, once a search reading sizes has settled; or none.
    const TListItem* firstSelectedItem();
    // Says that a row lost its entry.
    void warnBadFileData();
    // The list's selected files, or none (with a message) when a row lost
    // its entry.
    std::optional<std::vector<const TBSAFile*>> selectedFiles(std::int64_t* Bytes = nullptr);
    // The folder a drag of Node offers, below the drag's folder; none (with a
    // message) when it is not safe.
    std::optional<std::string> draggedFolderPath(const TTreeNode* Node, QString& Offered);
    // Extracts Folders into Target for a drag; true when every file was
    // written.
    bool extractFoldersForDrag(const TBSAFolders& Folders, std::size_t Count,
                               const std::string& Target, const QString& What);
    // Lets file commands touch the entries: a search still reading the
    // archive's sizes is stopped (and the search started again after).
    void settleSearch();
    // The node's path below the archive's root, or the archive's name for the root.
    QString nodePath(const TTreeNode* Node) const;
    // Runs a command; what the archive code throws ends the command with its
    // message in a message box instead of reaching the event loop.
    void guarded(const std::function<void()>& Command);
    // Runs Work on a thread of its own while the window stays live; what
    // Work throws comes out here.
    // Meanwhile, if given, runs here first, beside the work.
    void inBackground(const std::function<void()>& Work,
                      const std::function<void()>& Meanwhile = nullptr);
    // Runs the extraction dialog's job into Folder for a drag; true when
    // every file was written.
    bool extractForDragWithProgress(const std::string& Folder);
    // Removes the drags' folders, the files no program took and the private
    // temporary folders left empty; says on standard error what stayed.
    void removeTemporaryFiles();
    // Tells what a drag that did not start left of its folder, if anything.
    void sayWhatDragLeft(const std::string& Left);
    // A drag out from Source: Fill writes the files into a new folder made
    // for the drag and gives the URLs to offer, or none when nothing is to
    // be offered. The drag starts unless the gesture ended meanwhile; a
    // folder not offered is removed again.
    using TDragFill = std::function<std::optional<QList<QUrl>>(const std::string& Folder)>;
    void dragOut(QWidget* Source, const TDragFill& Fill);

    TPlatform& platform_;
    // Where the preview finds a mesh's textures: the archive, its plugin's
    // other archives, the loose Data folder it sits in.
    std::shared_ptr<TArchiveMeshFiles> meshFiles_;
    std::shared_ptr<TMeshFiles> meshFiles(const QString& Name);
    TWindowSettings* settings_ = nullptr;
    ExtractDialog* extractDialog_ = nullptr;
    AboutDialog* aboutDialog_ = nullptr;
    int busyDepth_ = 0;
    bool loading_ = false;
    bool loadAbandoned_ = false;
    TBackgroundWork* work_ = nullptr; // the work under way, if any
    DataFolderWindow* dataWindow_ = nullptr;
    TNewArchiveDialog* newArchiveDialog_ = nullptr;
    TPackDialog* packDialog_ = nullptr;
    TArchiveCheckDialog* checkDialog_ = nullptr;
    TArchiveDiffWindow* diffWindow_ = nullptr;
    std::unique_ptr<TDragFolders> dragFolders_;
    std::unique_ptr<TArchiveEdit> edit_;
    TSaveArchiveDialog* saveDialog_ = nullptr;
    QString baseTitle_;
    QString selectAfter_; // the folder to select once the tree is made again, if not the one selected
    // Changing the archive: the edit made on first use (false with a
    // message when the archive cannot be changed); the views and the title
    // made again from it after a change; the menu's items enabled.
    bool beginEdit();
    void createEditMenu();
    void afterChange(bool Made, const std::string& Error);
    void showPendingTree();
    void fillFromEdit(TTreeNode* Node);
    void updateEditActions();
    bool saveTo(const std::string& Output);
    // A folder node's path below the root ("" for the root).
    static QString folderPathOf(const TTreeNode* Node);
    // Asks for a new name, starting from Name; none when cancelled.
    std::optional<QString> askName(const QString& Title, const QString& Name);
    TBrowser* browser_ = nullptr;
    TFindControl* find_ = nullptr;
    TNameEncoding nameEncoding_ = TNameEncoding::Automatic;
};

// What the extraction dialog says of a run over Files, the list's selection
// in the archive named ArchiveName (which names the files at its root).
QString SelectedFilesText(const std::vector<const TBSAFile*>& Files,
                          const std::string& ArchiveName);
