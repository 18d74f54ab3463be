/*
 * Keeps folders as a tree of owned nodes and shows them through a Qt item model and a view that
 * drags but takes no drops. Model indexes carry raw node pointers, and a node's Index is its row
 * under its parent, so adding and sorting both keep Index in step with Children. Adding sends no
 * row signals, so a tree on show is filled between BeginUpdate and EndUpdate. The view turns
 * mouse, key and menu events into signals and leaves the reaction to its owner.
 */
#include "FolderTree.h"

#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>

#include "NameOrder.h"

// Gives null when there is no such child. Among children with equal text it finds the one added
// first, even after a sort, since sorting leaves firstByText_ alone.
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

// Takes ownership and appends. The row is the size before the push, so the first child gets 0. The
// returned pointer stays good while Children grows or is sorted, because just the owning pointers
// move.
TTreeNode* TTreeNode::AdoptChild(std::unique_ptr<TTreeNode> Node) {
    Node->Parent = this;
    Node->Index = static_cast<int>(Children.size());
    TTreeNode* added = Node.get();
    Children.push_back(std::move(Node));
    if (!firstByText_.contains(added->Text)) firstByText_.insert(added->Text, added);
    return added;
}

// Works through a stack of its own instead of recursing, so a deep tree costs no call depth. Each
// level is renumbered after its sort, because IndexFromNode takes the row from Index unchecked.
void SortFolderTree(TTreeNode& Root) {
    const QCollator collator = NameCollator(Qt::CaseInsensitive, true);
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

TFolderTreeModel::TFolderTreeModel(QObject* Parent) : QAbstractItemModel(Parent) {}

// Calls nest, and just the outermost pair resets the model, so Clear may run inside a larger
// update. A BeginUpdate without its EndUpdate leaves the views in an unfinished reset.
void TFolderTreeModel::BeginUpdate() {
    if (updating_++ == 0) beginResetModel();
}

void TFolderTreeModel::EndUpdate() {
    if (--updating_ == 0) endResetModel();
}

void TFolderTreeModel::Clear() {
    BeginUpdate();
    // Frees the old nodes, so node pointers fetched earlier must not be used again; the reset
    // around it makes views drop their indexes.
    top_ = TTreeNode();
    EndUpdate();
}

TTreeNode* TFolderTreeModel::AddRoot(const QString& Text, int ImageIndex) {
    return top_.AddChild(Text, ImageIndex);
}

TTreeNode* TFolderTreeModel::AdoptRoot(std::unique_ptr<TTreeNode> Root) {
    return top_.AdoptChild(std::move(Root));
}

TTreeNode* TFolderTreeModel::NodeFromIndex(const QModelIndex& Index) const {
    // An index of another model, such as a proxy, holds a pointer that the cast below would
    // wrongly take for a node.
    if (!Index.isValid() || Index.model() != this) return nullptr;
    return static_cast<TTreeNode*>(Index.internalPointer());
}

QModelIndex TFolderTreeModel::IndexFromNode(const TTreeNode* Node) const {
    // The hidden root top_ stands for Qt's invalid index, which is also what parent() must give
    // for a top-level node.
    if (!Node || Node == &top_) return {};
    return createIndex(Node->Index, 0, const_cast<TTreeNode*>(Node));
}

QModelIndex TFolderTreeModel::index(int Row, int Column, const QModelIndex& Parent) const {
    const TTreeNode* parent = Parent.isValid() ? NodeFromIndex(Parent) : &top_;
    if (!parent || Column != 0 || Row < 0 || Row >= static_cast<int>(parent->Children.size()))
        return {};
    return createIndex(Row, 0, parent->Children[static_cast<std::size_t>(Row)].get());
}

QModelIndex TFolderTreeModel::parent(const QModelIndex& Child) const {
    const TTreeNode* node = NodeFromIndex(Child);
    if (!node || node->Parent == &top_) return {};
    return IndexFromNode(node->Parent);
}

int TFolderTreeModel::rowCount(const QModelIndex& Parent) const {
    if (Parent.column() > 0) return 0;
    const TTreeNode* node = Parent.isValid() ? NodeFromIndex(Parent) : &top_;
    return node ? static_cast<int>(node->Children.size()) : 0;
}

int TFolderTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant TFolderTreeModel::data(const QModelIndex& Index, int Role) const {
    const TTreeNode* node = NodeFromIndex(Index);
    if (!node) return {};
    if (Role == Qt::DisplayRole) return node->Text;
    // An ImageIndex outside the list, such as -1, simply shows no icon.
    if (Role == Qt::DecorationRole && node->ImageIndex >= 0 && node->ImageIndex < images_.size())
        return images_[node->ImageIndex];
    return {};
}

Qt::ItemFlags TFolderTreeModel::flags(const QModelIndex& Index) const {
    if (!Index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

TFolderTreeView::TFolderTreeView(QWidget* Parent) : QTreeView(Parent) {
    setDragDropMode(QAbstractItemView::DragOnly);
}

void TFolderTreeView::mousePressEvent(QMouseEvent* Event) {
    // Kept for startDrag, which gets no event that tells the button.
    leftPressed_ = Event->button() == Qt::LeftButton;
    // A right press leaves the selection as it is; TreeMenuPlace selects the node under the
    // pointer instead.
    if (Event->button() == Qt::RightButton) {
        Event->accept();
        return;
    }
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
    // An arrow key at the end of the list changes nothing and so emits nothing.
    if (currentIndex() != before) emit MovedByKeyboard();
}

void TFolderTreeView::contextMenuEvent(QContextMenuEvent* Event) {
    Event->accept();
    emit ContextMenuRequested(Event->pos(), Event->reason() == QContextMenuEvent::Mouse);
}

// The base class is not called, so Qt starts no drag itself: the receiver of DragStarted runs it.
// A directly connected slot returns before the next line, which puts Clicked after the drag.
void TFolderTreeView::startDrag(Qt::DropActions) {
    if (!leftPressed_) return;
    emit DragStarted();
    // The drag takes the release, and with it the click: the list follows
    // a node that the press selected once the drag is over.
    if (pressMovedSelection_) emit Clicked();
}

// Returns the global position for a menu. By mouse it is At, and a node there is selected first,
// while empty space leaves the selection alone. By keyboard it is the middle of the current row,
// or At when there is none.
QPoint TreeMenuPlace(QTreeView* Tree, const QPoint& At, bool ByMouse,
                     const std::function<void()>& Selected) {
    QPoint where = At;
    if (ByMouse) {
        const QModelIndex index = Tree->indexAt(At);
        if (index.isValid()) {
            Tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            Selected();
        }
    } else if (Tree->currentIndex().isValid()) {
        where = Tree->visualRect(Tree->currentIndex()).center();
    }
    return Tree->viewport()->mapToGlobal(where);
}
