// Small pieces both windows are built from.
#pragma once

#include <functional>
#include <vector>

#include <QString>

#include "TableColumn.h"

class QMainWindow;
class QObject;
class QSplitter;
class QTimer;
class QTreeView;
class QWidget;
class TStatusPanel;

// A splitter with a thin handle whose panes never collapse.
QSplitter* MakeSplitter(Qt::Orientation Orientation, QWidget* Parent);
// The window's status bar with its one panel, named Name; what the panel
// shows goes to Window's statusTextChanged signal.
TStatusPanel* AddStatusPanel(QMainWindow* Window, const QString& Name);
// Moves Window to the middle of the screen.
void CentreOnScreen(QWidget* Window);
// A single-shot timer of Interval ms that runs Task once the window is free:
// while Busy says it is not, the timer starts again.
QTimer* MakeWhenFreeTimer(QObject* Parent, int Interval, std::function<bool()> Busy,
                          std::function<void()> Task);
// Sets a table view's columns to their starting widths, resizable by hand.
void SizeColumns(QTreeView* View, const std::vector<TTableColumn>& Columns);
