// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileList.h"

#include <QFont>

#include "Bsa.h"
#include "CoreText.h"
#include "NameOrder.h"
#include "NumberText.h"

// Turns archive entries into list rows and shows, sorts and styles them. MakeListItem fills a
// row's texts and raw values once; after that the model answers from the row alone. TextOf and
// CompareValues serve both SortItems and the model's own sorting hooks, so the two agree on what a
// column compares. The order of this table must match TListColumn, whose values are used as column
// positions.
const std::array<TFileListModel::TColumn, 5> TFileListModel::Columns = {{
    {"Filename", 223, Qt::AlignLeft},
    {"Ext", 50, Qt::AlignRight},
    {"Real Size", 70, Qt::AlignRight},
    {"Comp. Size", 70, Qt::AlignRight},
    {"Compressed", 75, Qt::AlignRight},
}};

// Shown after the five fixed columns, which makes this number 5 (ColumnFolder) and the archive
// column 6 (ColumnArchive).
const TFileListModel::TColumn TFileListModel::FolderColumn = {"Folder", 200, Qt::AlignLeft};
const TFileListModel::TColumn TFileListModel::ArchiveColumn = {"Archive", 150, Qt::AlignLeft};

namespace {

bool IsTextColumn(int Column) {
    return Column == ColumnName || Column == ColumnExt || Column == ColumnFolder ||
           Column == ColumnArchive;
}

// Only for the columns IsTextColumn accepts: any other would silently give the folder. The result
// refers into Item and lives no longer than it.
const QString& TextOf(const TListItem& Item, int Column) {
    return Column == ColumnName      ? Item.Caption
           : Column == ColumnExt     ? Item.SubItems[0]
           : Column == ColumnArchive ? Item.Archive
                                     : Item.Folder;
}

// -1, 0 or 1 for the values of a and b in a column that is not text.
int CompareValues(const TListItem& x, const TListItem& y, int Column) {
    switch (Column) {
    case ColumnRealSize:
        // Two comparisons instead of a subtraction, as a 64-bit difference may not fit the int
        // returned.
        return (x.RealSize > y.RealSize) - (x.RealSize < y.RealSize);
    case ColumnCompSize:
        return (x.CompSize > y.CompSize) - (x.CompSize < y.CompSize);
    case ColumnCompressed:
        // Operands swapped on purpose: compressed x against stored y gives 0 - 1 = -1, so x comes
        // first.
        return int(y.Compressed) - int(x.Compressed); // "Yes" first
    default:
        return 0;
    }
}

} // namespace

TListItem MakeListItem(TBSAFile& File) {
    TListItem item;
    // Only a pointer: the file must stay where it is for as long as the row is used.
    item.Data = &File;
    item.Caption = FromCore(File.Name);
    item.SubItems[0] = FromCore(File.Ext);
    // Comes before RealSize is copied below, since this call may first have to read the size from
    // the archive.
    item.SubItems[1] = FormatSize(File.GetRealSize());
    item.RealSize = File.RealSize;
    item.Compressed = File.Compressed;
    if (File.Compressed) {
        item.SubItems[2] = FormatSize(File.CompSize);
        item.SubItems[3] = QStringLiteral("Yes");
        item.CompSize = File.CompSize;
    } else {
        // SubItems[2] stays empty and CompSize stays -1, so stored entries sort below every real
        // size when ascending.
        item.SubItems[3] = QStringLiteral("No");
    }
    return item;
}

void SortByCaption(std::vector<TListItem>& Items) {
    // The lambda names its return type to hand out a reference; without it each caption would be
    // copied.
    SortByName(Items, NameCollator(Qt::CaseSensitive, false),
               [](const TListItem& Item) -> const QString& { return Item.Caption; });
}

void SortItems(std::vector<TListItem>& Items, int Column, Qt::SortOrder Order, TSortKeys* Keys) {
    TSortKeys local;
    TSortKeys& keys = Keys ? *Keys : local;
    const std::vector<QCollatorSortKey>* textKeys =
        IsTextColumn(Column) ? &keys.For(Column, Items.size(),
                                         [&](std::size_t Row) { return TextOf(Items[Row], Column); })
                             : nullptr;
    // The order is worked out as row numbers first, because the callbacks index Items, which must
    // not move meanwhile. Arrival settles ties.
    const std::vector<std::size_t> order = SortedRows(
        Items.size(), Order, textKeys,
        [&](std::size_t A, std::size_t B) { return CompareValues(Items[A], Items[B], Column); },
        [&](std::size_t Row) { return Items[Row].Arrival; });
    PermuteValues(Items, order);
    // The cached keys get the same permutation as the items, or a later sort would use the keys of
    // other rows.
    keys.Permute(order);
}

TFileListModel::TFileListModel(QObject* Parent)
    : TRowListModel({Columns.begin(), Columns.end()}, Parent) {
    extraFlags_ |= Qt::ItemIsDragEnabled;
}

void TFileListModel::SetItems(std::vector<TListItem> Items) {
    ResetRows(std::move(Items), [] {});
}

void TFileListModel::Clear() {
    // Done even when there are no rows, before the early return that spares the views a needless
    // reset.
    ForgetSortKeys();
    if (rows_.empty()) return;
    beginResetModel();
    rows_.clear();
    endResetModel();
}

QVariant TFileListModel::Cell(std::size_t Row, int Column, int Role) const {
    const TListItem& item = rows_[Row];
    // A row with an unsaved change is italic in all its columns, while only the name column spells
    // the change out, as in "door.nif  (renamed)".
    if (Role == Qt::FontRole && !item.Pending.isEmpty()) {
        QFont font;
        font.setItalic(true);
        return font;
    }
    if (Role != Qt::DisplayRole) return {};
    if (Column == ColumnName)
        return item.Pending.isEmpty() ? item.Caption : item.Caption + QStringLiteral("  (") + item.Pending + u')';
    // Columns 1 to 4 map to SubItems 0 to 3: ColumnCompSize is 3 and reads SubItems[2].
    if (Column >= ColumnExt && Column <= ColumnCompressed)
        return item.SubItems[static_cast<std::size_t>(Column - 1)];
    if (Column == ColumnFolder) return item.Folder;
    if (Column == ColumnArchive) return item.Archive;
    return {};
}

void TFileListModel::SetShowFolder(bool Show) {
    std::vector<TColumn> extra;
    if (Show) extra.push_back(FolderColumn);
    // The archive column never appears without the folder column, since alone it would take the
    // folder's position.
    if (Show && nameArchives_) extra.push_back(ArchiveColumn);
    ShowExtraColumns(extra);
}

void TFileListModel::SetNameArchives(bool Name) {
    nameArchives_ = Name;
    // Rebuilds the extra columns only if they are on show; otherwise the flag waits for the next
    // SetShowFolder(true).
    if (ShowsFolder()) SetShowFolder(true);
}

bool TFileListModel::SortsByText(int Column) const {
    return IsTextColumn(Column);
}

QString TFileListModel::SortText(std::size_t Row, int Column) const {
    return TextOf(rows_[Row], Column);
}

int TFileListModel::Compare(std::size_t A, std::size_t B, int Column) const {
    return CompareValues(rows_[A], rows_[B], Column);
}
