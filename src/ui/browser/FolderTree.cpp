// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderTree.h"

#include <algorithm>

#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>

#include "NameOrder.h"

// Keeps the tree's nodes, shows them through a model and turns the view's mouse and key events
// into signals. Parents own their children, and each child's Index repeats its position in the
// vector; the model builds its indexes from that number, so whatever reorders children renumbers
// them. Changes to shown nodes belong inside a model reset: Clear and RemoveRoot open one
// themselves, while AddRoot and AdoptRoot rely on the caller's BeginUpdate and EndUpdate. The view
// lets the base class move the current node first and signals afterwards, so listeners find the
// new one.
TTreeNode* TTreeNode::FindChild(const QString& Text) const {
    return firstByText_.value(Text, nullptr);
}

TTreeNode* TTreeNode::AddChild(const QString& Text, int ImageIndex) {
    auto node = std::make_unique<TTreeNode>();
    node->Text = Text;
    node->ImageIndex = ImageIndex;
    node->SelectedIndex = ImageIndex;
    return AdoptChild(std::move(node));
}

void TTreeNode::MoveLastChildTo(int Place) {
    // A Place past the end needs no work, since the child is already last.
    if (Children.empty() || Place < 0 || Place >= static_cast<int>(Children.size())) return;
    // With children A B C D and Place 1, the rotation gives A D B C: the last one moves in and the
    // others keep their order.
    std::rotate(Children.begin() + Place, Children.end() - 1, Children.end());
    for (std::size_t i = 0; i < Children.size(); ++i)
        Children[i]->Index = static_cast<int>(i);
}

std::unique_ptr<TTreeNode> TTreeNode::TakeChild(const TTreeNode* Child) {
    if (!Child || Child->Parent != this) return nullptr;
    // Index is used as the position without a search, which is why the children are renumbered
    // after each removal.
    const auto at = Children.begin() + Child->Index;
    // Moved out before the erase, which would otherwise destroy the node with all below it.
    std::unique_ptr<TTreeNode> taken = std::move(*at);
    Children.erase(at);
    for (std::size_t i = 0; i < Children.size(); ++i)
        Children[i]->Index = static_cast<int>(i);
    // The first child of the same text, if another is left, is found instead.
    firstByText_.remove(taken->Text);
    for (const auto& child : Children)
        if (child->Text == taken->Text) {
            firstByText_.insert(child->Text, child.get());
            break;
        }
    return taken;
}

TTreeNode* TTreeNode::AdoptChild(std::unique_ptr<TTreeNode> Node) {
    Node->Parent = this;
    Node->Index = static_cast<int>(Children.size());
    // Taken before the move, after which Node is empty.
    TTreeNode* added = Node.get();
    Children.push_back(std::move(Node));
    // A repeated text is allowed, but the lookup keeps the child that had it earlier.
    if (!firstByText_.contains(added->Text)) firstByText_.insert(added->Text, added);
    return added;
}

void SortFolderTree(TTreeNode& Root) {
    const QCollator collator = NameCollator(Qt::CaseInsensitive, true);
    // A list of nodes still to do replaces recursion, so a deep tree costs no call stack. The
    // order of visits does not matter, as each node sorts only its own children.
    std::vector<TTreeNode*> pending{&Root};
    while (!pending.empty()) {
        TTreeNode* node = pending.back();
        pending.pop_back();
        SortByName(
            node->Children, collator,
            [](const std::unique_ptr<TTreeNode>& Child) -> const QString& { return Child->Text; });
        for (std::size_t i = 0; i < node->Children.size(); ++i) {
            node->Children[i]->Index = static_cast<int>(i);
            pending.push_back(node->Children[i].get());
        }
    }
}

TFolderTreeModel::TFolderTreeModel(QObject* Parent) : TNodeTreeModel(Parent) {
    extraFlags_ = Qt::ItemIsDragEnabled;
}

void TFolderTreeModel::BeginUpdate() {
    // Calls may nest: only the step from 0 to 1 begins the reset, and only the return to 0 ends
    // it. Clear() inside an open update therefore adds no second reset. Each call needs its
    // EndUpdate.
    if (updating_++ == 0) beginResetModel();
}

