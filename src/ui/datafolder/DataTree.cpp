// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataTree.h"

#include <string_view>
#include <unordered_map>

#include "CoreText.h"
#include "NameOrder.h"

namespace {

// The node's own folder's counts, without those below it.
void CountOwnFiles(TDataNode& Node, const TDataFolder& Data) {
    // Cleared first because a recount finds the totals of the last one here. A node without a
    // folder of its own stops at zero and gets its numbers only from its children.
    Node.Files = Node.Conflicts = Node.Different = 0;
    if (Node.Folder < 0) return;
    // Status wants an index into all the paths, while the loop counts within this folder: with
    // FirstPath 40, the third path is 42.
    const auto first = Data.Folders()[static_cast<std::size_t>(Node.Folder)].FirstPath;
    const std::span<const TMergedPath> paths =
        Data.FolderPaths(static_cast<std::uint32_t>(Node.Folder));
    Node.Files = paths.size();
    for (std::uint32_t i = 0; i < paths.size(); ++i) {
        if (paths[i].ProviderCount < 2) continue;
        ++Node.Conflicts;
        if (Data.Status(first + i) == TPathStatus::Different) ++Node.Different;
    }
}

// Every node below Root, parents before their children.
std::vector<TDataNode*> PreOrder(TDataNode& Root) {
    std::vector<TDataNode*> order;
    std::vector<TDataNode*> pending{&Root};
    while (!pending.empty()) {
        TDataNode* node = pending.back();
        pending.pop_back();
        order.push_back(node);
        // Pushed last to first, so that the first child is popped next and the order follows the
        // children's.
        for (auto child = node->Children.rbegin(); child != node->Children.rend(); ++child)
            pending.push_back(child->get());
    }
    return order;
}

// Counts each node's own files, then adds every node's totals into its
// parent's, children first.
void CountAll(TDataNode& Root, const TDataFolder& Data) {
    const std::vector<TDataNode*> order = PreOrder(Root);
    for (TDataNode* node : order)
        CountOwnFiles(*node, Data);
    // Backwards, every node comes after all those below it, so its totals are complete when its
    // parent takes them. With 1 file in the root, 2 in "a" and 3 in "a\b", "a" becomes 5 and then
    // the root 6.
    for (auto node = order.rbegin(); node != order.rend(); ++node) {
        if (TDataNode* parent = (*node)->Parent) {
            parent->Files += (*node)->Files;
            parent->Conflicts += (*node)->Conflicts;
            parent->Different += (*node)->Different;
        }
    }
}

} // namespace

// These tests must agree with those in CountOwnFiles: the tree hides nodes by the counts, while
// CollectPaths picks files by this function.
bool PassesFilter(const TDataFolder& Data, std::uint32_t Path, TDataFilter Filter) {
    switch (Filter) {
    case TDataFilter::All:
        return true;
    case TDataFilter::Conflicts:
        return Data.Paths()[Path].ProviderCount > 1;
    case TDataFilter::Different:
        return Data.Paths()[Path].ProviderCount > 1 && Data.Status(Path) == TPathStatus::Different;
    }
    return true;
}

std::size_t TDataNode::Count(TDataFilter Filter) const {
    switch (Filter) {
    case TDataFilter::All:
        return Files;
    case TDataFilter::Conflicts:
        return Conflicts;
    case TDataFilter::Different:
        return Different;
    }
    return Files;
}

