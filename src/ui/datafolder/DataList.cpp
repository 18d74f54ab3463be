#include "DataList.h"

#include <QBrush>
#include <QColor>

#include "CoreText.h"
#include "NumberText.h"

const std::array<TDataListModel::TColumn, 5> TDataListModel::Columns = {{
    {"Filename", 223, Qt::AlignLeft},
    {"Ext", 45, Qt::AlignRight},
    {"Size", 75, Qt::AlignRight},
    {"Source", 170, Qt::AlignLeft},
    {"Status", 120, Qt::AlignLeft},
}};

namespace {

// Darker than the usual text colours, so that they read on a light list.
QVariant StatusColour(TPathStatus Status) {
    switch (Status) {
    case TPathStatus::Different:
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
    }
    return {};
}

// Where statuses come in a sort by status: the ones to look at first.
int StatusOrder(TPathStatus Status) {
    switch (Status) {
    case TPathStatus::Different:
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

TDataListModel::TDataListModel(QObject* Parent)
    : TBrowserListModel({Columns.begin(), Columns.end()}, Parent) {}

void TDataListModel::SetRows(const TDataFolder* Data, std::vector<TDataRow> Rows) {
    beginResetModel();
    data_ = Data;
    rows_ = std::move(Rows);
    for (std::size_t i = 0; i < rows_.size(); ++i)
        rows_[i].Arrival = i;
    ForgetSortKeys();
    endResetModel();
}

void TDataListModel::Clear() {
    beginResetModel();
    data_ = nullptr;
    rows_.clear();
    ForgetSortKeys();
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

QString TDataListModel::sourceText(const TDataRow& Row) const {
    return FromCore(data_->SourceName(data_->Providers(Row.Path).front()));
}

bool TDataListModel::SortsByText(int Column) const {
    return Column == DataColumnName || Column == DataColumnExt || Column == DataColumnSource;
}

QString TDataListModel::SortText(std::size_t Row, int Column) const {
    const TDataRow& row = rows_[Row];
    return Column == DataColumnName ? row.Name : Column == DataColumnExt ? row.Ext : sourceText(row);
}

int TDataListModel::Compare(std::size_t A, std::size_t B, int Column) const {
    const TDataRow& x = rows_[A];
    const TDataRow& y = rows_[B];
    if (Column == DataColumnSize) return (x.Size > y.Size) - (x.Size < y.Size);
    const int p = StatusOrder(data_->Status(x.Path));
    const int q = StatusOrder(data_->Status(y.Path));
    return (p > q) - (p < q);
}

void TDataListModel::PermuteRows(const std::vector<std::size_t>& Order) {
    PermuteValues(rows_, Order);
}

QVariant TDataListModel::Cell(std::size_t Index, int Column, int Role) const {
    if (!data_) return {};
    const TDataRow& row = rows_[Index];
    switch (Role) {
    case Qt::DisplayRole:
        switch (Column) {
        case DataColumnName:
            return row.Name;
        case DataColumnExt:
            return row.Ext;
        case DataColumnSize:
            return DataSizeText(row.Size);
        case DataColumnSource:
            return sourceText(row);
        case DataColumnStatus:
            return StatusText(*data_, row.Path);
        default:
            return {};
        }
    case Qt::ForegroundRole:
        if (Column == DataColumnStatus) return StatusColour(data_->Status(row.Path));
        return {};
    case Qt::ToolTipRole:
        if (Column == DataColumnStatus) {
            QString tip = StatusExplanation(data_->Status(row.Path));
            if (data_->Paths()[row.Path].Uncertain) tip += u'\n' + UncertainExplanation();
            return tip;
        }
        return {};
    default:
        return {};
    }
}