void TFolderTreeModel::EndUpdate() {
    if (--updating_ == 0) endResetModel();
}

void TFolderTreeModel::Clear() {
    BeginUpdate();
    // Destroys every node, so pointers to them held elsewhere are dead after this.
    Top() = TTreeNode();
    nextRootPlace_ = -1;
    EndUpdate();
}

void TFolderTreeModel::RemoveRoot(const TTreeNode* Root, bool KeepPlace) {
    if (!Root || Root->Parent != &Top()) return;
    BeginUpdate();
    // Read before TakeChild, whose result is not kept: the root is destroyed there.
    nextRootPlace_ = KeepPlace ? Root->Index : -1;
    Top().TakeChild(Root);
    EndUpdate();
}

TTreeNode* TFolderTreeModel::AddRoot(const QString& Text, int ImageIndex) {
    return Top().AddChild(Text, ImageIndex);
}

TTreeNode* TFolderTreeModel::AdoptRoot(std::unique_ptr<TTreeNode> Root) {
    TTreeNode* root = Top().AdoptChild(std::move(Root));
    // With roots A B C and B removed keeping its place, 1 is remembered; the new root is appended
    // at 2 and then moved to 1. The place serves one adoption only.
    if (nextRootPlace_ >= 0) Top().MoveLastChildTo(nextRootPlace_);
    nextRootPlace_ = -1;
    return root;
}

QVariant TFolderTreeModel::Picture(const TTreeNode& Node) const {
    // An index outside the list, as before SetImages has run, gives no picture.
    if (Node.ImageIndex >= 0 && Node.ImageIndex < images_.size()) return images_[Node.ImageIndex];
    return {};
}

TFolderTreeView::TFolderTreeView(QWidget* Parent) : QTreeView(Parent) {
    setDragDropMode(QAbstractItemView::DragOnly);
}

void TFolderTreeView::mousePressEvent(QMouseEvent* Event) {
    leftPressed_ = Event->button() == Qt::LeftButton;
    // Kept from the base class, which would make the node under the mouse current; TreeMenuPlace
    // does that when the menu opens.
    if (Event->button() == Qt::RightButton) {
        Event->accept();
        return;
    }
    // Compared after the base class has handled the press, so that startDrag knows whether the
    // list still has to follow.
    const QModelIndex before = currentIndex();
    QTreeView::mousePressEvent(Event);
    pressMovedSelection_ = currentIndex() != before;
}

void TFolderTreeView::mouseReleaseEvent(QMouseEvent* Event) {
    QTreeView::mouseReleaseEvent(Event);
    if (Event->button() == Qt::LeftButton) emit Clicked();
}

void TFolderTreeView::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
        Event->accept();
        emit EnterPressed();
        return;
    }
    const QModelIndex before = currentIndex();
    QTreeView::keyPressEvent(Event);
    // A key that moves nothing, such as Up on the first node, is not reported.
    if (currentIndex() != before) emit MovedByKeyboard();
}

void TFolderTreeView::contextMenuEvent(QContextMenuEvent* Event) {
    Event->accept();
    emit ContextMenuRequested(Event->pos(), Event->reason() == QContextMenuEvent::Mouse);
}

void TFolderTreeView::startDrag(Qt::DropActions) {
    if (!leftPressed_) return;
    emit DragStarted();
    // The drag takes the release, and with it the click: the list follows
    // a node that the press selected once the drag is over.
    if (pressMovedSelection_) emit Clicked();
}

QPoint TreeMenuPlace(QTreeView* Tree, const QPoint& At, bool ByMouse,
                     const std::function<void()>& Selected) {
    QPoint where = At;
    if (ByMouse) {
        const QModelIndex index = Tree->indexAt(At);
        // Over empty space the selection stays and Selected does not run, but the menu still opens
        // at At.
        if (index.isValid()) {
            Tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            Selected();
        }
    } else if (Tree->currentIndex().isValid()) {
        where = Tree->visualRect(Tree->currentIndex()).center();
    }
    // Both At and visualRect are in viewport coordinates, so one mapping serves both. By the
    // keyboard with no current node, At is used as given.
    return Tree->viewport()->mapToGlobal(where);
}
