// SPDX-License-Identifier: GPL-3.0-or-later
#include "StringTableModel.h"

// Serves a string table's rows to a view in two columns, narrowed by a filter. The rows are shared
// and not copied; a filter only lists the numbers of the matching rows in shown_. With an empty
// filter shown_ is empty too and means nothing, so rowCount and data look at filter_ first. New
// rows and new filter texts are both applied inside a model reset, which tells views to drop their
// old indexes.
TStringTableModel::TStringTableModel(QObject* Parent) : QAbstractTableModel(Parent) {}

void TStringTableModel::SetRows(std::shared_ptr<const TStringRows> Rows) {
    beginResetModel();
    rows_ = std::move(Rows);
    filter();
    endResetModel();
}

void TStringTableModel::SetFilterText(const QString& Text) {
    if (Text == filter_) return;
    beginResetModel();
    filter_ = Text;
    filter();
    endResetModel();
}

void TStringTableModel::filter() {
    shown_.clear();
    if (!rows_ || filter_.isEmpty()) {
        shown_.shrink_to_fit();
        return;
    }
    // A match in either column is enough, in any case: "1a2f" finds the id 0x0001A2F3.
    for (std::size_t r = 0; r < rows_->Ids.size(); ++r)
        if (rows_->Ids[r].contains(filter_, Qt::CaseInsensitive) ||
            rows_->Texts[r].contains(filter_, Qt::CaseInsensitive))
            shown_.push_back(static_cast<std::uint32_t>(r));
}

int TStringTableModel::rowCount(const QModelIndex& Parent) const {
    if (Parent.isValid() || !rows_) return 0;
    return static_cast<int>(filter_.isEmpty() ? rows_->Ids.size() : shown_.size());
}

int TStringTableModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : 2;
}

QVariant TStringTableModel::data(const QModelIndex& Index, int Role) const {
    if (!rows_ || !Index.isValid() || Role != Qt::DisplayRole) return {};
    auto row = static_cast<std::size_t>(Index.row());
    if (!filter_.isEmpty()) {
        if (row >= shown_.size()) return {};
        // From the view's row to the table's: with shown_ holding 4 and 9, row 1 is table row 9.
        row = shown_[row];
    }
    if (row >= rows_->Ids.size()) return {};
    return Index.column() == 0 ? rows_->Ids[row] : rows_->Texts[row];
}

QVariant TStringTableModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return {};
    return Section == 0 ? QStringLiteral("ID") : QStringLiteral("Text");
}
