// SPDX-License-Identifier: GPL-3.0-or-later
// The list beside a window's folder tree: a table whose columns and rows
// the window gives, sorted by a click on a column header, and its view.
// Text columns sort in a case-insensitive natural order ("a2" before
// "A10"), the others as the window compares them; descending is the exact
// reverse, and rows equal in the column keep the order they came in.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include <QAbstractTableModel>
#include <QCollatorSortKey>
#include <QIcon>
#include <QTreeView>

#include "TableColumn.h"

// The collation keys of a list's text columns, in the rows' present order:
// made on the first sort by a column, moved with the rows after.
class TSortKeys {
  public:
    // The keys of Column for Rows rows, made from Text(row) unless kept.
    template <class TText>
    const std::vector<QCollatorSortKey>& For(int Column, std::size_t Rows, TText&& Text) {
        std::vector<QCollatorSortKey>& keys = keys_[Column];
        if (keys.size() != Rows) {
            keys.clear();
            keys.reserve(Rows);
            const QCollator collator = Collator();
            for (std::size_t row = 0; row < Rows; ++row)
                keys.push_back(collator.sortKey(Text(row)));
        }
        return keys;
    }
    // The rows were put in Order (new position -> old position).
    void Permute(const std::vector<std::size_t>& Order);
    void Clear() { keys_.clear(); }

  private:
    static QCollator Collator();
    std::map<int, std::vector<QCollatorSortKey>> keys_;
};

// The permutation that sorts Count rows (new position -> old position):
// by Keys when given, else by Compare (-1, 0 or 1 for rows a and b); ties
// by Arrival, ascending whatever the order.
template <class TCompare, class TArrival>
std::vector<std::size_t> SortedRows(std::size_t Count, Qt::SortOrder Order,
                                    const std::vector<QCollatorSortKey>* Keys, TCompare&& Compare,
                                    TArrival&& Arrival) {
    std::vector<std::size_t> order(Count);
    for (std::size_t i = 0; i < Count; ++i)
        order[i] = i;
    auto less = [&](std::size_t a, std::size_t b) {
        const int c = Keys ? (*Keys)[a].compare((*Keys)[b]) : Compare(a, b);
        if (c != 0) return c < 0;
        return Arrival(a) < Arrival(b);
    };
    if (Order == Qt::AscendingOrder)
        std::sort(order.begin(), order.end(), less);
    else
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return less(b, a); });
    return order;
}

// Puts Values in Order (new position -> old position); values of another
// count are left as they are.
template <class T>
void PermuteValues(std::vector<T>& Values, const std::vector<std::size_t>& Order) {
    if (Values.size() != Order.size()) return;
    std::vector<T> sorted;
    sorted.reserve(Values.size());
    for (std::size_t i : Order)
        sorted.push_back(std::move(Values[i]));
    Values = std::move(sorted);
}

// A table of the window's columns, its cells given by the window.
class TColumnsModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    TColumnsModel(std::vector<TTableColumn> Columns, QObject* Parent);

    const std::vector<TTableColumn>& ColumnList() const { return columns_; }
    // Every cell is painted anew.
    void Refresh();

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;

  protected:
    virtual std::size_t RowTotal() const = 0;
    // A cell's data in Role; alignment comes from the column.
    virtual QVariant Cell(std::size_t Row, int Column, int Role) const = 0;
    // Shows Column after the others (Show), or takes it away again.
    void ShowExtraColumn(const TTableColumn& Column, bool Show);
    bool ExtraColumnShown() const { return !extra_.empty(); }
    // Shows Columns after the others in place of the extra ones shown (none:
    // takes them away).
    void ShowExtraColumns(const std::vector<TTableColumn>& Columns);
    // The flags of every row besides being enabled and selectable.
    Qt::ItemFlags extraFlags_ = Qt::ItemNeverHasChildren;

  private:
    // Adds a last column, or takes the last one away.
    void AddColumn(const TTableColumn& Column);
    void RemoveLastColumn();

    std::vector<TTableColumn> columns_;
    std::vector<const char*> extra_; // the captions of the extra columns shown
};

// A list of rows the window keeps (in their shown order), sortable by column.
class TBrowserListModel : public TColumnsModel {
    Q_OBJECT
  public:
    using TColumnsModel::TColumnsModel;

    void SetImage(const QIcon& Image) { image_ = Image; }
    // Reorders the rows by Column; the selection and the current row follow
    // their rows.
    void sort(int Column, Qt::SortOrder Order = Qt::AscendingOrder) override;

    QVariant data(const QModelIndex& Index, int Role) const override;

  protected:
    // Whether the column sorts by text (SortText), or by Compare.
    virtual bool SortsByText(int Column) const = 0;
    virtual QString SortText(std::size_t Row, int Column) const = 0;
    virtual int Compare(std::size_t A, std::size_t B, int Column) const = 0;
    // The row's place in the order the rows came in.
    virtual std::size_t Arrival(std::size_t Row) const = 0;
    // Puts the kept rows in Order (new position -> old position).
    virtual void PermuteRows(const std::vector<std::size_t>& Order) = 0;
    // New rows: the keys made for the old ones go.
    void ForgetSortKeys() { keys_.Clear(); }

  private:
    TSortKeys keys_;
    QIcon image_;
};

// A list of rows of type TRow, each knowing its Arrival, kept here in their
// shown order.
template <class TRow> class TRowListModel : public TBrowserListModel {
  public:
    using TBrowserListModel::TBrowserListModel;

    // The row shown at Index, or none.
    const TRow* RowAt(int Index) const {
        if (Index < 0 || Index >= static_cast<int>(rows_.size())) return nullptr;
        return &rows_[static_cast<std::size_t>(Index)];
    }

  protected:
    // Shows Rows in the order given, which becomes their arrival order;
    // Also runs once the views know that the rows change.
    template <class TAlso> void ResetRows(std::vector<TRow> Rows, TAlso&& Also) {
        beginResetModel();
        Also();
        rows_ = std::move(Rows);
        for (std::size_t i = 0; i < rows_.size(); ++i)
            rows_[i].Arrival = i;
        ForgetSortKeys();
        endResetModel();
    }
    std::size_t RowTotal() const override { return rows_.size(); }
    std::size_t Arrival(std::size_t Row) const override { return rows_[Row].Arrival; }
    void PermuteRows(const std::vector<std::size_t>& Order) override {
        PermuteValues(rows_, Order);
    }

    std::vector<TRow> rows_;
};

// The list's view. Enter is reported, and so is a drag of the selected rows
// with the left button, for the window to make the files it offers; the
// view offers nothing itself.
class TFileListView : public QTreeView {
    Q_OBJECT
  public:
    explicit TFileListView(QWidget* Parent = nullptr);

  signals:
    void DragStarted();
    // Enter or Return on the list, when anyone listens; else the key goes
    // on as a view's key does.
    void EnterPressed();

  protected:
    void mousePressEvent(QMouseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void startDrag(Qt::DropActions Actions) override;

  private:
    bool leftPressed_ = false;
};
