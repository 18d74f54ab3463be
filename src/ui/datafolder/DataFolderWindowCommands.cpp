// SPDX-License-Identifier: GPL-3.0-or-later
// Listing a folder of the Data folder with the filter, the providers of the
// selected file, and the commands: hashing, checking conflicts, extracting.
#include "DataFolderWindow.h"

#include "ArchiveInfo.h"
#include "Bsa.h"
#include "MeshFiles.h"
#include "PreviewPane.h"

#include <algorithm>

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include "BackgroundWork.h"
#include "Browser.h"
#include "BrowserList.h"
#include "CoreText.h"
#include "DataJobDialog.h"
#include "DataList.h"
#include "DataProviders.h"
#include "NameOrder.h"
#include "NumberText.h"
#include "Platform.h"

namespace {

// A message about hashes that could not be made: the first reason in the
// text, all of them in the details.
TMessage HashErrorsMessage(const std::vector<std::string>& Errors) {
    QString details;
    for (const std::string& line : Errors)
        details += FromCore(line) + u'\n';
    return {QStringLiteral("Some contents could not be compared: ") +
                FormatCount(static_cast<std::int64_t>(Errors.size()), "content", "contents") +
                QStringLiteral(" not read\n") + FromCore(Errors.front()),
            TMessageIcon::Warning, details.trimmed()};
}

} // namespace

// ---- Folder contents ---------------------------------------------------------------------

TDataFilter DataFolderWindow::filter() const {
    return treeFilter->Filter();
}

void DataFolderWindow::setFilter(TDataFilter Filter) {
    // The actions show the filter, whoever set it.
    conflictsOnlyAction->setChecked(Filter == TDataFilter::Conflicts);
    differentOnlyAction->setChecked(Filter == TDataFilter::Different);
    if (Filter == filter()) return;
    const std::optional<std::uint32_t> keep = selectedPath();
    const TDataNode* selected = selectedNode();
    treeFilter->SetFilter(Filter);
    selectShownFolder(selected);
    if (busy()) {
        // The list follows once the window is free.
        refillKeep_ = keep;
        refill_->start();
        return;
    }
    fillList(keep);
}

void DataFolderWindow::selectShownFolder(const TDataNode* Selected) {
    if (!Selected) return;
    // The folder itself when the filter leaves it, else the nearest folder
    // above it that it leaves (Data itself at last).
    const TDataNode* node = Selected;
    while (node->Parent && node->Count(filter()) == 0)
        node = node->Parent;
    if (node == Selected && selectedNode() == Selected) return;
    folderTree->selectionModel()->setCurrentIndex(treeFilter->IndexFromNode(node),
                                                  QItemSelectionModel::ClearAndSelect);
}

void DataFolderWindow::showSelectedFolder() {
    if (busy()) return;
    // A folder chosen in the tree ends a search.
    find_->End();
    fillList(std::nullopt);
}

