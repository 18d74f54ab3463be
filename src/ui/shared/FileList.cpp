/*
 * Turns archive entries into rows, serves them to a tree view as a flat table and sorts them by
 * column. MakeListItem builds a row, SetItems takes the rows over and numbers them, and sort then
 * reorders them along with the collation keys kept for the text columns. Keys and rows match by
 * position, so code that moves the rows must move the keys the same way or drop them. The view's
 * own part is to let a left-button drag through as a signal.
 */
#include "FileList.h"

#include <algorithm>
#include <numeric>

#include <QMouseEvent>

#include "NameOrder.h"
#include "NumberText.h"
#include "Bsa.h"

const std::array<TFileListModel::TColumn, 5> TFileListModel::Columns = {{
    {"Filename", 223, Qt::AlignLeft},
    {"Ext", 50, Qt::AlignRight},
    {"Real Size", 70, Qt::AlignRight},
    {"Comp. Size", 70, Qt::AlignRight},
    {"Compressed", 75, Qt::AlignRight},
}};

// Kept apart from Columns because it comes and goes: it is inserted after the fixed five, at index
// 5, so ColumnFolder has to equal Columns.size().
const TFileListModel::TColumn TFileListModel::FolderColumn = {"Folder", 200, Qt::AlignLeft};

namespace {

QString FromCore(std::string_view Text) {
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

// Collation keys of one text column, in the items' present order.
template <class TText>
void FillKeys(std::vector<QCollatorSortKey>& Keys, const std::vector<TListItem>& Items,
              TText&& Text) {
    // An equal count is taken to mean that the keys still belong to these items. Whoever keeps
    // keys between sorts must therefore empty them when the items or their texts change, or 40 new
    // items would be sorted by the names of the 40 before them.
    if (Keys.size() == Items.size()) return;
    const QCollator collator = NameCollator(Qt::CaseInsensitive, true);
    Keys.clear();
    Keys.reserve(Items.size());
    for (const TListItem& item : Items)
        Keys.push_back(collator.sortKey(Text(item)));
}

// Order[i] is the old position of the value that ends up at i: {c, a, b} with {1, 2, 0} becomes
// {a, b, c}. Values are moved out, so Order must name each position once.
template <class T> void Permute(std::vector<T>& Values, const std::vector<std::size_t>& Order) {
    // A key column not filled yet is empty and stays so; FillKeys makes it from the rows' new
    // order when it is first sorted by.
    if (Values.size() != Order.size()) return;
    std::vector<T> sorted;
    sorted.reserve(Values.size());
    for (std::size_t i : Order)
        sorted.push_back(std::move(Values[i]));
    Values = std::move(sorted);
}

// The permutation that sorts Items (new position -> old position).
std::vector<std::size_t> SortedOrder(const std::vector<TListItem>& Items, int Column,
                                     Qt::SortOrder Order, TSortKeys& Keys) {
    std::vector<std::size_t> order(Items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const std::vector<QCollatorSortKey>* keys = nullptr;
    switch (Column) {
    case ColumnName:
        FillKeys(Keys.Name, Items, [](const TListItem& i) -> const QString& { return i.Caption; });
        keys = &Keys.Name;
        break;
    case ColumnExt:
        FillKeys(Keys.Ext, Items,
                 [](const TListItem& i) -> const QString& { return i.SubItems[0]; });
        keys = &Keys.Ext;
        break;
    case ColumnFolder:
        FillKeys(Keys.Folder, Items, [](const TListItem& i) -> const QString& { return i.Folder; });
        keys = &Keys.Folder;
        break;
    // The number columns need no keys, and an unknown column compares as equal throughout, which
    // leaves the rows in order of arrival.
    default:
        break;
    }
    // -1, 0 or 1 for the column's values of items a and b.
    auto compareColumn = [&](std::size_t a, std::size_t b) -> int {
        const TListItem& x = Items[a];
        const TListItem& y = Items[b];
        switch (Column) {
        case ColumnRealSize:
            // Compared rather than subtracted, since a difference of sizes might not fit an int:
            // 300 against 200 gives 1 - 0 = 1.
            return (x.RealSize > y.RealSize) - (x.RealSize < y.RealSize);
        case ColumnCompSize:
            return (x.CompSize > y.CompSize) - (x.CompSize < y.CompSize);
        case ColumnCompressed:
            return int(y.Compressed) - int(x.Compressed); // "Yes" first
        default:
            return keys ? (*keys)[a].compare((*keys)[b]) : 0;
        }
    };
    // Arrival settles ties, so the result is definite although std::sort is not stable, and does
    // not depend on the column sorted by before.
    auto less = [&](std::size_t a, std::size_t b) {
        const int c = compareColumn(a, b);
        if (c != 0) return c < 0;
        return Items[a].Arrival < Items[b].Arrival;
    };
    // Descending swaps the arguments instead of negating less, which would call equal elements
    // less than each other and break std::sort's rules. Ties turn round as well: arrivals 0, 1
    // come out as 1, 0.
    if (Order == Qt::AscendingOrder)
        std::sort(order.begin(), order.end(), less);
    else
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return less(b, a); });
    return order;
}

} // namespace

