// SPDX-License-Identifier: GPL-3.0-or-later
// The Data folder view: a window of its own beside the archive view, with
// the merged tree of a game's Data folder on the left, the selected folder's
// files on the right (with the winning source and the status of each), the
// selected file's providers below them, and the notes the index made about
// the order above. The index is read, hashed and extracted from on threads
// of their own while the window stays live. DataFolderWindow.cpp builds the
// window and keeps its state; DataFolderWindowLoad.cpp opens and closes the
// Data folder and shows its notes; DataFolderWindowCommands.cpp lists a
// folder and runs the hashing and extraction commands;
// DataFolderWindowCompare.cpp opens the compare view.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QMainWindow>
#include <QSet>

#include "DataFolder.h"
#include "DataTree.h"
#include "DragOut.h"
#include "FindBar.h"

class QAction;
class QActionGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;
class TBackgroundWork;
class TBrowser;
class TCompareView;
class TDataJobDialog;
class TDataListModel;
class TDataOpenDialog;
class TDataProvidersModel;
class TDataSearch;
struct TDataSearchResult;
class TDataTreeFilter;
class TDataTreeModel;
class TDragFolders;
class TFileListView;
class TFolderTreeView;
class TPlatform;
class TPreviewPane;
class TStatusPanel;

class DataFolderWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit DataFolderWindow(TPlatform& Platform, QWidget* Parent = nullptr);
    ~DataFolderWindow() override;

    // ---- The open Data folder ---------------------------------------------------
    // Null until one is open. Shared with the work under way, so that work
    // left to end alone keeps what it uses.
    const std::shared_ptr<TDataFolder>& dataFolder() const { return data_; }
    // Options every open starts from (the cache file, where to look for
    // Steam, threads); the open dialog sets the game and the two folders.
    TDataFolderOptions defaultOptions;

    // ---- Controls --------------------------------------------------------------
    QFrame* notesBar = nullptr;
    QLabel* notesIcon = nullptr;
    QLabel* notesLabel = nullptr;
    QSplitter* splitter = nullptr;
    TFolderTreeView* folderTree = nullptr;
    TDataTreeModel* treeModel = nullptr;
    TDataTreeFilter* treeFilter = nullptr;
    QSplitter* listSplitter = nullptr;
    // The find bar above the list, and the search behind it.
    TFindBar* findBar = nullptr;
    QLineEdit* findEdit = nullptr;
    QToolButton* findCloseButton = nullptr;
    TDataSearch* dataSearch = nullptr;
    TFileListView* fileList = nullptr;
    TDataListModel* listModel = nullptr;
    QWidget* providersPane = nullptr;
    QLabel* providersLabel = nullptr;
    // Why the shown file's versions could not be compared; hidden when they could.
    QLabel* providersFailure = nullptr;
    QTreeView* providersList = nullptr;
    TDataProvidersModel* providersModel = nullptr;
    QPushButton* extractVersionButton = nullptr;
    // Compares the winner with the selected provider's version (the second
    // when the winner is selected) side by side.
    QPushButton* compareButton = nullptr;
    TCompareView* compareView = nullptr;
    TStatusPanel* statusPanel = nullptr;
    QToolBar* toolBar = nullptr;
    // The preview of the selected provider's version, beside the list.
    QSplitter* previewSplitter = nullptr;
    TPreviewPane* previewPane = nullptr;
    QAction* previewAction = nullptr;

    QMenu* fileMenu = nullptr;
    QAction* openAction = nullptr;
    QAction* checkConflictsAction = nullptr;
    QAction* findAction = nullptr;
    QAction* closeAction = nullptr;
    QMenu* viewMenu = nullptr;
    // View > Convert when dragging out: what the drags convert.
    std::unique_ptr<TDragConversions> dragConversions;
    QActionGroup* filterGroup = nullptr;
    QAction* conflictsOnlyAction = nullptr;
    QAction* differentOnlyAction = nullptr;
    QMenu* folderTreeMenu = nullptr;
    QAction* extractFolderAction = nullptr;
    QAction* extractWithSubfoldersAction = nullptr;
    QMenu* providersMenu = nullptr;
    QAction* extractVersionAction = nullptr;
    QAction* compareAction = nullptr;

    TDataOpenDialog* openDialog = nullptr;
    TDataJobDialog* jobDialog = nullptr;

    // How long typing in the find bar must rest before the search starts;
    // 150 ms unless set.
    void setSearchDelay(int Milliseconds);
    // How long the selection must rest on a file whose status is unknown
    // before its providers are hashed; 150 ms unless set.
    void setHashDelay(int Milliseconds);

    // ---- Commands ----------------------------------------------------------------
    // Asks for the Data folder with the folder picker, then for the options;
    // opens it unless either is cancelled.
    void chooseAndOpen();
    // Shows the window and reads the Data folder; a folder that cannot be
    // read is named in a message box.
    void openDataFolder(const QString& Folder, const TDataFolderOptions& Options);
    // Empties the views and lets the Data folder go.
    void closeDataFolder();
    // "Find...": shows the find bar and puts the keyboard in it.
    void showFindBar();
    // True while the list shows search results.
    bool showingSearchResults() const { return find_->ShowingResults(); }
    void setFilter(TDataFilter Filter);
    TDataFilter filter() const;
    void showSelectedFolder();
    // View > Preview: shows or hides the preview pane.
    void setPreviewShown(bool Shown);
    // Previews the selected file's selected provider, or nothing.
    void updatePreview();
    // Hashes the selected file's providers when its status is unknown.
    void hashSelectedFile();
    // Hashes every conflict whose status is unknown, in the job dialog.
    void checkConflicts();
    void extractFolder();
    void extractFolderWithSubfolders();
    void extractSelectedFolder(bool WithSubfolders);
    // Writes the provider selected in the providers panel (the winner when
    // none is) to a file the save dialog names.
    void extractSelectedVersion();
    // Shows the compare view with the selected file's winner against the
    // provider selected in the providers panel (the second when none or
    // the winner is); nothing for a file with one provider.
    void compareVersions();
    // A drag out of the list: the selected file's winning version is
    // written into a new folder of the drag's own and offered from there.
    void dragSelectedFile();
    // The folders made for drags so far, all removed when the window goes.
    std::vector<std::string> dragFolders() const;

    // ---- State the commands read --------------------------------------------
    QString statusText() const;
    // The counts as the status panel shows them once the folder is read.
    QString countsText() const;
    // The notes the index made, one a line, as the notes bar holds them.
    QString notesText() const { return notesText_; }
    TDataNode* selectedNode() const;
    // The path of the list's current row, if any.
    std::optional<std::uint32_t> selectedPath() const;
    // The providers panel's selected provider (0, the winner, when none).
    std::uint32_t selectedProvider() const;
    // Why a path's versions could not be compared (its status is
    // "unreadable"), as the providers panel shows it; "" when not known.
    QString failureOf(std::uint32_t Path) const;
    // True while the folder is read, a folder listed, a file hashed or a
    // version extracted, or a job dialog is open; other commands are refused.
    bool busy() const { return busyDepth_ > 0; }
    bool loading() const { return loading_; }
    // Lets the work under way end alone (the program is ending); false when
    // the window is busy with something that cannot be left (a dialog).
    bool abandonWork();

  signals:
    void statusTextChanged(const QString& Text);

  protected:
    void closeEvent(QCloseEvent* Event) override;

  private:
    struct LoadJob;
    // Builds the window's parts.
    void createMenus();
    void createNotesBar(QWidget* Parent);
    void createBrowser(QWidget* Parent);
    void createProvidersPane(QWidget* Parent);
    TFindBar* createFindBar(QWidget* Parent);
    void showSearchResult(TDataSearchResult& Result);
    // Drops the search results: the list empties and loses its folder column.
    void dropSearchResults();
    // Shows the Data folder Job read.
    void showOpened(LoadJob& Job);
    // Forgets the Data folder: the views empty, the title and status are
    // the first ones again.
    void forgetDataFolder();
    // Runs a job dialog modally.
    void runJobDialog();
    void setStatus(const QString& Text);
    void showCounts();
    void showNotes();
    void clearViews();
    void fillList(std::optional<std::uint32_t> KeepPath);
    // After the filter changed: Selected, or the nearest folder above it
    // that the filter shows, becomes the selected folder.
    void selectShownFolder(const TDataNode* Selected);
    void showProviders();
    void afterStatusesChanged();
    // Keeps the reason of each error of a hash run against the path it
    // made unreadable, shown with the path's providers; returns the errors
    // that name no such path.
    std::vector<std::string> noteHashFailures(const std::vector<std::string>& Errors);
    void enableCommands();
    // Runs Work on a thread of its own while the window stays live (and,
    // if given, Meanwhile here first); what Work throws comes out here.
    // False when the work was left to end alone.
    bool inBackground(std::function<void()> Work);
    void guarded(const std::function<void()>& Command);
    // Removes the drags' folders (the program ends).
    void removeTemporaryFiles();

    TPlatform& platform_;
    std::shared_ptr<TDataFolder> data_;
    QString dataDir_;
    QString notesText_;
    std::unordered_map<std::uint32_t, QString> failures_; // see failureOf
    QSet<QString> toldErrors_; // errors of the folder's hashing that named no path, told once
    QString lastFolder_; // the Data folder opened last, where the picker starts
    int busyDepth_ = 0;
    bool loading_ = false;
    bool abandoned_ = false;
    bool dialogOpen_ = false;
    TBackgroundWork* work_ = nullptr;
    TBrowser* browser_ = nullptr;
    QWidget* listPane_ = nullptr; // the find bar above the list
    std::unique_ptr<TDragFolders> dragFolders_;
    QTimer* hashDelay_ = nullptr;
    // Lists the selected folder again, keeping refillKeep_ selected, once
    // the window is free (a filter was chosen while it was busy).
    QTimer* refill_ = nullptr;
    std::optional<std::uint32_t> refillKeep_;
    TFindControl* find_ = nullptr;
    std::vector<std::uint32_t> searchPaths_; // what the search found, unfiltered
};
