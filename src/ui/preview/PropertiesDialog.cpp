// SPDX-License-Identifier: GPL-3.0-or-later
#include "PropertiesDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

// Shows pairs of name and value in a tree of two columns and gives them back as text. The
// constructor fills the tree once; Lines() reads the rows from the tree itself and keeps no second
// copy. The widgets are children of the dialog and are deleted with it.
TPropertiesDialog::TPropertiesDialog(const QString& Title, const TInfoLines& Lines, QWidget* Parent)
    : QDialog(Parent) {
    setObjectName(QStringLiteral("propertiesDialog"));
    setWindowTitle(Title);
    auto* layout = new QVBoxLayout(this);
    View = new QTreeWidget(this);
    View->setObjectName(QStringLiteral("propertiesView"));
    View->setColumnCount(2);
    View->setHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
    View->setRootIsDecorated(false);
    View->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (const TInfoLine& line : Lines)
        View->addTopLevelItem(new QTreeWidgetItem(
            {QString::fromStdString(line.Name), QString::fromStdString(line.Value)}));
    View->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    layout->addWidget(View);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so the box emits rejected when it is clicked.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(520, 420);
}

// In the tree's order, a row of "Files" and "12" giving "Files: 12"; an empty tree gives an empty
// list.
QStringList TPropertiesDialog::Lines() const {
    QStringList lines;
    for (int i = 0; i < View->topLevelItemCount(); ++i)
        lines << View->topLevelItem(i)->text(0) + QStringLiteral(": ") + View->topLevelItem(i)->text(1);
    return lines;
}
