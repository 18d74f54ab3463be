// The main window: the folder tree on the left, the open folder's files on
// the right, the status panel below, and the commands behind its menus.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QMainWindow>

#include "bsa.h"

class QAction;
class TBackgroundWork;
class QLabel;
class QMenu;
class QSplitter;
class QTreeView;
class AboutDialog;
class ExtractDialog;
class TFileListModel;
class TFolderTreeModel;
class TFolderTreeView;
class TPlatform;
struct TTreeNode;

// A byte count as the list and the status panel show it: "1023 b",
// "1,50 Kb", "1 024,00 Kb", "5 120,00 Mb".
QString FormatSize(std::int64_t Size);

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(TPlatform& Platform, QWidget* Parent = nullptr);
    ~MainWindow() override;

    // The two dialogs live beside the main window for the whole run.
    void setDialogs(ExtractDialog* extractDialog, AboutDialog* aboutDialog);

    // ---- The open archive ----------------------------------------------------
    std::unique_ptr<TBSA> currentArchive;
    TBSAFolders archiveFolders;
    TBSAFolders foldersToExtract;
    std::uint32_t lastLoadTick = 0;

    // ---- Controls --------------------------------------------------------------
    QSplitter* splitter = nullptr;
    TFolderTreeView* folderTree = nullptr;
    TFolderTreeModel* folderTreeModel = nullptr;
    QTreeView* fileList = nullptr;
    TFileListModel* fileListModel = nullptr;
    QLabel* statusPanel = nullptr;
    QList<QIcon> treeImages; // 0 a file, 1 a folder
    QList<QIcon> menuImages;

    QMenu* fileMenu = nullptr;
    QAction* openArchiveAction = nullptr;
    QAction* closeArchiveAction = nullptr;
    QAction* fileMenuSeparator = nullptr;
    QAction* exitAction = nullptr;
    QAction* aboutAction = nullptr;
    QMenu* folderTreeMenu = nullptr;
    QAction* extractFolderAction = nullptr;
    QAction* extractWithSubfoldersAction = nullptr;
    QMenu* fileListMenu = nullptr;
    QAction* openFileAction = nullptr;
    QAction* saveFileAsAction = nullptr;
    QAction* extractFilesAction = nullptr;

    static const QString openDialogFilter;

    // ---- Commands ----------------------------------------------------------------
    void chooseAndOpenArchive();
    void openArchive(const QString& FileName);
    // Called by Load on the loading thread; shows progress at most every 50 ms.
    void showLoadProgress(std::string_view FileName, int CurrentFile, int TotalFiles);
    TTreeNode* addFolderPath(TTreeNode* Parent, const QString& Path);
    TTreeNode* findOrAddChild(TTreeNode* Parent, const QString& Text);
    void closeArchive();
    void exitProgram();
    void showAbout();
    void showSelectedFolder();

    void enableFileListMenu();
    void openSelectedFile();
    void saveSelectedFileAs();
    void extractSelectedFiles();

    void enableFolderTreeMenu();
    void extractFolder();
    void extractFolderWithSubfolders();
    void extractSelectedFolder(bool WithSubfolders);
    void collectFolders(const TTreeNode* Node, bool WithSubfolders);

    // ---- State the commands read --------------------------------------------
    QString statusText() const;
    // The tree node selected by a left click or the keyboard, or none.
    TTreeNode* selectedNode() const;
    // True while an archive loads, the list fills, a file is extracted or
    // the extraction dialog is open; other commands are refused meanwhile.
    bool busy() const { return busyDepth_ > 0; }
    // The list's selected rows, top to bottom.
    QList<int> selectedRows() const;

  signals:
    void statusTextChanged(const QString& Text);

  protected:
    void closeEvent(QCloseEvent* Event) override;

  private:
    struct BusyScope;
    void setStatus(const QString& Text);
    void clearViews();
    void releaseArchive();
    // Runs a command; what the archive code throws ends the command with its
    // message in a message box instead of reaching the event loop.
    template <class TCommand> void guarded(TCommand&& Command);
    // Runs Work on a thread of its own while the window stays live; what
    // Work throws comes out here.
    // Meanwhile, if given, runs here first, beside the work.
    void inBackground(const std::function<void()>& Work,
                      const std::function<void()>& Meanwhile = nullptr);
    // From the background work: runs Task on the window's thread.
    void onWindowThread(const std::function<void()>& Task);

    TPlatform& platform_;
    ExtractDialog* extractDialog_ = nullptr;
    AboutDialog* aboutDialog_ = nullptr;
    int busyDepth_ = 0;
    TBackgroundWork* work_ = nullptr; // the work under way, if any
};
