// The find bar: files found by path in the whole archive, listed in place
// of the folder's files.
#include "MainWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include "Browser.h"
#include "FileList.h"
#include "FileSearch.h"

QWidget* MainWindow::createFindBar(QWidget* Parent) {
    findBar = new QWidget(Parent);
    findBar->setObjectName(QStringLiteral("findBar"));
    auto* findLayout = new QHBoxLayout(findBar);
    findLayout->setContentsMargins(2, 2, 2, 2);
    findEdit = new QLineEdit(findBar);
    findEdit->setObjectName(QStringLiteral("findEdit"));
    findEdit->setPlaceholderText(
        QStringLiteral("Find files by path: text, or a pattern with * and ?"));
    findEdit->setClearButtonEnabled(true);
    findCloseButton = new QToolButton(findBar);
    findCloseButton->setObjectName(QStringLiteral("findCloseButton"));
    findCloseButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    findCloseButton->setToolTip(QStringLiteral("Close the find bar (Escape)"));
    findCloseButton->setAutoRaise(true);
    findLayout->addWidget(findEdit, 1);
    findLayout->addWidget(findCloseButton);
    findBar->hide();
    fileSearch = new TFileSearch(this);
    fileSearch->Found = [this](TSearchResult& Result) { showSearchResult(Result); };
    searchDelay_ = new QTimer(this);
    searchDelay_->setSingleShot(true);
    searchDelay_->setInterval(150);
    connect(searchDelay_, &QTimer::timeout, this, &MainWindow::searchNow);
    connect(findEdit, &QLineEdit::textChanged, searchDelay_, qOverload<>(&QTimer::start));
    connect(findCloseButton, &QToolButton::clicked, this, &MainWindow::hideFindBar);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), findBar);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &MainWindow::hideFindBar);
    return findBar;
}

void MainWindow::setSearchDelay(int Milliseconds) {
    searchDelay_->setInterval(Milliseconds);
}

void MainWindow::showFindBar() {
    if (busy()) return;
    const bool wasHidden = findBar->isHidden();
    findBar->show();
    findEdit->setFocus(Qt::ShortcutFocusReason);
    findEdit->selectAll();
    if (wasHidden && !findEdit->text().isEmpty()) searchNow();
}

void MainWindow::hideFindBar() {
    if (busy()) return;
    const bool hadResults = showingResults_;
    endSearch();
    if (hadResults) fillFromSelectedFolder();
}

void MainWindow::dropSearchResults() {
    showingResults_ = false;
    fileListModel->Clear();
    fileListModel->SetShowFolder(false);
    browser_->ApplyOrder();
}

void MainWindow::endSearch() {
    searchDelay_->stop();
    fileSearch->Stop();
    if (!findBar->isHidden()) {
        const bool hadFocus = findBar->isAncestorOf(QApplication::focusWidget());
        findBar->hide();
        if (hadFocus) fileList->setFocus(Qt::OtherFocusReason);
    }
    if (showingResults_) dropSearchResults();
}

void MainWindow::settleSearch() {
    if (!fileSearch->Searching() || fileSearch->Indexed()) return;
    fileSearch->Stop();
    searchDelay_->start();
}

void MainWindow::searchNow() {
    if (findBar->isHidden()) return;
    // Whatever holds the window now, the search follows when it is free.
    if (busy()) {
        searchDelay_->start();
        return;
    }
    const QString text = findEdit->text();
    if (text.isEmpty()) {
        fileSearch->Stop();
        if (showingResults_) {
            dropSearchResults();
            fillFromSelectedFolder();
        }
        return;
    }
    // The first search makes every file's row, which may read sizes from the
    // archive; later ones only compare paths.
    if (!fileSearch->Indexed()) setStatus(QStringLiteral("Searching... please wait"));
    fileSearch->Request(text);
}

void MainWindow::showSearchResult(TSearchResult& Result) {
    if (findBar->isHidden()) return;
    if (busy()) {
        // Shown once the window is free.
        searchDelay_->start();
        return;
    }
    if (!fileListModel->ShowsFolder()) {
        fileListModel->SetShowFolder(true);
        fileList->header()->setSectionResizeMode(ColumnFolder, QHeaderView::Interactive);
        fileList->header()->resizeSection(ColumnFolder, TFileListModel::FolderColumn.Width);
        // Shown beside the name, where it is read with it.
        fileList->header()->moveSection(fileList->header()->visualIndex(ColumnFolder), 1);
    }
    showingResults_ = true;
    const auto count = static_cast<std::int64_t>(Result.Items.size());
    showRows(std::move(Result.Items));
    setStatus(QStringLiteral("Found ") + FormatCount(count, "file", "files") +
              QStringLiteral(", total size ") + FormatSize(Result.TotalSize));
}
