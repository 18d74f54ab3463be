// SPDX-License-Identifier: GPL-3.0-or-later
// The find bar of the Data folder view: files found by path in the whole
// Data folder, listed (through the filter) in place of the folder's files,
// with their folder beside their name.
#include "DataFolderWindow.h"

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
    dataSearch = new TDataSearch(this);
    dataSearch->Found = [this](TDataSearchResult& Result) { showSearchResult(Result); };
    find_ = TFindControl::For(
        *this, *dataSearch, Parent, [this] { dropSearchResults(); },
        [this] { fillList(std::nullopt); });
    return findBar;
}

void DataFolderWindow::setSearchDelay(int Milliseconds) {
    findBar->Delay->setInterval(Milliseconds);
}

void DataFolderWindow::showFindBar() {
    if (!data_) return;
    find_->Open();
}

void DataFolderWindow::dropSearchResults() {
    searchPaths_.clear();
    providersModel->Clear();
    listModel->Clear();
    listModel->SetShowFolder(false);
    browser_->ApplyOrder();
    showProviders();
}

void DataFolderWindow::showSearchResult(TDataSearchResult& Result) {
    if (!data_ || !find_->TakeResult(*listModel, DataColumnFolder)) return;
    searchPaths_ = std::move(Result.Paths);
    fillList(std::nullopt);
}
