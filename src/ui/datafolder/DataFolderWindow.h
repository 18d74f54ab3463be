// The Data folder view: a window of its own beside the archive view, with
// the merged tree of a game's Data folder on the left, the selected folder's
// files on the right (with the winning source and the status of each), the
// selected file's providers below them, and the notes the index made about
// the order above. The index is read, hashed and extracted from on threads
// of their own while the window stays live. DataFolderWindow.cpp builds the
// window and keeps its state; DataFolderWindowLoad.cpp opens and closes the
// Data folder and shows its notes; DataFolderWindowCommands.cpp lists a
// folder and runs the hashing and extraction commands.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMainWindow>

#include "DataFolder.h"
#include "DataTree.h"

class QAction;
class QActionGroup;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QTimer;
class QToolBar;
class QTreeView;
class TBackgroundWork;
class TBrowser;
class TCompareView;
class TDataJobDialog;
class TDataListModel;
class TDataOpenDialog;
class TDataProvidersModel;
class TDataTreeFilter;
class TDataTreeModel;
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
    TFileListView* fileList = nullptr;
    TDataListModel* listModel = nullptr;
    QWidget* providersPane = nullptr;
    QLabel* providersLabel = nullptr;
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
    QAction* closeAction = nullptr;
    QMenu* viewMenu = nullptr;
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
    void enableCommands();
    // Runs Work on a thread of its own while the window stays live (and,
    // if given, Meanwhile here first); what Work throws comes out here.
    // False when the work was left to end alone.
    bool inBackground(std::function<void()> Work);
    void guarded(const std::function<void()>& Command);

    TPlatform& platform_;
    std::shared_ptr<TDataFolder> data_;
    QString dataDir_;
    QString notesText_;
    QString lastFolder_; // the Data folder opened last, where the picker starts
    int busyDepth_ = 0;
    bool loading_ = false;
    bool abandoned_ = false;
    bool dialogOpen_ = false;
    TBackgroundWork* work_ = nullptr;
    TBrowser* browser_ = nullptr;
    QTimer* hashDelay_ = nullptr;
    // Lists the selected folder again, keeping refillKeep_ selected, once
    // the window is free (a filter was chosen while it was busy).
    QTimer* refill_ = nullptr;
    std::optional<std::uint32_t> refillKeep_;
};
