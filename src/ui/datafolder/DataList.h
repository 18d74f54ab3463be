// SPDX-License-Identifier: GPL-3.0-or-later
// The files of one folder of the Data folder view: a row per merged path
// with its name, extension and the winner's size made once, and the winner
// and the status read from the index as they are painted, so that a status
// found by hashing shows at the next paint.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "BrowserList.h"

#include "DataFolder.h"

// The words for a status, as the list and the providers panel show them.
QString StatusText(TPathStatus Status);
// The status with the mark of a winner that is a guess: "different, uncertain".
QString StatusText(const TDataFolder& Data, std::uint32_t Path);
// What "uncertain" means, for tooltips.
QString UncertainExplanation();
// A size as the list shows it; "?" when not known (-1).
QString DataSizeText(std::int64_t Size);

struct TDataRow {
    std::uint32_t Path = 0; // index into TDataFolder::Paths()
    QString Name;
    QString Ext;
    std::int64_t Size = -1; // the winner's; -1 when not known
    std::size_t Arrival = 0;
};

// The row for a path. Reads nothing from the archives: sizes not read yet
// are -1.
TDataRow MakeDataRow(const TDataFolder& Data, std::uint32_t Path);

enum TDataListColumn : int {
    DataColumnName = 0,
    DataColumnExt,
    DataColumnSize,
    DataColumnSource,
    DataColumnStatus,
    DataColumnFolder, // search results only
};

class TDataListModel : public TRowListModel<TDataRow> {
    Q_OBJECT
  public:
    using TColumn = TTableColumn;
    static const std::array<TColumn, 5> Columns;
    static const TColumn FolderColumn;

    explicit TDataListModel(QObject* Parent = nullptr);

    // Rows in the order given (their arrival order), all from Data, which
    // must outlive them.
    void SetRows(const TDataFolder* Data, std::vector<TDataRow> Rows);
    void Clear();
    const std::vector<TDataRow>& Rows() const { return rows_; }
    const TDataRow* Row(int Index) const { return RowAt(Index); }
    // The row of a path, or -1.
    int RowOfPath(std::uint32_t Path) const;
    // Statuses changed: the status and source cells are painted anew.
    void StatusesChanged();
    // Adds the "Folder" column (search results) or takes it away.
    void SetShowFolder(bool Show) { ShowExtraColumn(FolderColumn, Show); }
    bool ShowsFolder() const { return ExtraColumnShown(); }

  protected:
    // Sorting (see TBrowserListModel): names, extensions and sources as
    // text, sizes by value, statuses different, unknown, identical, single.
    bool SortsByText(int Column) const override;
    QString SortText(std::size_t Row, int Column) const override;
    int Compare(std::size_t A, std::size_t B, int Column) const override;
    QVariant Cell(std::size_t Row, int Column, int Role) const override;

  private:
    QString sourceText(const TDataRow& Row) const;

    QString folderText(const TDataRow& Row) const;

    const TDataFolder* data_ = nullptr;
};
