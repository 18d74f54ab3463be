// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser.h"

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTimer>

#include "Artwork.h"
#include "BrowserList.h"
#include "FolderTree.h"
#include "WindowParts.h"
#include "Platform.h"

TBrowser::TBrowser(TPlatform& Platform, const TParts& Parts, std::function<bool()> Busy,
                   std::function<void()> ShowFolder, QWidget* Owner)
    : QObject(Owner), platform_(Platform), busy_(std::move(Busy)),
      showFolder_(std::move(ShowFolder)) {
    Tree = new TFolderTreeView(Parts.TreeParent);
    Tree->setObjectName(Parts.TreeName);
    Tree->setModel(Parts.TreeModel);
    Tree->setHeaderHidden(true);
    // One column as wide as its widest shown name: a scroll bar appears
    // when names are wider than the pane.
    Tree->header()->setStretchLastSection(false);
    Tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    Tree->setIndentation(19);
    Tree->setUniformRowHeights(true);
    Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Tree->setSelectionMode(QAbstractItemView::SingleSelection);
    Tree->setSortingEnabled(false);
    connect(Tree, &TFolderTreeView::Clicked, this, &TBrowser::showFolderNow);
    connect(Tree, &TFolderTreeView::ContextMenuRequested, this, &TBrowser::PopUpFolderMenu);
    // Keys that repeat move the selection on; the list follows once they
    // rest, and once the window is free.
    KeyboardFill = MakeWhenFreeTimer(this, 250, busy_, showFolder_);
    connect(Tree, &TFolderTreeView::MovedByKeyboard, KeyboardFill, qOverload<>(&QTimer::start));
    connect(Tree, &TFolderTreeView::EnterPressed, this, [this] {
        if (busy_()) return;
        KeyboardFill->stop();
        Tree->expand(Tree->currentIndex());
        showFolder_();
    });

    ListModel = Parts.ListModel;
    List = new TFileListView(Parts.ListParent);
    List->setObjectName(Parts.ListName);
    List->setModel(ListModel);
    List->setRootIsDecorated(false);
    List->setItemsExpandable(false);
    List->setUniformRowHeights(true);
    List->setAllColumnsShowFocus(true);
    List->setSelectionBehavior(QAbstractItemView::SelectRows);
    List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    List->setSortingEnabled(false);
    SizeColumns(List, ListModel->ColumnList());
    QHeaderView* header = List->header();
    // A click on a header sorts by that column, a second one reverses; the
    // list keeps the window's own order until the first click.
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    connect(header, &QHeaderView::sectionClicked, this, [this](int Column) {
        if (!busy_()) SortBy(Column);
    });

    FolderMenu = new QMenu(Owner);
    const QList<QIcon> menuImages = MenuPictures();
    ExtractFolderAction = FolderMenu->addAction(menuImages[3], QStringLiteral("&Extract folder"));
    ExtractWithSubfoldersAction =
        FolderMenu->addAction(menuImages[4], QStringLiteral("Extract with &subfolders"));
}

void TBrowser::showFolderNow() {
    KeyboardFill->stop();
    showFolder_();
}

QModelIndex TBrowser::SelectedFolder() const {
    const QModelIndexList selected = Tree->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QModelIndex() : selected.first();
}

void TBrowser::EnableFolderMenu() {
    const bool selected = SelectedFolder().isValid();
    ExtractFolderAction->setEnabled(selected);
    ExtractWithSubfoldersAction->setEnabled(selected);
}

void TBrowser::PopUpFolderMenu(const QPoint& At, bool ByMouse) {
    if (busy_()) return;
    // The menu acts on the node under the pointer: it is selected, and its
    // files listed, as a click would.
    const QPoint where = TreeMenuPlace(Tree, At, ByMouse, [this] { showFolderNow(); });
    EnableFolderMenu();
    platform_.PopupMenu(FolderMenu, where);
}

void TBrowser::SortBy(int Column) {
    sortOrder_ = sortColumn_ == Column && sortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                           : Qt::AscendingOrder;
    sortColumn_ = Column;
    List->header()->setSortIndicatorShown(true);
    List->header()->setSortIndicator(Column, sortOrder_);
    ApplyOrder();
}

void TBrowser::ApplyOrder() {
    if (sortColumn_ < 0) return;
    if (sortColumn_ >= ListModel->columnCount()) {
        // The column went (the folder column after a search): back to the
        // window's own order.
        sortColumn_ = -1;
        List->header()->setSortIndicatorShown(false);
        return;
    }
    ListModel->sort(sortColumn_, sortOrder_);
}