std::unique_ptr<TDataNode> BuildDataTree(const TDataFolder& Data, const QString& RootText) {
    auto root = std::make_unique<TDataNode>();
    root->Text = RootText;
    // Nodes by their path; a folder's parents are made on the way down.
    std::unordered_map<std::string_view, TDataNode*> byPath;
    byPath.emplace(std::string_view(), root.get());
    const std::vector<TMergedFolder>& folders = Data.Folders();
    for (std::size_t f = 0; f < folders.size(); ++f) {
        const std::string_view path = folders[f].Path;
        // An empty path skips the loop below, so files directly in Data give the root its Folder.
        TDataNode* node = root.get();
        std::size_t start = 0;
        // For "textures\foo" the first round ends at 8 with the prefix "textures", and the next
        // starts at 9, finds no separator and takes the whole path, with "foo" as the text.
        while (start < path.size()) {
            std::size_t slash = path.find('\\', start);
            if (slash == std::string_view::npos) slash = path.size();
            const std::string_view prefix = path.substr(0, slash);
            auto found = byPath.find(prefix);
            if (found != byPath.end()) {
                node = found->second;
            } else {
                auto child = std::make_unique<TDataNode>();
                child->Text = FromCore(path.substr(start, slash - start));
                child->Path = std::string(prefix);
                child->Parent = node;
                // The node keeps its address when Children grows or is sorted, since only the
                // owning pointers move. The map and the Parent links rely on that.
                TDataNode* added = child.get();
                node->Children.push_back(std::move(child));
                // The key views the node's own copy of its path.
                byPath.emplace(added->Path, added);
                node = added;
            }
            start = slash + 1;
        }
        // Only the last segment's node gets the folder. A parent made on the way keeps -1 unless
        // its own entry turns up, before or after this one.
        node->Folder = static_cast<std::int64_t>(f);
    }
    const QCollator collator = NameCollator(Qt::CaseInsensitive, true);
    // The list is complete before any sorting starts, so reordering children doesn't disturb the
    // walk. Index is set after the sort, as it must match the final position.
    for (TDataNode* node : PreOrder(*root)) {
        SortByName(
            node->Children, collator,
            [](const std::unique_ptr<TDataNode>& Child) -> const QString& { return Child->Text; });
        for (std::size_t i = 0; i < node->Children.size(); ++i)
            node->Children[i]->Index = static_cast<int>(i);
    }
    CountAll(*root, Data);
    return root;
}

// Only the numbers change and the nodes stay, so a TDataTreeFilter showing this tree needs
// Refilter afterwards to hide or show nodes by them.
void RecountDataTree(TDataNode& Root, const TDataFolder& Data) {
    CountAll(Root, Data);
}

std::vector<std::uint32_t> CollectPaths(const TDataNode& Node, const TDataFolder& Data,
                                        bool WithSubfolders, TDataFilter Filter) {
    std::vector<std::uint32_t> paths;
    std::vector<const TDataNode*> pending{&Node};
    while (!pending.empty()) {
        const TDataNode* node = pending.back();
        pending.pop_back();
        if (node->Folder >= 0) {
            const TMergedFolder& folder = Data.Folders()[static_cast<std::size_t>(node->Folder)];
            for (std::uint32_t i = 0; i < folder.PathCount; ++i)
                if (PassesFilter(Data, folder.FirstPath + i, Filter))
                    paths.push_back(folder.FirstPath + i);
        }
        // Nothing further is pushed in this case, so the loop ends after the starting node.
        if (!WithSubfolders) continue;
        for (auto child = node->Children.rbegin(); child != node->Children.rend(); ++child)
            pending.push_back(child->get());
    }
    return paths;
}

// ---- The whole tree -----------------------------------------------------------------

TDataTreeModel::TDataTreeModel(QObject* Parent) : TNodeTreeModel(Parent) {}

// ---- The filtered tree ----------------------------------------------------------------

TDataTreeFilter::TDataTreeFilter(TDataTreeModel* Source, QObject* Parent)
    : QSortFilterProxyModel(Parent), source_(Source) {
    setSourceModel(Source);
    // The model's own order is kept: the nodes are sorted when built.
    setDynamicSortFilter(false);
}

// The new filter is stored before the rows are invalidated, because filterAcceptsRow reads it
// while they are tested again.
void TDataTreeFilter::SetFilter(TDataFilter Filter) {
    if (Filter == filter_) return;
    filter_ = Filter;
    invalidateRowsFilter();
}

// An index of another model, the source included, gives null, as mapToSource takes only this
// proxy's own.
TDataNode* TDataTreeFilter::NodeFromIndex(const QModelIndex& Index) const {
    if (!Index.isValid() || Index.model() != this) return nullptr;
    return source_->NodeFromIndex(mapToSource(Index));
}

// A node the filter hides has no row here and gives an invalid index.
QModelIndex TDataTreeFilter::IndexFromNode(const TDataNode* Node) const {
    return mapFromSource(source_->IndexFromNode(Node));
}

bool TDataTreeFilter::filterAcceptsRow(int SourceRow, const QModelIndex& SourceParent) const {
    if (!SourceParent.isValid()) return true; // Data itself
    const TDataNode* node = source_->NodeFromIndex(source_->index(SourceRow, 0, SourceParent));
    // Counts include the folders below, so a folder with no conflict of its own stays visible when
    // a subfolder has one, and the way down to it is kept.
    return node && node->Count(filter_) > 0;
}
