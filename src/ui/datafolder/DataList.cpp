#include "DataList.h"

#include <algorithm>
#include <numeric>

#include <QBrush>
#include <QCollatorSortKey>
#include <QColor>

#include "NameOrder.h"
#include "NumberText.h"

const std::array<TDataListModel::TColumn, 5> TDataListModel::Columns = {{
    {"Filename", 223, Qt::AlignLeft},
    {"Ext", 45, Qt::AlignRight},
    {"Size", 75, Qt::AlignRight},
    {"Source", 170, Qt::AlignLeft},
    {"Status", 120, Qt::AlignLeft},
}};

namespace {

QString FromCore(std::string_view Text) {
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

// Darker than the usual text colours, so that they read on a light list.
QVariant StatusColour(TPathStatus Status) {
    switch (Status) {
    case TPathStatus::Different:
    case TPathStatus::Unreadable:
        return QBrush(QColor(0xb0, 0x1c, 0x1c));
    case TPathStatus::Unknown:
        return QBrush(QColor(0x8a, 0x5a, 0x00));
    case TPathStatus::Identical:
        return QBrush(QColor(0x1e, 0x74, 0x2c));
    case TPathStatus::Single:
        break;
    }
    return {};
}

QString StatusExplanation(TPathStatus Status) {
    switch (Status) {
    case TPathStatus::Single:
        return QStringLiteral("One source provides this file");
    case TPathStatus::Identical:
        return QStringLiteral("Every source has the same content");
    case TPathStatus::Different:
        return QStringLiteral("The sources' contents differ");
    case TPathStatus::Unknown:
        return QStringLiteral("The sources' sizes agree; the contents are not compared yet");
    case TPathStatus::Unreadable:
        return QStringLiteral("A version could not be read to compare it");
    }
    return {};
}

// Where statuses come in a sort by status: the ones to look at first.
int StatusOrder(TPathStatus Status) {
    switch (Status) {
    case TPathStatus::Different:
    case TPathStatus::Unreadable:
        return 0;
    case TPathStatus::Unknown:
        return 1;
    case TPathStatus::Identical:
        return 2;
    case TPathStatus::Single:
        return 3;
    }
    return 4;
}

template <class T> void Permute(std::vector<T>& Values, const std::vector<std::size_t>& Order) {
    std::vector<T> sorted;
    sorted.reserve(Values.size());
    for (std::size_t i : Order)
        sorted.push_back(std::move(Values[i]));
    Values = std::move(sorted);
}

} // namespace

QString UncertainExplanation() {
    return QStringLiteral("The winner is a guess: the game's order between these sources is "
                          "disputed, or a loose file won by its modification time");
}

QString DataSizeText(std::int64_t Size) {
    return Size < 0 ? QStringLiteral("?") : FormatSize(Size);
}

QString StatusText(TPathStatus Status) {
    switch (Status) {
    case TPathStatus::Single:
        return QStringLiteral("single");
    case TPathStatus::Identical:
        return QStringLiteral("identical");
    case TPathStatus::Different:
        return QStringLiteral("different");
    case TPathStatus::Unknown:
        return QStringLiteral("unknown");
    case TPathStatus::Unreadable:
        return QStringLiteral("unreadable");
    }
    return {};
}

QString StatusText(const TDataFolder& Data, std::uint32_t Path) {
    QString text = StatusText(Data.Status(Path));
    if (Data.Paths()[Path].Uncertain) text += QStringLiteral(", uncertain");
    return text;
}

TDataRow MakeDataRow(const TDataFolder& Data, std::uint32_t Path) {
    const TMergedPath& path = Data.Paths()[Path];
    TDataRow row;
    row.Path = Path;
    row.Name = FromCore(path.Name);
    const std::size_t dot = path.Name.rfind('.');
    if (dot != std::string_view::npos && dot + 1 < path.Name.size())
        row.Ext = FromCore(path.Name.substr(dot + 1)).toUpper();
    const std::span<const TDataProvider> providers = Data.Providers(path);
    if (!providers.empty()) row.Size = providers.front().Size;
    return row;
}

// ---- The list ---------------------------------------------------------------------------

TDataListModel::TDataListModel(QObject* Parent) : QAbstractTableModel(Parent) {}

void TDataListModel::SetRows(const TDataFolder* Data, std::vector<TDataRow> Rows) {
    beginResetModel();
    data_ = Data;
    rows_ = std::move(Rows);
    for (std::size_t i = 0; i < rows_.size(); ++i)
        rows_[i].Arrival = i;
    endResetModel();
}

void TDataListModel::Clear() {
    beginResetModel();
    data_ = nullptr;
    rows_.clear();
    endResetModel();
}

const TDataRow* TDataListModel::Row(int Index) const {
    if (Index < 0 || Index >= static_cast<int>(rows_.size())) return nullptr;
    return &rows_[static_cast<std::size_t>(Index)];
}

int TDataListModel::RowOfPath(std::uint32_t Path) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].Path == Path) return static_cast<int>(i);
    return -1;
}

