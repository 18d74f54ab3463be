// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowParts.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>

#include "StatusPanel.h"

// Builds the widgets, timer and form layout that windows share, giving them the caller's window or
// dialog as Qt parent, so the returned pointers are not the caller's to delete. TFormGrid installs
// a grid on the dialog with captions in column 0, fields in 1 and buttons in 2. The caller picks
// the row numbers, and nothing checks that two calls use different ones.
QSplitter* MakeSplitter(Qt::Orientation Orientation, QWidget* Parent) {
    auto* splitter = new QSplitter(Orientation, Parent);
    splitter->setHandleWidth(3);
    splitter->setChildrenCollapsible(false);
    return splitter;
}

TStatusPanel* AddStatusPanel(QMainWindow* Window, const QString& Name) {
    auto* bar = new QStatusBar(Window);
    bar->setFixedHeight(19);
    bar->setSizeGripEnabled(true);
    auto* panel = new TStatusPanel(QStringLiteral("Ready"), bar);
    panel->setObjectName(Name);
    bar->addWidget(panel, 1);
    Window->setStatusBar(bar);
    return panel;
}

void CentreOnScreen(QWidget* Window) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Reads the window's present size, so resize first. On a 1920 by 1040 area at the origin
        // the centre is (959, 519), and a 1000 by 640 window moves to (459, 199).
        Window->move(area.center() - QPoint(Window->width() / 2, Window->height() / 2));
    }
}

// The caller starts the timer. Starting it again while it waits begins the interval anew, so a
// burst of starts ends in one run of Task, and stopping it cancels the run.
QTimer* MakeWhenFreeTimer(QObject* Parent, int Interval, std::function<bool()> Busy,
                          std::function<void()> Task) {
    auto* timer = new QTimer(Parent);
    timer->setSingleShot(true);
    timer->setInterval(Interval);
    QObject::connect(timer, &QTimer::timeout, Parent,
                     [timer, busy = std::move(Busy), task = std::move(Task)] {
                         if (busy())
                             timer->start();
                         else
                             task();
                     });
    return timer;
}

void SizeColumns(QTreeView* View, const std::vector<TTableColumn>& Columns) {
    QHeaderView* header = View->header();
    // Otherwise the last column would ignore its own width. A caller that wants it stretched turns
    // this on again afterwards.
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        header->setSectionResizeMode(static_cast<int>(i), QHeaderView::Interactive);
        header->resizeSection(static_cast<int>(i), Columns[i].Width);
    }
}

TFormGrid::TFormGrid(QWidget* Dialog) : dialog_(Dialog), grid_(new QGridLayout(Dialog)) {
    grid_->setContentsMargins(10, 10, 10, 10);
    grid_->setHorizontalSpacing(6);
    grid_->setVerticalSpacing(6);
    // The field column alone takes the extra width when the dialog grows.
    grid_->setColumnStretch(1, 1);
}

void TFormGrid::AddRow(int Row, const QString& Caption, QWidget* Field, QPushButton* Button) {
    auto* label = new QLabel(Caption, dialog_);
    label->setBuddy(Field);
    grid_->addWidget(label, Row, 0);
    grid_->addWidget(Field, Row, 1);
    if (Button) grid_->addWidget(Button, Row, 2);
}

// Browse is an output: it is overwritten with the new button, which the caller connects.
QLineEdit* TFormGrid::AddFolderRow(int Row, const QString& Caption, QPushButton*& Browse) {
    auto* edit = new QLineEdit(dialog_);
    Browse = new QPushButton(QStringLiteral("Browse..."), dialog_);
    AddRow(Row, Caption, edit, Browse);
    return edit;
}

TFormGrid::TButtons TFormGrid::AddButtons(int Row, const QString& DefaultText) {
    TButtons made;
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    made.Default = new QPushButton(DefaultText, dialog_);
    made.Default->setDefault(true);
    made.Cancel = new QPushButton(QStringLiteral("Cancel"), dialog_);
    buttons->addWidget(made.Default);
    buttons->addWidget(made.Cancel);
    grid_->addLayout(buttons, Row, 0, 1, 3);
    return made;
}
