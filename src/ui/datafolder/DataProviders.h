// SPDX-License-Identifier: GPL-3.0-or-later
// The providers panel's model: one path's providers, the winner first, with
// their place, their source, the size of their version and why the source
// is loaded where it is.
#pragma once

#include <array>
#include <cstdint>

#include "BrowserList.h"

#include "DataFolder.h"

enum TProviderColumn : int {
    ProviderColumnRank = 0,
    ProviderColumnSource,
    ProviderColumnSize,
    ProviderColumnProvenance,
};

class TDataProvidersModel : public TColumnsModel {
    Q_OBJECT
  public:
    using TColumn = TTableColumn;
    static const std::array<TColumn, 4> Columns;

    explicit TDataProvidersModel(QObject* Parent = nullptr);

    // Shows the providers of Path (of Data, which must outlive them).
    void SetPath(const TDataFolder* Data, std::uint32_t Path);
    void Clear();
    bool HasPath() const { return data_ != nullptr; }
    std::uint32_t Path() const { return path_; }
    // The statuses or sizes changed: Refresh paints every cell anew.

  protected:
    std::size_t RowTotal() const override;
    QVariant Cell(std::size_t Row, int Column, int Role) const override;

  private:
    const TDataFolder* data_ = nullptr;
    std::uint32_t path_ = 0;
};
