// SPDX-License-Identifier: GPL-3.0-or-later
// A column of the window's tables: its caption, starting width and how its
// cells are aligned, and what the header shows of it.
#pragma once

#include <array>
#include <cstddef>

#include <QString>
#include <QVariant>

struct TTableColumn {
    const char* Caption;
    int Width;
    Qt::Alignment Alignment;
};

// Column Section of Columns, or none.
template <class TColumns> const TTableColumn* ColumnAt(const TColumns& Columns, int Section) {
    if (Section < 0 || Section >= static_cast<int>(Columns.size())) return nullptr;
    return &Columns[static_cast<std::size_t>(Section)];
}

// How the column's cells (and its header) are aligned.
inline QVariant ColumnAlignment(const TTableColumn& Column) {
    return QVariant::fromValue(Column.Alignment | Qt::AlignVCenter);
}

// What the header shows for Column in Role: its caption and alignment
// (nothing for no column).
inline QVariant ColumnHeader(const TTableColumn* Column, int Role) {
    if (!Column) return {};
    if (Role == Qt::DisplayRole) return QString::fromLatin1(Column->Caption);
    if (Role == Qt::TextAlignmentRole) return ColumnAlignment(*Column);
    return {};
}
