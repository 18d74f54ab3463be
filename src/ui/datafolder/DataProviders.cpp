// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataProviders.h"

#include <QFont>

#include "CoreText.h"
#include "DataList.h"

// The entries stand in the order of TProviderColumn, because Cell compares the column number with
// those enumerators. A column added or moved here needs the same change there.
const std::array<TDataProvidersModel::TColumn, 4> TDataProvidersModel::Columns = {{
    {"Rank", 60, Qt::AlignLeft},
    {"Source", 190, Qt::AlignLeft},
    {"Size", 75, Qt::AlignRight},
    {"Provenance", 330, Qt::AlignLeft},
}};

TDataProvidersModel::TDataProvidersModel(QObject* Parent)
    : TColumnsModel({Columns.begin(), Columns.end()}, Parent) {}

// RowTotal and Cell read data_ and path_ afresh on each call, so both change between the begin and
// end of one reset. Path must be a valid index into Data's paths, as nothing here checks it.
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

// Without a folder there are no rows. Cell counts on that, since it uses data_ without testing it.
std::size_t TDataProvidersModel::RowTotal() const {
    return data_ ? data_->Providers(path_).size() : 0;
}

QVariant TDataProvidersModel::Cell(std::size_t Row, int Column, int Role) const {
    const std::span<const TDataProvider> providers = data_->Providers(path_);
    const std::size_t rank = Row;
    const TDataProvider& provider = providers[rank];
    const TDataSource& source = data_->Sources()[provider.Source];
    // Uncertainty belongs to the path, not to one provider, and shows only on the winner's row, as
    // "wins?" and its tooltip.
    const bool uncertain = data_->Paths()[path_].Uncertain;
    const int column = Column;
    switch (Role) {
    case Qt::DisplayRole:
        switch (column) {
        case ProviderColumnRank:
            if (rank == 0) return uncertain ? QStringLiteral("wins?") : QStringLiteral("wins");
            // Row 0 took the word above, so the numbers begin with "2" for row 1.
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
    default:
        return {};
    }
}
