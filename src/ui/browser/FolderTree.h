// SPDX-License-Identifier: GPL-3.0-or-later
// The folder tree: one root node for the archive, below it one node per
// backslash-separated segment of the folder paths. Nodes that end a folder
// path refer to that folder; the root and segment-only nodes refer to none.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QTreeView>

class TBSAFolder;

struct TTreeNode {
    QString Text;
    int ImageIndex = 0;
    int SelectedIndex = 0;
    TBSAFolder* Data = nullptr;
    TTreeNode* Parent = nullptr;
    int Index = 0; // position among the parent's children
    std::vector<std::unique_ptr<TTreeNode>> Children;

    // The first child whose text equals Text exactly, or none.
    TTreeNode* FindChild(const QString& Text) const;
    TTreeNode* AddChild(const QString& Text, int ImageIndex);
    // Makes Node (with all below it) the last child.
    TTreeNode* AdoptChild(std::unique_ptr<TTreeNode> Node);
    // Moves the last child to Place among the children (the end if past it).
    void MoveLastChildTo(int Place);
    // Takes the child away (with all below it); none when it is not one.
    std::unique_ptr<TTreeNode> TakeChild(const TTreeNode* Child);

  private:
    QHash<QString, TTreeNode*> firstByText_;
};

// Orders the children of every node below Root by text, as a person reads
// names: letter case aside, and runs of digits by their value ("dir2"
// before "dir10"). Nodes of equal text keep their order.
void SortFolderTree(TTreeNode& Root);

// Where a tree's context menu opens, in global coordinates. By the mouse:
// at At (viewport coordinates), whose node first becomes the current one,
// after which Selected runs (to list its files, as a click would). By the
// keyboard: at the current node.
QPoint TreeMenuPlace(QTreeView* Tree, const QPoint& At, bool ByMouse,
                     const std::function<void()>& Selected);

// The model of a tree of nodes that the window builds: every node has its
// Text, its Parent, its Index among the parent's children and its
// Children. The nodes shown at the top are the children of a hidden node
// that the model keeps; what else a node holds is the window's.
template <class TNode> class TNodeTreeModel : public QAbstractItemModel {
  public:
    explicit TNodeTreeModel(QObject* Parent) : QAbstractItemModel(Parent) {}

    // The top-level nodes (a tree's root when one is shown).
    const std::vector<std::unique_ptr<TNode>>& TopNodes() const { return top_.Children; }

    TNode* NodeFromIndex(const QModelIndex& Index) const {
        if (!Index.isValid() || Index.model() != this) return nullptr;
        return static_cast<TNode*>(Index.internalPointer());
    }
    QModelIndex IndexFromNode(const TNode* Node) const {
        if (!Node || Node == &top_) return {};
        return createIndex(Node->Index, 0, const_cast<TNode*>(Node));
    }

    QModelIndex index(int Row, int Column, const QModelIndex& Parent = {}) const override {
        const TNode* parent = Parent.isValid() ? NodeFromIndex(Parent) : &top_;
        if (!parent || Column != 0 || Row < 0 || Row >= static_cast<int>(parent->Children.size()))
            return {};
        return createIndex(Row, 0, parent->Children[static_cast<std::size_t>(Row)].get());
    }
    QModelIndex parent(const QModelIndex& Child) const override {
        const TNode* node = NodeFromIndex(Child);
        if (!node || !node->Parent || node->Parent == &top_) return {};
        return IndexFromNode(node->Parent);
    }
    int rowCount(const QModelIndex& Parent = {}) const override {
        if (Parent.column() > 0) return 0;
        const TNode* node = Parent.isValid() ? NodeFromIndex(Parent) : &top_;
        return node ? static_cast<int>(node->Children.size()) : 0;
    }
    int columnCount(const QModelIndex& = {}) const override { return 1; }
    QVariant data(const QModelIndex& Index, int Role) const override {
        const TNode* node = NodeFromIndex(Index);
        if (!node) return {};
        if (Role == Qt::DisplayRole) return node->Text;
        if (Role == Qt::DecorationRole) return Picture(*node);
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& Index) const override {
        if (!Index.isValid()) return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | extraFlags_;
    }

  protected:
    virtual QVariant Picture(const TNode& Node) const = 0;
    // The hidden node above the top-level ones.
    TNode& Top() { return top_; }
    // Shows Root as the only top-level node (none: an empty tree). The root
    // keeps its own Parent.
    void ResetRoot(std::unique_ptr<TNode> Root) {
        beginResetModel();
        top_.Children.clear();
        if (Root) {
            Root->Index = 0;
            top_.Children.push_back(std::move(Root));
        }
        endResetModel();
    }
    // The flags of every node besides being enabled and selectable.
    Qt::ItemFlags extraFlags_;

  private:
    TNode top_;
};

// The archive window's tree.
class TFolderTreeModel : public TNodeTreeModel<TTreeNode> {
    Q_OBJECT
  public:
    explicit TFolderTreeModel(QObject* Parent = nullptr);

    // Pictures by image index, as the nodes' ImageIndex refers to them.
    void SetImages(const QList<QIcon>& Images) { images_ = Images; }

    // Changes to the nodes go between BeginUpdate and EndUpdate; the views
    // hear of them once, at the end.
    void BeginUpdate();
    void EndUpdate();
    void Clear();
    TTreeNode* AddRoot(const QString& Text, int ImageIndex);
    // Shows a root node built elsewhere (off the model, on any thread): at
    // the place RemoveRoot kept, if it kept one, else after the others.
    TTreeNode* AdoptRoot(std::unique_ptr<TTreeNode> Root);
    // Takes one root (of several archives) away with all below it; with
    // KeepPlace, the next root adopted takes its place.
    void RemoveRoot(const TTreeNode* Root, bool KeepPlace);

  protected:
    QVariant Picture(const TTreeNode& Node) const override;

  private:
    QList<QIcon> images_;
    int updating_ = 0;
    int nextRootPlace_ = -1; // where the next root adopted goes, or -1
};

// The tree's view: every left click is reported, whether it changed the
// selection or not, and so is every move of the selection by the keyboard.
// A right click leaves the selection to the context menu's handler. A drag
// of a node with the left button is reported, for the window to make the
// folder it offers; the view offers nothing itself.
class TFolderTreeView : public QTreeView {
    Q_OBJECT
  public:
    explicit TFolderTreeView(QWidget* Parent = nullptr);

  signals:
    void Clicked();
    // The context menu is asked for at At (viewport coordinates), by a
    // right click or by the keyboard.
    void ContextMenuRequested(const QPoint& At, bool ByMouse);
    void MovedByKeyboard();
    // Enter or Return on the current node.
    void EnterPressed();
    // The selected node is dragged.
    void DragStarted();

  protected:
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;
    void startDrag(Qt::DropActions Actions) override;

  private:
    // The press that may begin a drag: a left one, and whether it moved
    // the selection.
    bool leftPressed_ = false;
    bool pressMovedSelection_ = false;
};
