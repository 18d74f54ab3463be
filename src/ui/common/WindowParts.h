// SPDX-License-Identifier: GPL-3.0-or-later
// Small pieces both windows are built from.
#pragma once

#include <functional>
#include <vector>

#include <QString>

#include "TableColumn.h"

class QGridLayout;
class QLineEdit;
class QMainWindow;
class QPushButton;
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
// A dialog's form: on each row a caption, its field and maybe a button
// beside it; the dialog's own buttons at the bottom, on the right.
class TFormGrid {
  public:
    explicit TFormGrid(QWidget* Dialog);
    QGridLayout* Grid() const { return grid_; }
    // Caption (its shortcut goes to Field), Field and Button on Row.
    void AddRow(int Row, const QString& Caption, QWidget* Field, QPushButton* Button = nullptr);
    // A folder's box with "Browse..." beside it, on Row.
    QLineEdit* AddFolderRow(int Row, const QString& Caption, QPushButton*& Browse);
    // The default button, titled DefaultText, then Cancel, on Row.
    struct TButtons {
        QPushButton* Default = nullptr;
        QPushButton* Cancel = nullptr;
    };
    TButtons AddButtons(int Row, const QString& DefaultText);

  private:
    QWidget* dialog_;
    QGridLayout* grid_;
};

// Sets a table view's columns to their starting widths, resizable by hand.
void SizeColumns(QTreeView* View, const std::vector<TTableColumn>& Columns);