// The row keeps a pointer to File, which must outlive it. Arrival is left for SetItems to number.
TListItem MakeListItem(TBSAFile& File) {
    TListItem item;
    item.Data = &File;
    item.Caption = FromCore(File.Name);
    item.SubItems[0] = FromCore(File.Ext);
    item.SubItems[1] = FormatSize(File.GetRealSize());
    item.RealSize = File.RealSize;
    item.Compressed = File.Compressed;
    // For an uncompressed file the size cell stays blank and CompSize keeps its initial value,
    // which is what that column sorts by.
    if (File.Compressed) {
        item.SubItems[2] = FormatSize(File.CompSize);
        item.SubItems[3] = QStringLiteral("Yes");
        item.CompSize = File.CompSize;
    } else {
        item.SubItems[3] = QStringLiteral("No");
    }
    return item;
}

// Done before SetItems, this order becomes the one that ties fall back on.
void SortByCaption(std::vector<TListItem>& Items) {
    SortByName(Items, NameCollator(Qt::CaseSensitive, false),
               [](const TListItem& Item) -> const QString& { return Item.Caption; });
}

void SortItems(std::vector<TListItem>& Items, int Column, Qt::SortOrder Order, TSortKeys* Keys) {
    TSortKeys local;
    TSortKeys& keys = Keys ? *Keys : local;
    const std::vector<std::size_t> order = SortedOrder(Items, Column, Order, keys);
    Permute(Items, order);
    // All three key columns follow the rows, not just the sorted one: a column left behind would
    // still have the right count, and FillKeys would accept it.
    Permute(keys.Name, order);
    Permute(keys.Ext, order);
    Permute(keys.Folder, order);
}

TFileListModel::TFileListModel(QObject* Parent) : QAbstractTableModel(Parent) {}

void TFileListModel::SetItems(std::vector<TListItem> Items) {
    beginResetModel();
    items_ = std::move(Items);
    for (std::size_t i = 0; i < items_.size(); ++i)
        items_[i].Arrival = i;
    keys_ = {};
    endResetModel();
}

void TFileListModel::Clear() {
    // Dropped even when there are no rows; the reset below is skipped then, so the view is not
    // disturbed for nothing.
    keys_ = {};
    if (items_.empty()) return;
    beginResetModel();
    items_.clear();
    endResetModel();
}

void TFileListModel::SetShowFolder(bool Show) {
    if (Show == showFolder_) return;
    // The begin call must come while columnCount still gives the old number, and the flag changes
    // before the end call.
    const int last = static_cast<int>(Columns.size());
    if (Show) {
        beginInsertColumns({}, last, last);
        showFolder_ = true;
        endInsertColumns();
    } else {
        beginRemoveColumns({}, last, last);
        showFolder_ = false;
        endRemoveColumns();
    }
}

void TFileListModel::sort(int Column, Qt::SortOrder Order) {
    if (Column < 0 || Column >= columnCount() || items_.size() < 2) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<std::size_t> order = SortedOrder(items_, Column, Order, keys_);
    // The inverse of order, from old row to new: {2, 0, 1} gives {1, 2, 0}.
    std::vector<int> newRow(order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        newRow[order[i]] = static_cast<int>(i);
    Permute(items_, order);
    Permute(keys_.Name, order);
    Permute(keys_.Ext, order);
    Permute(keys_.Folder, order);
    // Read after layoutAboutToBeChanged, because views may store persistent indexes in answer to
    // it. Remapping them keeps selection and current row on the same files.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from)
        to << index.sibling(newRow[static_cast<std::size_t>(index.row())], index.column());
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// The pointer holds only until the rows are next set, cleared or sorted.
const TListItem* TFileListModel::Item(int Row) const {
    if (Row < 0 || Row >= static_cast<int>(items_.size())) return nullptr;
    return &items_[static_cast<std::size_t>(Row)];
}

const TFileListModel::TColumn* TFileListModel::column(int Section) const {
    if (Section >= 0 && Section < static_cast<int>(Columns.size()))
        return &Columns[static_cast<std::size_t>(Section)];
    if (showFolder_ && Section == ColumnFolder) return &FolderColumn;
    return nullptr;
}

int TFileListModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(items_.size());
}

int TFileListModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(Columns.size()) + (showFolder_ ? 1 : 0);
}

QVariant TFileListModel::data(const QModelIndex& Index, int Role) const {
    const TListItem* item = Index.isValid() ? Item(Index.row()) : nullptr;
    if (!item) return {};
    const int section = Index.column();
    switch (Role) {
    case Qt::DisplayRole:
        if (section == ColumnName) return item->Caption;
        // SubItems leaves out the name, hence the shift by one: Ext, section 1, is SubItems[0].
        if (section >= ColumnExt && section <= ColumnCompressed)
            return item->SubItems[static_cast<std::size_t>(section - 1)];
        if (section == ColumnFolder && showFolder_) return item->Folder;
        return {};
    case Qt::DecorationRole:
        if (section == ColumnName) return image_;
        return {};
    case Qt::TextAlignmentRole:
        if (const TColumn* c = column(section)) return ColumnAlignment(*c);
        return {};
    default:
        return {};
    }
}

QVariant TFileListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    return ColumnHeader(Orientation == Qt::Horizontal ? column(Section) : nullptr, Role);
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& Index) const {
    if (!Index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
           Qt::ItemNeverHasChildren;
}

TFileListView::TFileListView(QWidget* Parent) : QTreeView(Parent) {
    setDragDropMode(QAbstractItemView::DragOnly);
}

void TFileListView::mousePressEvent(QMouseEvent* Event) {
    leftPressed_ = Event->button() == Qt::LeftButton;
    QTreeView::mousePressEvent(Event);
}

// The base class is not called, so Qt starts no drag itself; the receiver of DragStarted has to
// carry it out.
void TFileListView::startDrag(Qt::DropActions) {
    if (leftPressed_) emit DragStarted();
}
