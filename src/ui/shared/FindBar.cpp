/*
 * Builds a one-line search strip that starts hidden and reports to its owner by signals. Each edit
 * of the text restarts a single-shot timer whose timeout becomes SearchRequested, so a burst of
 * typing gives one search. Escape and the button just emit CloseRequested; the bar stays up until
 * its owner calls Close.
 */
#include "FindBar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

TFindBar::TFindBar(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("findBar"));
    auto* findLayout = new QHBoxLayout(this);
    findLayout->setContentsMargins(2, 2, 2, 2);
    Edit = new QLineEdit(this);
    Edit->setObjectName(QStringLiteral("findEdit"));
    Edit->setPlaceholderText(QStringLiteral("Find files by path: text, or a pattern with * and ?"));
    Edit->setClearButtonEnabled(true);
    CloseButton = new QToolButton(this);
    CloseButton->setObjectName(QStringLiteral("findCloseButton"));
    CloseButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    CloseButton->setToolTip(QStringLiteral("Close the find bar (Escape)"));
    CloseButton->setAutoRaise(true);
    findLayout->addWidget(Edit, 1);
    findLayout->addWidget(CloseButton);
    hide();
    Delay = new QTimer(this);
    Delay->setSingleShot(true);
    Delay->setInterval(150);
    connect(Delay, &QTimer::timeout, this, &TFindBar::SearchRequested);
    // Starting a running timer begins its interval anew: edits at 0, 100 and 200 ms give one
    // timeout at about 350 ms.
    connect(Edit, &QLineEdit::textChanged, Delay, qOverload<>(&QTimer::start));
    connect(CloseButton, &QToolButton::clicked, this, &TFindBar::CloseRequested);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape counts here while the focus is in the bar, and keeps its other meanings elsewhere in
    // the window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &TFindBar::CloseRequested);
}

QString TFindBar::Text() const {
    return Edit->text();
}

bool TFindBar::Open() {
    // isHidden asks about the bar's own state; !isVisible() would also be true while the parent
    // window is not shown.
    const bool wasHidden = isHidden();
    show();
    Edit->setFocus(Qt::ShortcutFocusReason);
    Edit->selectAll();
    return wasHidden;
}

void TFindBar::Close(QWidget* FocusAfter) {
    // Stopped ahead of the early return, so that a search still pending does not fire after
    // closing.
    Delay->stop();
    if (isHidden()) return;
    // Read before hide(), which takes the focus away from the bar's children.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    hide();
    if (hadFocus && FocusAfter) FocusAfter->setFocus(Qt::OtherFocusReason);
}
