// SPDX-License-Identifier: GPL-3.0-or-later
// The archive window's list: one row per file with its texts ready-made, so
// painting never touches the archive. The rows come in the window's own
// order (by name, telling case apart); a click on a column header sorts them
// by that column instead.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "BrowserList.h"

class TBSAFile;

struct TListItem {
    TBSAFile* Data = nullptr; // none only for an item that lost its entry
    QString Caption;
    std::array<QString, 4> SubItems; // Ext, Real Size, Comp. Size, Compressed
    QString Folder;                  // the entry's folder, shown by search results
    QString Archive; // the archive's name, shown by search results over several archives
    // What the sizes and the flag were made from, for sorting by value.
    std::int64_t RealSize = 0;
    std::int64_t CompSize = -1; // -1 for a stored entry, whose cell is empty
    bool Compressed = false;
    // The item's place in the order it came in, which breaks ties.
    std::size_t Arrival = 0;
    // A change not saved yet: "added", "replaced" or "renamed" (shown in
    // italics after the name); empty for an entry as the archive holds it.
    QString Pending;
    // The row's item in the window's pending changes (TArchiveEdit), or -1.
    std::int64_t EditItem = -1;
};

// The row for a file: its texts as the list shows them. Reads the real size
// of a compressed entry from the archive the first time.
TListItem MakeListItem(TBSAFile& File);

// Orders items by caption the way the desktop sorts names: locale-aware,
// telling upper from lower case. Items with equal captions keep their order.
void SortByCaption(std::vector<TListItem>& Items);

// The list's columns, with the folder column that search results add last.
enum TListColumn : int {
    ColumnName = 0,
    ColumnExt,
    ColumnRealSize,
    ColumnCompSize,
    ColumnCompressed,
    ColumnFolder,
    ColumnArchive, // after the folder, while several archives are searched
};

// Puts Items in the order a click on Column gives: names, extensions and
// folders in a case-insensitive natural order ("a2" before "A10"), sizes by
// value, compressed entries before stored ones; descending is the exact
// reverse. Items equal in the column keep their arrival order (ascending).
// Keys, if given, caches the collation keys of the text columns between
// calls; it travels with the items.
void SortItems(std::vector<TListItem>& Items, int Column, Qt::SortOrder Order,
               TSortKeys* Keys = nullptr);

class TFileListModel : public TRowListModel<TListItem> {
    Q_OBJECT
  public:
    using TColumn = TTableColumn;
    static const std::array<TColumn, 5> Columns;
    static const TColumn FolderColumn;
    static const TColumn ArchiveColumn;

    explicit TFileListModel(QObject* Parent = nullptr);

    // Shows Items in the order given, which becomes their arrival order.
    void SetItems(std::vector<TListItem> Items);
    void Clear();
    const std::vector<TListItem>& Items() const { return rows_; }
    const TListItem* Item(int Row) const { return RowAt(Row); }
    // Adds the "Folder" column (search results) or takes it away.
    void SetShowFolder(bool Show);
    bool ShowsFolder() const { return ExtraColumnShown(); }
    // With several archives open the folder column is followed by an
    // "Archive" column, naming each file's archive.
    void SetNameArchives(bool Name);
    bool NamesArchives() const { return nameArchives_; }

  protected:
    QVariant Cell(std::size_t Row, int Column, int Role) const override;
    bool SortsByText(int Column) const override;
    QString SortText(std::size_t Row, int Column) const override;
    int Compare(std::size_t A, std::size_t B, int Column) const override;

  private:
    bool nameArchives_ = false;
};
