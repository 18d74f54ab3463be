// The find bar: files found by path in the whole archive, listed in place
// of the folder's files.
#include "MainWindow.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTimer>

#include "Browser.h"
#include "FileList.h"
#include "FileSearch.h"
#include "FindBar.h"

TFindBar* MainWindow::createFindBar(QWidget* Parent) {
    auto* bar = new TFindBar(Parent);
    findBar = bar;
    findEdit = bar->Edit;
    findCloseButton = bar->CloseButton;
    searchDelay_ = bar->Delay;
    fileSearch = new TFileSearch(this);
    fileSearch->Found = [this](TSearchResult& Result) { showSearchResult(Result); };
    connect(bar, &TFindBar::SearchRequested, this, &MainWindow::searchNow);
    connect(bar, &TFindBar::CloseRequested, this, &MainWindow::hideFindBar);
    return findBar;
}

void MainWindow::setSearchDelay(int Milliseconds) {
    searchDelay_->setInterval(Milliseconds);
}

void MainWindow::showFindBar() {
    if (busy()) return;
    if (findBar->Open() && !findEdit->text().isEmpty()) searchNow();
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
    fileSearch->Stop();
    findBar->Close(fileList);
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
