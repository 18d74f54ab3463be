/*
 * Sets up common parts of a window: splitter, status bar, screen position, a delayed task and
 * column widths. What these functions create is handed to a Qt parent, which deletes it, so
 * callers just use the returned pointers.
 */
#include "WindowParts.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>

#include "StatusPanel.h"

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
        // Uses the window's present size, so size it first. On an area 1920 wide from 0, the
        // centre is 959 and a window of 800 goes to x 559.
        Window->move(area.center() - QPoint(Window->width() / 2, Window->height() / 2));
    }
}

QTimer* MakeWhenFreeTimer(QObject* Parent, int Interval, std::function<bool()> Busy,
                          std::function<void()> Task) {
    auto* timer = new QTimer(Parent);
    timer->setSingleShot(true);
    timer->setInterval(Interval);
    // The timer comes back stopped, and the caller starts it. With an Interval of 200 and work
    // that ends after 450 ms, it fires at 200, 400 and 600, and Task runs at 600. Parent as
    // context ends the connection when Parent goes.
    QObject::connect(timer, &QTimer::timeout, Parent,
                     [timer, busy = std::move(Busy), task = std::move(Task)] {
                         if (busy())
                             timer->start();
                         else
                             task();
                     });
    return timer;
}

// The view needs its model first, since the header has sections just for the model's columns.
void SizeColumns(QTreeView* View, const std::vector<TTableColumn>& Columns) {
    QHeaderView* header = View->header();
    // Otherwise the last column would fill the rest of the view and ignore its Width.
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        header->setSectionResizeMode(static_cast<int>(i), QHeaderView::Interactive);
        header->resizeSection(static_cast<int>(i), Columns[i].Width);
    }
}