void DataFolderWindow::fillList(std::optional<std::uint32_t> KeepPath) {
    if (busy()) return;
    hashDelay_->stop();
    refill_->stop();
    providersModel->Clear();
    listModel->Clear();
    showProviders();
    // No file is selected now: the last one's preview goes, as in the
    // archive window; a file selected again below brings its own.
    updatePreview();
    if (!data_) return;
    // The selected folder's files, or the files a search found; either
    // through the filter.
    const bool results = find_->ShowingResults();
    std::vector<std::uint32_t> paths;
    if (results) {
        for (std::uint32_t path : searchPaths_)
            if (PassesFilter(*data_, path, filter())) paths.push_back(path);
    } else {
        const TDataNode* node = selectedNode();
        if (!node || node->Folder < 0) return;
        paths = CollectPaths(*node, *data_, false, filter());
    }
    TBusyScope busy(busyDepth_);
    guarded([&] {
        const std::shared_ptr<TDataFolder> data = data_;
        // The sizes of compressed entries are read from their archives, and
        // the rows are made (and a folder's sorted by name; search results
        // stay in path order) on another thread.
        auto rows = std::make_shared<std::vector<TDataRow>>();
        if (!inBackground([data, paths, rows, results] {
                data->ReadSizes(paths);
                rows->reserve(paths.size());
                for (std::uint32_t path : paths)
                    rows->push_back(MakeDataRow(*data, path));
                if (!results)
                    SortByName(*rows, NameCollator(Qt::CaseInsensitive, true),
                               [](const TDataRow& Row) -> const QString& { return Row.Name; });
            }))
            return;
        std::int64_t total = 0, unknown = 0;
        for (const TDataRow& row : *rows) {
            if (row.Size >= 0) total += row.Size;
            else ++unknown;
        }
        listModel->SetRows(data.get(), std::move(*rows));
        browser_->ApplyOrder();
        if (results)
            setStatus(
                QStringLiteral("Found ") +
                FormatCount(static_cast<std::int64_t>(listModel->Rows().size()), "file", "files") +
                QStringLiteral(", total size ") + TotalSizeText(total, unknown));
        if (KeepPath) {
            const int row = listModel->RowOfPath(*KeepPath);
            if (row >= 0)
                fileList->selectionModel()->setCurrentIndex(listModel->index(row, 0),
                                                            QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
        }
    });
}

void DataFolderWindow::showProviders() {
    const std::optional<std::uint32_t> path = selectedPath();
    if (!path || !data_) {
        providersModel->Clear();
        providersLabel->setText(QStringLiteral("Select a file to see the sources that provide it"));
        extractVersionButton->setEnabled(false);
        compareButton->setEnabled(false);
        compareAction->setEnabled(false);
        return;
    }
    if (!providersModel->HasPath() || providersModel->Path() != *path) {
        providersModel->SetPath(data_.get(), *path);
        providersList->selectionModel()->setCurrentIndex(providersModel->index(0, 0),
                                                         QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
    }
    const std::size_t count = data_->Providers(*path).size();
    providersLabel->setText(PrintableName(data_->Paths()[*path].Path) + QStringLiteral(": ") +
                            StatusText(*data_, *path) + QStringLiteral(", ") +
                            FormatCount(static_cast<std::int64_t>(count), "source", "sources"));
    extractVersionButton->setEnabled(true);
    compareButton->setEnabled(count > 1);
    compareAction->setEnabled(count > 1);
    const QString failure = failureOf(*path);
    providersFailure->setText(failure);
    providersFailure->setVisible(!failure.isEmpty());
}

QString DataFolderWindow::failureOf(std::uint32_t Path) const {
    const auto known = failures_.find(Path);
    return known == failures_.end() ? QString() : known->second;
}

std::vector<std::string>
DataFolderWindow::noteHashFailures(const std::vector<std::string>& Errors) {
    std::vector<std::string> unplaced;
    for (const std::string& line : Errors) {
        // "<source>: <path>: <reason>"; a source's or a path's name may
        // hold ": " too, so each way of cutting the line is tried.
        bool placed = false;
        for (std::size_t from = line.find(": "); from != std::string::npos && !placed;
             from = line.find(": ", from + 2)) {
            for (std::size_t to = line.find(": ", from + 2); to != std::string::npos;
                 to = line.find(": ", to + 2)) {
                const std::int64_t path =
                    data_->Find(std::string_view(line).substr(from + 2, to - from - 2));
                if (path < 0 ||
                    data_->Status(static_cast<std::uint32_t>(path)) != TPathStatus::Unreadable)
                    continue;
                QString& reason = failures_[static_cast<std::uint32_t>(path)];
                reason += (reason.isEmpty() ? QString() : QStringLiteral("\n")) + FromCore(line);
                placed = true;
                break;
            }
        }
        if (!placed) unplaced.push_back(line);
    }
    return unplaced;
}

void DataFolderWindow::setPreviewShown(bool Shown) {
    previewPane->setVisible(Shown);
    if (previewAction->isChecked() != Shown) previewAction->setChecked(Shown);
    updatePreview();
}

namespace {

// A texture reads in parts, as in the archive window: only the mip shown
// (from its own chunks in a BA2, decoded no further than its end in a BSA,
// read where it lies in a loose file).
TPreviewParts VersionParts(const std::shared_ptr<const TDataFolder>& Data, std::uint32_t Path,
                           std::uint32_t Provider) {
    auto parts = std::make_shared<TTextureParts>();
    // The Data folder lives as long as the reads need it.
    parts->Read = [Data, Path, Provider](std::uint64_t From, std::uint64_t Size,
                                         std::vector<std::uint8_t>& Bytes, std::uint64_t& Total) {
        return Data->ReadVersionPart(Path, Provider, From, Size, Bytes, Total);
    };
    return parts;
}

} // namespace

void DataFolderWindow::updatePreview() {
    const std::optional<std::uint32_t> path = selectedPath();
    if (!previewPane->isVisibleTo(this) || !path || !data_) {
        previewPane->ShowNothing();
        return;
    }
    const std::uint32_t provider = selectedProvider();
    const std::span<const TDataProvider> providers = data_->Providers(*path);
    if (provider >= providers.size()) {
        previewPane->ShowNothing();
        return;
    }
    const TDataProvider& p = providers[provider];
    const TDataSource& source = data_->Sources()[p.Source];
    TInfoLines properties;
    if (p.Entry && source.Archive) {
        // The row's sizes were read when listed: the copy reads no more.
        TBSAFile copy = *p.Entry;
        try {
            properties = EntryInfoLines(EntryInfo(*source.Archive, copy));
        } catch (const std::exception& e) {
            properties = {{"Error", e.what()}};
        }
        properties.insert(properties.begin(), {"Source", source.FileName});
    } else {
        properties = {{"Path", std::string(data_->Paths()[*path].Path)},
                      {"Source", "loose file"},
                      {"Size", p.Size >= 0 ? InfoBytes(static_cast<std::uint64_t>(p.Size)) : "unknown"}};
    }
    // The Data folder lives as long as the read needs it.
    std::shared_ptr<const TDataFolder> data = data_;
    const std::uint32_t at = *path;
    const QString name = FromCore(data_->Paths()[*path].Path);
    // A mesh's textures as the game finds them: the winners of the merged Data.
    std::shared_ptr<TMeshFiles> meshFiles;
    if (name.endsWith(QStringLiteral(".nif"), Qt::CaseInsensitive)) meshFiles = DataFolderMeshFiles(data_);
    previewPane->ShowEntry(
        name,
        [data, at, provider](std::vector<std::uint8_t>& Bytes) {
            return data->ReadVersion(at, provider, Bytes, std::uint64_t{1} << 30);
        },
        properties, VersionParts(data, at, provider), std::move(meshFiles));
}

void DataFolderWindow::afterStatusesChanged() {
    if (!data_ || !treeModel->Root()) return;
    RecountDataTree(*treeModel->Root(), *data_);
    if (filter() == TDataFilter::Different) {
        const TDataNode* selected = selectedNode();
        treeFilter->Refilter();
        selectShownFolder(selected);
    }
    listModel->StatusesChanged();
    providersModel->Refresh();
    showProviders();
    showCounts();
}

// ---- Hashing -------------------------------------------------------------------------------

void DataFolderWindow::hashSelectedFile() {
    const std::optional<std::uint32_t> path = selectedPath();
    if (!path || !data_ || data_->Status(*path) != TPathStatus::Unknown) return;
    if (busy()) {
        // Once the window is free.
        hashDelay_->start();
        return;
    }
    bool changed = false;
    {
        TBusyScope busy(busyDepth_);
        guarded([&] {
            setStatus(QStringLiteral("Comparing the versions of ") +
                      QuotedName(data_->Paths()[*path].Path) + QStringLiteral("... please wait"));
            const std::shared_ptr<TDataFolder> data = data_;
            const std::uint32_t index = *path;
            auto outcome = std::make_shared<THashOutcome>();
            if (!inBackground([data, index, outcome] { *outcome = data->HashPath(index); })) return;
            // A version that cannot be read makes the file "unreadable", with
            // the reason beside its providers: the file is not tried again,
            // and no box comes each time the selection rests on it. What
            // names no file (the hash cache) is told once.
            std::vector<std::string> unplaced = noteHashFailures(outcome->Errors);
            std::erase_if(unplaced, [this](const std::string& Line) {
                const QString text = FromCore(Line);
                if (toldErrors_.contains(text)) return true;
                toldErrors_.insert(text);
                return false;
            });
            afterStatusesChanged();
            changed = true;
            if (!unplaced.empty()) platform_.ShowMessage(HashErrorsMessage(unplaced));
        });
        if (!changed && !abandoned_) showCounts();
    }
    // The file may now be hidden by "Different only", or shown by it.
    if (changed && filter() == TDataFilter::Different) fillList(path);
}

void DataFolderWindow::checkConflicts() {
    if (busy() || !data_) return;
    if (data_->Counts().Unknown == 0) {
        platform_.ShowMessage(
            {QStringLiteral("Every conflict is compared already"), TMessageIcon::Information, {}});
        return;
    }
    const std::optional<std::uint32_t> keep = selectedPath();
    {
        TBusyScope busy(busyDepth_);
        hashDelay_->stop();
        jobDialog->setCheckJob(data_.get(), defaultOptions.Jobs);
        runJobDialog();
        // Every path hashed before a Stop is settled, and counted.
        const THashOutcome& outcome = jobDialog->checkOutcome();
        noteHashFailures(outcome.Errors);
        afterStatusesChanged();
        // The run's failures in one box; each file's stays beside its providers.
        if (!outcome.Errors.empty()) platform_.ShowMessage(HashErrorsMessage(outcome.Errors));
    }
    if (filter() == TDataFilter::Different) fillList(keep);
}

// ---- Extraction -------------------------------------------------------------------------------

void DataFolderWindow::extractFolder() {
    extractSelectedFolder(false);
}

void DataFolderWindow::extractFolderWithSubfolders() {
    extractSelectedFolder(true);
}

void DataFolderWindow::extractSelectedFolder(bool WithSubfolders) {
    if (busy() || !data_) return;
    const TDataNode* node = selectedNode();
    if (!node) {
        platform_.ShowMessage({QStringLiteral("No selected folder"), TMessageIcon::Warning, {}});
        return;
    }
    std::vector<std::uint32_t> paths = CollectPaths(*node, *data_, WithSubfolders, filter());
    if (paths.empty()) {
        platform_.ShowMessage(
            {QStringLiteral("Selected folder is empty!"), TMessageIcon::Warning, {}});
        return;
    }
    QString what = QStringLiteral("Folder: ") +
                   PrintableName(node->Path.empty() ? node->Text : FromCore(node->Path)) +
                   (WithSubfolders ? QStringLiteral(" (with subfolders)") : QString());
    if (filter() == TDataFilter::Conflicts) what += QStringLiteral(", conflicts only");
    if (filter() == TDataFilter::Different) what += QStringLiteral(", different only");
    // The winners go below the output folder at their whole paths, as a
    // folder of an archive does.
    jobDialog->setExtractJob(data_.get(), std::move(paths), {}, what);
    runJobDialog();
}

void DataFolderWindow::extractSelectedVersion() {
    if (busy() || !data_) return;
    const std::optional<std::uint32_t> path = selectedPath();
    if (!path) return;
    const std::uint32_t provider = selectedProvider();
    if (provider >= data_->Providers(*path).size()) return;
    const std::optional<QString> name =
        platform_.SaveFileDialog(this, FromCore(data_->Paths()[*path].Name));
    if (!name || name->isEmpty()) return;
    TBusyScope busy(busyDepth_);
    guarded([&] {
        const std::shared_ptr<TDataFolder> data = data_;
        const std::uint32_t index = *path;
        const std::string target = name->toStdString();
        auto result = std::make_shared<TDataExtractResult>();
        if (!inBackground([data, index, provider, target, result] {
                *result = data->ExtractVersion(index, provider, target);
            }))
            return;
        if (!result->Success)
            platform_.ShowMessage({FromCore(result->ErrorMsg), TMessageIcon::Error, {}});
    });
}