void TDataListModel::StatusesChanged() {
    if (rows_.empty()) return;
    emit dataChanged(index(0, DataColumnSource),
                     index(static_cast<int>(rows_.size()) - 1, DataColumnStatus));
}

void TDataListModel::sort(int Column, Qt::SortOrder Order) {
    if (!data_ || Column < 0 || Column >= columnCount() || rows_.size() < 2) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<QCollatorSortKey> keys;
    if (Column == DataColumnName || Column == DataColumnExt || Column == DataColumnSource) {
        const QCollator collator = NameCollator(Qt::CaseInsensitive, true);
        keys.reserve(rows_.size());
        for (const TDataRow& row : rows_) {
            if (Column == DataColumnName)
                keys.push_back(collator.sortKey(row.Name));
            else if (Column == DataColumnExt)
                keys.push_back(collator.sortKey(row.Ext));
            else
                keys.push_back(collator.sortKey(
                    FromCore(data_->SourceName(data_->Providers(row.Path).front()))));
        }
    }
    auto compare = [&](std::size_t a, std::size_t b) -> int {
        const TDataRow& x = rows_[a];
        const TDataRow& y = rows_[b];
        switch (Column) {
        case DataColumnSize:
            return (x.Size > y.Size) - (x.Size < y.Size);
        case DataColumnStatus: {
            const int p = StatusOrder(data_->Status(x.Path));
            const int q = StatusOrder(data_->Status(y.Path));
            return (p > q) - (p < q);
        }
        default:
            return keys[a].compare(keys[b]);
        }
    };
    std::vector<std::size_t> order(rows_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    auto less = [&](std::size_t a, std::size_t b) {
        const int c = compare(a, b);
        if (c != 0) return c < 0;
        return rows_[a].Arrival < rows_[b].Arrival;
    };
    if (Order == Qt::AscendingOrder)
        std::sort(order.begin(), order.end(), less);
    else
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return less(b, a); });
    std::vector<int> newRow(order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        newRow[order[i]] = static_cast<int>(i);
    Permute(rows_, order);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from)
        to << index.sibling(newRow[static_cast<std::size_t>(index.row())], index.column());
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int TDataListModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TDataListModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(Columns.size());
}

QVariant TDataListModel::data(const QModelIndex& Index, int Role) const {
    const TDataRow* row = Index.isValid() ? Row(Index.row()) : nullptr;
    if (!row || !data_) return {};
    const int column = Index.column();
    switch (Role) {
    case Qt::DisplayRole:
        switch (column) {
        case DataColumnName:
            return row->Name;
        case DataColumnExt:
            return row->Ext;
        case DataColumnSize:
            return DataSizeText(row->Size);
        case DataColumnSource:
            return FromCore(data_->SourceName(data_->Providers(row->Path).front()));
        case DataColumnStatus:
            return StatusText(*data_, row->Path);
        default:
            return {};
        }
    case Qt::ForegroundRole:
        if (column == DataColumnStatus) return StatusColour(data_->Status(row->Path));
        return {};
    case Qt::ToolTipRole:
        if (column == DataColumnStatus) {
            QString tip = StatusExplanation(data_->Status(row->Path));
            if (data_->Paths()[row->Path].Uncertain) tip += u'\n' + UncertainExplanation();
            return tip;
        }
        return {};
    case Qt::DecorationRole:
        if (column == DataColumnName) return image_;
        return {};
    case Qt::TextAlignmentRole:
        if (const TColumn* c = ColumnAt(Columns, column)) return ColumnAlignment(*c);
        return {};
    default:
        return {};
    }
}

QVariant TDataListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    return ColumnHeader(Orientation == Qt::Horizontal ? ColumnAt(Columns, Section) : nullptr, Role);
}

Qt::ItemFlags TDataListModel::flags(const QModelIndex& Index) const {
    if (!Index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
