#include "FileList.h"

#include <algorithm>
#include <numeric>

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>

const std::array<TFileListModel::TColumn, 5> TFileListModel::Columns = {{
    {"Filename", 223, Qt::AlignLeft},
    {"Ext", 50, Qt::AlignRight},
    {"Real Size", 70, Qt::AlignRight},
    {"Comp. Size", 70, Qt::AlignRight},
    {"Compressed", 75, Qt::AlignRight},
}};

namespace {

QCollator CaptionCollator() {
    QLocale locale;
    // The C locale has no collation of its own and would sort by code point
    // ("B" before "a"); names are compared as words there as everywhere else.
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseSensitive);
    collator.setNumericMode(false);
    collator.setIgnorePunctuation(false);
    return collator;
}

} // namespace

void SortByCaption(std::vector<TListItem>& Items) {
    if (Items.size() < 2) return;
    // One sort key per caption, then a plain sort over the keys: far cheaper
    // than asking the collator for every comparison.
    const QCollator collator = CaptionCollator();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(Items.size());
    for (const TListItem& item : Items) keys.push_back(collator.sortKey(item.Caption));
    std::vector<std::size_t> order(Items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return keys[a].compare(keys[b]) < 0;
    });
    std::vector<TListItem> sorted;
    sorted.reserve(Items.size());
    for (std::size_t i : order) sorted.push_back(std::move(Items[i]));
    Items = std::move(sorted);
}

TFileListModel::TFileListModel(QObject* Parent) : QAbstractTableModel(Parent) {}

void TFileListModel::SetItems(std::vector<TListItem> Items) {
    beginResetModel();
    items_ = std::move(Items);
    endResetModel();
}

void TFileListModel::Clear() {
    if (items_.empty()) return;
    beginResetModel();
    items_.clear();
    endResetModel();
}

const TListItem* TFileListModel::Item(int Row) const {
    if (Row < 0 || Row >= static_cast<int>(items_.size())) return nullptr;
    return &items_[static_cast<std::size_t>(Row)];
}

int TFileListModel::rowCount(const QModelIndex& Parent) const {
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
