// SPDX-License-Identifier: GPL-3.0-or-later
#include "FindBar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

// Turns typing and the regex toggle into one signal, SearchRequested, which TFindControl answers
// with SearchNow. The bar knows nothing of searching: the control asks the window's hooks whether
// it is busy, checks a regular expression, and then starts a search, stops one or lists the folder
// again. The flag showingResults_, set when a result is taken and cleared when results are
// dropped, decides whether the folder has to be listed again. The Delay timer serves twice, as the
// typing pause and as the retry while the window is busy.
TFindBar::TFindBar(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("findBar"));
    auto* findLayout = new QHBoxLayout(this);
    findLayout->setContentsMargins(2, 2, 2, 2);
    Edit = new QLineEdit(this);
    Edit->setObjectName(QStringLiteral("findEdit"));
    Edit->setPlaceholderText(QStringLiteral("Find files by path: text, or a pattern with * and ?"));
    Edit->setClearButtonEnabled(true);
    RegexButton = new QToolButton(this);
    RegexButton->setObjectName(QStringLiteral("findRegexButton"));
    RegexButton->setText(QStringLiteral(".*"));
    RegexButton->setCheckable(true);
    RegexButton->setAutoRaise(true);
    RegexButton->setToolTip(
        QStringLiteral("Regular expression: searched in each path, ignoring case"));
    Message = new QLabel(this);
    Message->setObjectName(QStringLiteral("findMessage"));
    Message->setStyleSheet(QStringLiteral("color: #b00000"));
    Message->hide();
    CloseButton = new QToolButton(this);
    CloseButton->setObjectName(QStringLiteral("findCloseButton"));
    CloseButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    CloseButton->setToolTip(QStringLiteral("Close the find bar (Escape)"));
    CloseButton->setAutoRaise(true);
    findLayout->addWidget(Edit, 1);
    findLayout->addWidget(RegexButton);
    findLayout->addWidget(Message);
    findLayout->addWidget(CloseButton);
    hide();
    Delay = new QTimer(this);
    Delay->setSingleShot(true);
    Delay->setInterval(150);
    connect(Delay, &QTimer::timeout, this, &TFindBar::SearchRequested);
    // Every change restarts the single-shot timer: keys at 0, 100 and 200 ms give one search, at
    // 350 ms.
    connect(Edit, &QLineEdit::textChanged, Delay, qOverload<>(&QTimer::start));
    connect(CloseButton, &QToolButton::clicked, this, &TFindBar::CloseRequested);
    // A new mode searches again at once.
    connect(RegexButton, &QToolButton::toggled, this, [this] {
        // A timer still running from the last key would otherwise request the same search a second
        // time.
        Delay->stop();
        emit SearchRequested();
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape is taken only while the keyboard is in the bar or its children; elsewhere in the
    // window it keeps its own meaning.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &TFindBar::CloseRequested);
}

QString TFindBar::Text() const {
    return Edit->text();
}

TSearchQuery TFindBar::Query() const {
    return {Edit->text(), RegexButton->isChecked()};
}

bool TFindBar::Open() {
    // Has to be read before show(), which clears it.
    const bool wasHidden = isHidden();
    show();
    Edit->setFocus(Qt::ShortcutFocusReason);
    Edit->selectAll();
    return wasHidden;
}

void TFindBar::Close(QWidget* FocusAfter) {
    // Comes before the hidden check, so that a pending search or retry ends in either case.
    Delay->stop();
    if (isHidden()) return;
    // Asked before hide(), because hiding a widget moves the focus out of it.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    hide();
    if (hadFocus && FocusAfter) FocusAfter->setFocus(Qt::OtherFocusReason);
}

TFindControl::TFindControl(QWidget* BarParent, THooks Hooks, QObject* Owner)
    : QObject(Owner), Bar(new TFindBar(BarParent)), hooks_(std::move(Hooks)) {
    connect(Bar, &TFindBar::SearchRequested, this, &TFindControl::SearchNow);
    connect(Bar, &TFindBar::CloseRequested, this, &TFindControl::Close);
}

void TFindControl::Open() {
    if (hooks_.Busy()) return;
    // Bar->Open() stands first so that it runs whatever the text is. With the bar already shown it
    // returns false, and the text is only selected, not searched for again.
    if (Bar->Open() && !Bar->Text().isEmpty()) SearchNow();
}

void TFindControl::Close() {
    if (hooks_.Busy()) return;
    // Kept now because End() clears the flag. Without results the list still shows the folder and
    // need not be filled again.
    const bool hadResults = showingResults_;
    End();
    if (hadResults) hooks_.ListFolder();
}

void TFindControl::End() {
    // Stopped first, so that no late result can fill the list after the results have been dropped.
    hooks_.Stop();
    Bar->Close(hooks_.List());
    if (showingResults_) dropResults();
}

void TFindControl::dropResults() {
    showingResults_ = false;
    hooks_.DropResults();
}

void TFindControl::SearchNow() {
    if (Bar->isHidden()) return;
    // Whatever holds the window now, the search follows when it is free.
    if (hooks_.Busy()) {
        // Polls: the timer brings control back here until the window is free, and the query is
        // read only then, so the newest text is searched for.
        Bar->Delay->start();
        return;
    }
    const TSearchQuery query = Bar->Query();
    const QString error = query.Regex ? RegexError(query.Text) : QString();
    Bar->Message->setText(error);
    Bar->Message->setVisible(!error.isEmpty());
    const QString& text = query.Text;
    if (!error.isEmpty()) {
        // Nothing is searched for until the expression is one; what the
        // list shows stays.
        hooks_.Stop();
        return;
    }
    if (text.isEmpty()) {
        hooks_.Stop();
        if (showingResults_) {
            dropResults();
            hooks_.ListFolder();
        }
        return;
    }
    if (BeforeSearch) BeforeSearch();
    hooks_.Search(query);
}

bool TFindControl::takeResult() {
    if (Bar->isHidden()) return false;
    if (hooks_.Busy()) {
        // Searched again once the window is free.
        Bar->Delay->start();
        return false;
    }
    return true;
}

void TFindControl::placeFolderColumn(int Column, int Width) {
    QHeaderView* header = hooks_.List()->header();
    // The width set next holds only in a mode that leaves it alone; a stretched or content-sized
    // section is sized by the header.
    header->setSectionResizeMode(Column, QHeaderView::Interactive);
    // Column is a logical index here, while moveSection takes visual places: column 3 standing at
    // place 2 moves from 2 to 1 and is still column 3 to the model.
    header->resizeSection(Column, Width);
    // Shown beside the name, where it is read with it.
    header->moveSection(header->visualIndex(Column), 1);
}
