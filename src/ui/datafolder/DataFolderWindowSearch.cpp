// The find bar of the Data folder view: files found by path in the whole
// Data folder, listed (through the filter) in place of the folder's files,
// with their folder beside their name.
#include "DataFolderWindow.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTimer>

#include "Browser.h"
#include "BrowserList.h"
#include "DataList.h"
#include "DataProviders.h"
#include "DataSearch.h"
#include "FindBar.h"
#include "NumberText.h"

TFindBar* DataFolderWindow::createFindBar(QWidget* Parent) {
    findBar = new TFindBar(Parent);
    findEdit = findBar->Edit;
    findCloseButton = findBar->CloseButton;
    dataSearch = new TDataSearch(this);
    dataSearch->Found = [this](TDataSearchResult& Result) { showSearchResult(Result); };
    connect(findBar, &TFindBar::SearchRequested, this, &DataFolderWindow::searchNow);
    connect(findBar, &TFindBar::CloseRequested, this, &DataFolderWindow::hideFindBar);
    return findBar;
}

void DataFolderWindow::setSearchDelay(int Milliseconds) {
    findBar->Delay->setInterval(Milliseconds);
}

void DataFolderWindow::showFindBar() {
    if (busy() || !data_) return;
    if (findBar->Open() && !findEdit->text().isEmpty()) searchNow();
}

void DataFolderWindow::hideFindBar() {
    if (busy()) return;
    const bool hadResults = showingResults_;
    endSearch();
    if (hadResults) fillList(std::nullopt);
}

void DataFolderWindow::dropSearchResults() {
    showingResults_ = false;
    searchPaths_.clear();
    providersModel->Clear();
    listModel->Clear();
    listModel->SetShowFolder(false);
    browser_->ApplyOrder();
    showProviders();
}

void DataFolderWindow::endSearch() {
    dataSearch->Stop();
    findBar->Close(fileList);
    if (showingResults_) dropSearchResults();
}

void DataFolderWindow::searchNow() {
    if (findBar->isHidden()) return;
    // Whatever holds the window now, the search follows when it is free.
    if (busy()) {
        findBar->Delay->start();
        return;
    }
    const QString text = findEdit->text();
    if (text.isEmpty()) {
        dataSearch->Stop();
        if (showingResults_) {
            dropSearchResults();
            fillList(std::nullopt);
        }
        return;
    }
    dataSearch->Request(text);
}

void DataFolderWindow::showSearchResult(TDataSearchResult& Result) {
    if (findBar->isHidden() || !data_) return;
    if (busy()) {
        // Searched again once the window is free.
        findBar->Delay->start();
        return;
    }
    if (!listModel->ShowsFolder()) {
        listModel->SetShowFolder(true);
        QHeaderView* header = fileList->header();
        header->setSectionResizeMode(DataColumnFolder, QHeaderView::Interactive);
        header->resizeSection(DataColumnFolder, TDataListModel::FolderColumn.Width);
        // Shown beside the name, where it is read with it.
        header->moveSection(header->visualIndex(DataColumnFolder), 1);
    }
    showingResults_ = true;
    searchPaths_ = std::move(Result.Paths);
    fillList(std::nullopt);
}
