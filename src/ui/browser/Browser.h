// SPDX-License-Identifier: GPL-3.0-or-later
// The browsing part both windows share: the folder tree, the list of the
// selected folder's files beside it, and what ties them together. A click
// on a folder, Enter on it, or the keyboard resting on it lists its files;
// a click on a column header sorts the list by that column, a second one
// reverses; the tree's context menu extracts the selected folder. The
// window gives the models (their columns and entries), says when it is
// busy, and lists a folder when told to.
#pragma once

#include <functional>

#include <QModelIndex>
#include <QObject>
#include <QPoint>

class QAbstractItemModel;
class QAction;
class QMenu;
class QTimer;
class TBrowserListModel;
class TFileListView;
class TFolderTreeView;
class TPlatform;

class TBrowser : public QObject {
    Q_OBJECT
  public:
    struct TParts {
        QAbstractItemModel* TreeModel;
        QWidget* TreeParent;
        QString TreeName; // the views' object names
        TBrowserListModel* ListModel;
        QWidget* ListParent;
        QString ListName;
    };
    // Busy: whether the window is busy now; ShowFolder lists the selected
    // folder.
    TBrowser(TPlatform& Platform, const TParts& Parts, std::function<bool()> Busy,
             std::function<void()> ShowFolder, QWidget* Owner);
    // The browser of Window, which is busy by its busy() and lists the
    // selected folder by its showSelectedFolder().
    template <class TWindow>
    static TBrowser* For(TWindow& Window, TPlatform& Platform, const TParts& Parts) {
        return new TBrowser(
            Platform, Parts, [&Window] { return Window.busy(); },
            [&Window] { Window.showSelectedFolder(); }, &Window);
    }

    TFolderTreeView* Tree = nullptr;
    TFileListView* List = nullptr;
    TBrowserListModel* ListModel = nullptr;
    // Lists the folder the keyboard rests on; 250 ms unless set.
    QTimer* KeyboardFill = nullptr;

    // The tree's context menu: extract the selected folder, alone or with
    // the folders below it.
    QMenu* FolderMenu = nullptr;
    QAction* ExtractFolderAction = nullptr;
    QAction* ExtractWithSubfoldersAction = nullptr;
    // Enables the menu's commands for the tree's selection.
    void EnableFolderMenu();
    // Opens the menu at At (viewport coordinates); by the mouse, the node
    // under it is selected and its files listed first, as a click would.
    void PopUpFolderMenu(const QPoint& At, bool ByMouse);

    // The tree's selected node (its index in the tree's model), if any.
    QModelIndex SelectedFolder() const;

    // A click on the list's header: sorts by Column, or reverses.
    void SortBy(int Column);
    // Puts freshly listed rows in the order the user chose by a header.
    void ApplyOrder();
    // The column the list is sorted by and how, or -1 for the window's own
    // order.
    int SortColumn() const { return sortColumn_; }
    Qt::SortOrder SortOrder() const { return sortOrder_; }

  private:
    // The list follows the tree's selection.
    void showFolderNow();

    TPlatform& platform_;
    std::function<bool()> busy_;
    std::function<void()> showFolder_;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};
