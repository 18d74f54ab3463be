// The providers panel's model: one path's providers, the winner first, with
// their place, their source, the size of their version and why the source
// is loaded where it is.
#pragma once

#include <array>
#include <cstdint>

#include <QAbstractTableModel>

#include "TableColumn.h"

#include "DataFolder.h"

enum TProviderColumn : int {
    ProviderColumnRank = 0,
    ProviderColumnSource,
    ProviderColumnSize,
    ProviderColumnProvenance,
};

class TDataProvidersModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    using TColumn = TTableColumn;
    static const std::array<TColumn, 4> Columns;

    explicit TDataProvidersModel(QObject* Parent = nullptr);

    // Shows the providers of Path (of Data, which must outlive them).
    void SetPath(const TDataFolder* Data, std::uint32_t Path);
    void Clear();
    // The statuses or sizes changed: every cell is painted anew.
    void Refresh();
    bool HasPath() const { return data_ != nullptr; }
    std::uint32_t Path() const { return path_; }

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;

  private:
    const TDataFolder* data_ = nullptr;
    std::uint32_t path_ = 0;
};
