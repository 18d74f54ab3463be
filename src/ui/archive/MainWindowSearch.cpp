// SPDX-License-Identifier: GPL-3.0-or-later
// The find bar: files found by path in the whole archive, listed in place
// of the folder's files.
#include "MainWindow.h"

#include <QLineEdit>
#include <QTimer>

#include "Browser.h"
#include "FileList.h"
#include "FileSearch.h"
#include "FindBar.h"

TFindBar* MainWindow::createFindBar(QWidget* Parent) {
    fileSearch = new TFileSearch(this);
    fileSearch->Found = [this](TSearchResult& Result) { showSearchResult(Result); };
    find_ = TFindControl::For(
        *this, *fileSearch, Parent, [this] { dropSearchResults(); },
        [this] {
            // With no folder chosen the list stays empty: nothing found is
            // counted any more.
            if (!selectedNode()) setStatus(QString());
            fillFromSelectedFolder();
        });
    // The first search makes every file's row, which may read sizes from the
    // archive; later ones only compare paths.
    find_->BeforeSearch = [this] {
        if (!fileSearch->Indexed()) setStatus(QStringLiteral("Searching... please wait"));
    };
    return findBar;
}

void MainWindow::setSearchDelay(int Milliseconds) {
    findBar->Delay->setInterval(Milliseconds);
}

void MainWindow::showFindBar() {
    find_->Open();
}

void MainWindow::dropSearchResults() {
    fileListModel->Clear();
    fileListModel->SetShowFolder(false);
    browser_->ApplyOrder();
}

void MainWindow::settleSearch() {
    if (!fileSearch->Searching() || fileSearch->Indexed()) return;
    fileSearch->Stop();
    findBar->Delay->start();
}

void MainWindow::showSearchResult(TSearchResult& Result) {
    if (!find_->TakeResult(*fileListModel, ColumnFolder)) return;
    const auto count = static_cast<std::int64_t>(Result.Items.size());
    showRows(std::move(Result.Items));
    setStatus(QStringLiteral("Found ") + FormatCount(count, "file", "files") +
              QStringLiteral(", total size ") + TotalSizeText(Result.TotalSize, Result.UnknownSizes));
}
