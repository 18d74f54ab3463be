// SPDX-License-Identifier: GPL-3.0-or-later
// A dialog of properties as lines of name and value: File > Properties for
// the open archive.
#pragma once

#include <QDialog>

#include "ArchiveInfo.h"

class QTreeWidget;

class TPropertiesDialog : public QDialog {
    Q_OBJECT
  public:
    TPropertiesDialog(const QString& Title, const TInfoLines& Lines, QWidget* Parent = nullptr);

    QTreeWidget* View = nullptr;
    // The lines as "name: value", one each.
    QStringList Lines() const;
};
