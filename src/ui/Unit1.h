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
class QStatusBar;
class QTreeView;
class TAboutFrm;
class TExtractFrm;
class TFileListModel;
class TFolderTreeModel;
class TFolderTreeView;
class TPlatform;
struct TTreeNode;

// A byte count as the list and the status panel show it: "1023 b",
// "1,50 Kb", "1 024,00 Kb", "5 120,00 Mb".
QString FormatSize(std::int64_t Size);

class TMainForm : public QMainWindow {
    Q_OBJECT
  public:
    explicit TMainForm(TPlatform& Platform, QWidget* Parent = nullptr);
    ~TMainForm() override;

    // The two dialogs live beside the main window for the whole run.
    void SetDialogs(TExtractFrm* ExtractFrm, TAboutFrm* AboutFrm);

    // ---- The open archive ----------------------------------------------------
    std::unique_ptr<TBSA> CurrentArchive;
    TBSAFolders ArchiveFolders;
    TBSAFolders FoldersToExtract;
    std::uint32_t LastLoadTick = 0;

    // ---- Controls --------------------------------------------------------------
    QSplitter* Splitter1 = nullptr;
    TFolderTreeView* FoldersTree = nullptr;
    TFolderTreeModel* FoldersModel = nullptr;
    QTreeView* FilesList = nullptr;
    TFileListModel* FilesModel = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* StatusPanel = nullptr;
    QList<QIcon> TreeImages; // 0 a file, 1 a folder
    QList<QIcon> MenuImages;

    QMenu* Fi1 = nullptr;
    QAction* Open1 = nullptr;
    QAction* Close1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* About1 = nullptr;
    QMenu* TreePopup = nullptr;
    QAction* Extract1 = nullptr;
    QAction* Extractwithsubfolder1 = nullptr;
    QMenu* FilesPopup = nullptr;
    QAction* Open2 = nullptr;
    QAction* Saveas1 = nullptr;
    QAction* Extractfiles1 = nullptr;

    static const QString OpenDialogFilter;

    // ---- Commands ----------------------------------------------------------------
    void Open1Click();
    void OpenArchive(const QString& FileName);
    // Called by Load on the loading thread; shows progress at most every 50 ms.
    void LoadProgress(std::string_view FileName, int CurrentFile, int TotalFiles);
    TTreeNode* AddFolderPath(TTreeNode* Parent, const QString& Path);
    TTreeNode* FindOrAddChild(TTreeNode* Parent, const QString& Text);
    void Close1Click();
    void Exit1Click();
    void About1Click();
    void FoldersTreeClick();

    void FilesPopupPopup();
    void FilesListDblClick();
    void Open2Click();
    void Saveas1Click();
    void Extractfiles1Click();
    void ExtractSelectedFiles();

    void TreePopupPopup();
    void Extract1Click();
    void Extractwithsubfolder1Click();
    void ExtractSelectedFolder(bool WithSubfolders);
    void CollectFolders(const TTreeNode* Node, bool WithSubfolders);

    // ---- State the commands read --------------------------------------------
    QString StatusText() const;
    // The tree node selected by a left click or the keyboard, or none.
    TTreeNode* SelectedNode() const;
    // True while an archive loads, the list fills, a file is extracted or
    // the extraction dialog is open; other commands are refused meanwhile.
    bool Busy() const { return busy_ > 0; }
    // The list's selected rows, top to bottom.
    QList<int> SelectedRows() const;

  signals:
    void StatusTextChanged(const QString& Text);

  protected:
    void closeEvent(QCloseEvent* Event) override;

  private:
    struct TBusyScope;
    void SetStatus(const QString& Text);
    void ClearViews();
    void ReleaseArchive();
    // Runs a command; what the archive code throws ends the command with its
    // message in a message box instead of reaching the event loop.
    template <class TCommand> void Guarded(TCommand&& Command);
    // Runs Work on a thread of its own while the window stays live; what
    // Work throws comes out here.
    // Meanwhile, if given, runs here first, beside the work.
    void InBackground(const std::function<void()>& Work,
                      const std::function<void()>& Meanwhile = nullptr);
    // From the background work: runs Task on the window's thread.
    void OnWindowThread(const std::function<void()>& Task);

    TPlatform& platform_;
    TExtractFrm* extractFrm_ = nullptr;
    TAboutFrm* aboutFrm_ = nullptr;
    int busy_ = 0;
    TBackgroundWork* work_ = nullptr; // the work under way, if any
};
