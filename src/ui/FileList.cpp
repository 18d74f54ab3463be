/*
 * Feeds the flat file list from ready-made rows. SetItems and Clear swap the whole set of rows
 * inside a model reset, and data then answers the view from the stored texts without computing
 * anything. Item turns a row number into its entry and is the one bounds check on rows that data
 * relies on. Columns fixes the order that data, headerData and the rows' SubItems must share.
 */
#include "FileList.h"

#include "NameOrder.h"

const std::array<TFileListModel::TColumn, 5> TFileListModel::Columns = {{
    {"Filename", 223, Qt::AlignLeft},
    {"Ext", 50, Qt::AlignRight},
    {"Real Size", 70, Qt::AlignRight},
    {"Comp. Size", 70, Qt::AlignRight},
    {"Compressed", 75, Qt::AlignRight},
}};

void SortByCaption(std::vector<TListItem>& Items) {
    SortByName(Items, NameCollator(Qt::CaseSensitive, false),
               [](const TListItem& Item) -> const QString& { return Item.Caption; });
}

TFileListModel::TFileListModel(QObject* Parent) : QAbstractTableModel(Parent) {}

void TFileListModel::SetItems(std::vector<TListItem> Items) {
    // The reset makes views drop their indexes and selection, which refer to the old rows.
    beginResetModel();
    items_ = std::move(Items);
    endResetModel();
}

void TFileListModel::Clear() {
    // Clearing an empty list sends no reset, so attached views are not disturbed for nothing.
    if (items_.empty()) return;
    beginResetModel();
    items_.clear();
    endResetModel();
}

const TListItem* TFileListModel::Item(int Row) const {
    // Pointers handed out here last only until the next SetItems or Clear.
    if (Row < 0 || Row >= static_cast<int>(items_.size())) return nullptr;
    return &items_[static_cast<std::size_t>(Row)];
}

int TFileListModel::rowCount(const QModelIndex& Parent) const {
    // Rows have no children; a count for a valid parent would make the table look like a tree.
    return Parent.isValid() ? 0 : static_cast<int>(items_.size());
}

int TFileListModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(Columns.size());
}

QVariant TFileListModel::data(const QModelIndex& Index, int Role) const {
    const TListItem* item = Index.isValid() ? Item(Index.row()) : nullptr;
    if (!item) return {};
    const int column = Index.column();
    switch (Role) {
    case Qt::DisplayRole:
        if (column == 0) return item->Caption;
        // SubItems starts at the second column: column 3, Comp. Size, reads SubItems[2].
        if (column >= 1 && column <= 4) return item->SubItems[static_cast<std::size_t>(column - 1)];
        return {};
    case Qt::DecorationRole:
        if (column == 0) return image_;
        return {};
    case Qt::TextAlignmentRole:
        if (column >= 0 && column < static_cast<int>(Columns.size()))
            return QVariant::fromValue(Columns[static_cast<std::size_t>(column)].Alignment |
                                       Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant TFileListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal || Section < 0 || Section >= static_cast<int>(Columns.size()))
        return {};
    const TColumn& column = Columns[static_cast<std::size_t>(Section)];
    if (Role == Qt::DisplayRole) return QString::fromLatin1(column.Caption);
    if (Role == Qt::TextAlignmentRole)
        return QVariant::fromValue(column.Alignment | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& Index) const {
    if (!Index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
