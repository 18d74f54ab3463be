// SPDX-License-Identifier: GPL-3.0-or-later
// The Data folder's tree: one root node for Data itself, below it one node
// per backslash-separated segment of the merged folder paths. Every node
// counts the files in its folder and below, the conflicts among them and
// those known to differ, so that a filter can hide the nodes it leaves empty.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QIcon>
#include <QSortFilterProxyModel>

#include "DataFolder.h"
#include "FolderTree.h"

// Which files the Data folder view shows.
enum class TDataFilter : std::uint8_t {
    All,
    Conflicts, // paths with more than one provider
    Different, // paths whose providers are known to differ
};

// Whether the path passes the filter.
bool PassesFilter(const TDataFolder& Data, std::uint32_t Path, TDataFilter Filter);

struct TDataNode {
    QString Text;
    std::string Path;         // lower-case, '\'-separated; "" for Data itself
    std::int64_t Folder = -1; // index into TDataFolder::Folders(); -1: no file of its own
    TDataNode* Parent = nullptr;
    int Index = 0; // position among the parent's children
    std::vector<std::unique_ptr<TDataNode>> Children;
    // Files in the node's folder and below, and how many of them pass each
    // filter.
    std::size_t Files = 0;
    std::size_t Conflicts = 0;
    std::size_t Different = 0;

    std::size_t Count(TDataFilter Filter) const;
};

// The tree of the Data folder's merged folders, children sorted as people
// read names ("dir2" before "dir10", letter case aside), counted. RootText
// names the root (the Data folder's own name). Runs on any thread.
std::unique_ptr<TDataNode> BuildDataTree(const TDataFolder& Data, const QString& RootText);
// Counts every node's files anew, after statuses changed.
void RecountDataTree(TDataNode& Root, const TDataFolder& Data);
// The paths of the node's folder, and of the folders below it when
// WithSubfolders, that pass the filter: folders in tree order, a folder's
// paths in the Data folder's order.
std::vector<std::uint32_t> CollectPaths(const TDataNode& Node, const TDataFolder& Data,
                                        bool WithSubfolders, TDataFilter Filter);

// Every node of the tree, whatever the filter.
class TDataTreeModel : public TNodeTreeModel<TDataNode> {
    Q_OBJECT
  public:
    explicit TDataTreeModel(QObject* Parent = nullptr);

    void SetImage(const QIcon& Image) { image_ = Image; }
    void SetRoot(std::unique_ptr<TDataNode> Root) { ResetRoot(std::move(Root)); }
    void Clear() { SetRoot(nullptr); }
    TDataNode* Root() const { return TopNodes().empty() ? nullptr : TopNodes().front().get(); }

  protected:
    QVariant Picture(const TDataNode&) const override { return image_; }

  private:
    QIcon image_;
};

// The nodes the filter leaves something in; the root always.
class TDataTreeFilter : public QSortFilterProxyModel {
    Q_OBJECT
  public:
    explicit TDataTreeFilter(TDataTreeModel* Source, QObject* Parent = nullptr);

    void SetFilter(TDataFilter Filter);
    TDataFilter Filter() const { return filter_; }
    // The nodes' counts changed: nodes come and go as the filter now says.
    void Refilter() { invalidateRowsFilter(); }

    TDataNode* NodeFromIndex(const QModelIndex& Index) const;
    QModelIndex IndexFromNode(const TDataNode* Node) const;

  protected:
    bool filterAcceptsRow(int SourceRow, const QModelIndex& SourceParent) const override;

  private:
    TDataTreeModel* source_;
    TDataFilter filter_ = TDataFilter::All;
};
