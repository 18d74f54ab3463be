// Small pieces both windows are built from.
#pragma once

#include <vector>

#include <QString>

#include "TableColumn.h"

class QMainWindow;
class QSplitter;
class QTreeView;
class QWidget;
class TStatusPanel;

// A splitter with a thin handle whose panes never collapse.
QSplitter* MakeSplitter(Qt::Orientation Orientation, QWidget* Parent);
// The window's status bar with its one panel, named Name.
TStatusPanel* AddStatusPanel(QMainWindow* Window, const QString& Name);
// Moves Window to the middle of the screen.
void CentreOnScreen(QWidget* Window);
// Sets a table view's columns to their starting widths, resizable by hand.
void SizeColumns(QTreeView* View, const std::vector<TTableColumn>& Columns);
