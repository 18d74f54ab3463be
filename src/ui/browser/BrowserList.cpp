// SPDX-License-Identifier: GPL-3.0-or-later
#include "BrowserList.h"

#include <algorithm>

#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>

#include "NameOrder.h"

// ---- Sort keys -------------------------------------------------------------------------

QCollator TSortKeys::Collator() {
    return NameCollator(Qt::CaseInsensitive, true);
}

// Every kept column's keys move, not just those of the sorted column, so a later sort by another
// column still finds its keys lined up with the rows.
void TSortKeys::Permute(const std::vector<std::size_t>& Order) {
    for (auto& [column, keys] : keys_)
        PermuteValues(keys, Order);
}

// ---- Columns ---------------------------------------------------------------------------

TColumnsModel::TColumnsModel(std::vector<TTableColumn> Columns, QObject* Parent)
    : QAbstractTableModel(Parent), columns_(std::move(Columns)) {}

void TColumnsModel::Refresh() {
    const int rows = rowCount();
    // With no rows the bottom right index would be invalid, so nothing is emitted.
    if (rows > 0) emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
}

void TColumnsModel::AddColumn(const TTableColumn& Column) {
    const int last = static_cast<int>(columns_.size());
    beginInsertColumns({}, last, last);
    columns_.push_back(Column);
    endInsertColumns();
}

void TColumnsModel::RemoveLastColumn() {
    if (columns_.empty()) return;
    const int last = static_cast<int>(columns_.size()) - 1;
    beginRemoveColumns({}, last, last);
    columns_.pop_back();
    endRemoveColumns();
}

// Only whether an extra column is shown counts here: while one is, asking to show another changes
// nothing.
void TColumnsModel::ShowExtraColumn(const TTableColumn& Column, bool Show) {
    if (Show == ExtraColumnShown()) return;
    ShowExtraColumns(Show ? std::vector<TTableColumn>{Column} : std::vector<TTableColumn>{});
}

void TColumnsModel::ShowExtraColumns(const std::vector<TTableColumn>& Columns) {
    std::vector<const char*> captions;
    for (const TTableColumn& column : Columns)
        captions.push_back(column.Caption);
    // Captions are compared as pointers, not as text, so a column counts as the same only when its
    // caption has the same address. The pointers are kept in extra_, so the strings must outlive
    // the model's use of them.
    if (captions == extra_) return;
    // The columns the two have in common at the front stay, with their widths.
    std::size_t kept = 0;
    while (kept < extra_.size() && kept < captions.size() && extra_[kept] == captions[kept])
        ++kept;
    // Extra columns always stand last, so taking columns off the end reaches only them. Going from
    // captions A, B to A, C gives kept = 1: B is removed, then C is added.
    for (std::size_t i = extra_.size(); i > kept; --i)
        RemoveLastColumn();
    for (std::size_t i = kept; i < Columns.size(); ++i)
        AddColumn(Columns[i]);
    extra_ = std::move(captions);
}

int TColumnsModel::rowCount(const QModelIndex& Parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return Parent.isValid() ? 0 : static_cast<int>(RowTotal());
}

int TColumnsModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TColumnsModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || Index.row() >= static_cast<int>(RowTotal())) return {};
    const TTableColumn* column = ColumnAt(columns_, Index.column());
    if (!column) return {};
    if (Role == Qt::TextAlignmentRole) return ColumnAlignment(*column);
    return Cell(static_cast<std::size_t>(Index.row()), Index.column(), Role);
}

QVariant TColumnsModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    return ColumnHeader(Orientation == Qt::Horizontal ? ColumnAt(columns_, Section) : nullptr,
                        Role);
}

Qt::ItemFlags TColumnsModel::flags(const QModelIndex& Index) const {
    if (!Index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | extraFlags_;
}

// ---- The sortable list -----------------------------------------------------------------

QVariant TBrowserListModel::data(const QModelIndex& Index, int Role) const {
    if (Role == Qt::DecorationRole && Index.isValid() && Index.column() == 0 &&
        Index.row() < rowCount())
        return image_;
    return TColumnsModel::data(Index, Role);
}

// Works out the permutation first, then moves the rows, their keys and the persistent indexes by
// it, all between the two layout signals so that views can carry their state over.
void TBrowserListModel::sort(int Column, Qt::SortOrder Order) {
    const std::size_t rows = RowTotal();
    if (Column < 0 || Column >= columnCount() || rows < 2) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<QCollatorSortKey>* keys =
        SortsByText(Column)
            ? &keys_.For(Column, rows, [&](std::size_t Row) { return SortText(Row, Column); })
            : nullptr;
    // Nothing has moved yet, so Compare and Arrival are asked about the old row positions.
    const std::vector<std::size_t> order = SortedRows(
        rows, Order, keys, [&](std::size_t A, std::size_t B) { return Compare(A, B, Column); },
        [this](std::size_t Row) { return Arrival(Row); });
    // order maps new to old, but the indexes need old to new, so it is inverted: order {2, 0, 1}
    // gives newRow {1, 2, 0}, and old row 0 ends up at row 1.
    std::vector<int> newRow(order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        newRow[order[i]] = static_cast<int>(i);
    PermuteRows(order);
    // The keys must follow the rows: their count still matches, so the next sort would reuse them
    // as they are.
    keys_.Permute(order);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from)
        to << index.sibling(newRow[static_cast<std::size_t>(index.row())], index.column());
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---- The view --------------------------------------------------------------------------

TFileListView::TFileListView(QWidget* Parent) : QTreeView(Parent) {
    // The view starts drags but takes no drops.
    setDragDropMode(QAbstractItemView::DragOnly);
}

void TFileListView::mousePressEvent(QMouseEvent* Event) {
    // startDrag is not told which button began the drag, so it is noted at the press.
    leftPressed_ = Event->button() == Qt::LeftButton;
    QTreeView::mousePressEvent(Event);
}

void TFileListView::keyPressEvent(QKeyEvent* Event) {
    const bool enter = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
    if (enter && isSignalConnected(QMetaMethod::fromSignal(&TFileListView::EnterPressed))) {
        Event->accept();
        emit EnterPressed();
        return;
    }
    QTreeView::keyPressEvent(Event);
}

// The base version is not called, so the view creates no drag of its own; a drag begun with
// another button does nothing.
void TFileListView::startDrag(Qt::DropActions) {
    if (leftPressed_) emit DragStarted();
}
