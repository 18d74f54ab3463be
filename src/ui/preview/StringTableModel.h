// SPDX-License-Identifier: GPL-3.0-or-later
// The string table in the preview pane: a model over the rows the pane's
// worker prepared (each id's text and each string as QStrings), so that
// showing a table of any size makes no item per row on the window's
// thread. Its filter keeps the rows whose id or text holds a text,
// ignoring case: one pass over the rows, and the view told once (a reset)
// rather than row range by row range as a proxy's filter tells it, which
// a view of many rows answers in quadratic time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QAbstractTableModel>

#include "PreviewPrepare.h"

class TStringTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit TStringTableModel(QObject* Parent = nullptr);

    // Shows Rows (none: nothing), in their order, through the filter.
    void SetRows(std::shared_ptr<const TStringRows> Rows);
    const TStringRows* Rows() const { return rows_.get(); }
    // Keeps the rows whose id or text holds Text, ignoring case; all for "".
    void SetFilterText(const QString& Text);
    const QString& FilterText() const { return filter_; }

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

  private:
    void filter();
    std::shared_ptr<const TStringRows> rows_;
    QString filter_;
    std::vector<std::uint32_t> shown_; // the rows that pass, when filtered
};
