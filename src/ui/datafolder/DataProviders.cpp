#include "DataProviders.h"

#include <QFont>

#include "DataList.h"

const std::array<TDataProvidersModel::TColumn, 4> TDataProvidersModel::Columns = {{
    {"Rank", 60, Qt::AlignLeft},
    {"Source", 190, Qt::AlignLeft},
    {"Size", 75, Qt::AlignRight},
    {"Provenance", 330, Qt::AlignLeft},
}};

namespace {

QString FromCore(std::string_view Text) {
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

} // namespace

TDataProvidersModel::TDataProvidersModel(QObject* Parent) : QAbstractTableModel(Parent) {}

void TDataProvidersModel::SetPath(const TDataFolder* Data, std::uint32_t Path) {
    beginResetModel();
    data_ = Data;
    path_ = Path;
    endResetModel();
}

void TDataProvidersModel::Clear() {
    beginResetModel();
    data_ = nullptr;
    path_ = 0;
    endResetModel();
}

void TDataProvidersModel::Refresh() {
    const int rows = rowCount();
    if (rows > 0) emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
}

int TDataProvidersModel::rowCount(const QModelIndex& Parent) const {
    if (Parent.isValid() || !data_) return 0;
    return static_cast<int>(data_->Providers(path_).size());
}

int TDataProvidersModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(Columns.size());
}

QVariant TDataProvidersModel::data(const QModelIndex& Index, int Role) const {
    if (!data_ || !Index.isValid()) return {};
    const std::span<const TDataProvider> providers = data_->Providers(path_);
    const auto rank = static_cast<std::size_t>(Index.row());
    if (rank >= providers.size()) return {};
    const TDataProvider& provider = providers[rank];
    const TDataSource& source = data_->Sources()[provider.Source];
    const bool uncertain = data_->Paths()[path_].Uncertain;
    const int column = Index.column();
    switch (Role) {
    case Qt::DisplayRole:
        switch (column) {
        case ProviderColumnRank:
            if (rank == 0) return uncertain ? QStringLiteral("wins?") : QStringLiteral("wins");
            return QString::number(rank + 1);
        case ProviderColumnSource:
            return FromCore(data_->SourceName(provider));
        case ProviderColumnSize:
            return DataSizeText(provider.Size);
        case ProviderColumnProvenance:
            return FromCore(source.Provenance);
        default:
            return {};
        }
    case Qt::FontRole:
        if (rank == 0) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::ToolTipRole:
        if (column == ProviderColumnRank && rank == 0 && uncertain) return UncertainExplanation();
        if (column == ProviderColumnSource) return FromCore(source.FullPath);
        if (column == ProviderColumnProvenance) return FromCore(source.Provenance);
        return {};
    case Qt::TextAlignmentRole:
        if (const TColumn* c = ColumnAt(Columns, column)) return ColumnAlignment(*c);
        return {};
    default:
        return {};
    }
}

QVariant TDataProvidersModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    return ColumnHeader(Orientation == Qt::Horizontal ? ColumnAt(Columns, Section) : nullptr, Role);
}

Qt::ItemFlags TDataProvidersModel::flags(const QModelIndex& Index) const {
    if (!Index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
