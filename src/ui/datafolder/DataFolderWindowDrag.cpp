// SPDX-License-Identifier: GPL-3.0-or-later
// Dragging a file out of the Data folder view: the winning version of the
// list's file is written into a fresh folder of the drag's own, and offered
// to the drop target from there, as the archive window does.
#include "DataFolderWindow.h"

#include <cstdio>

#include <QUrl>

#include "BackgroundWork.h"
#include "BrowserList.h"
#include "CoreText.h"
#include "DragOut.h"
#include "ExtractOne.h"
#include "Platform.h"

std::vector<std::string> DataFolderWindow::dragFolders() const {
    return dragFolders_->Folders();
}

void DataFolderWindow::removeTemporaryFiles() {
    // The window is gone or going: what could not be removed is told on
    // standard error.
    const std::string left = dragFolders_->RemoveAll();
    if (!left.empty()) std::fprintf(stderr, "pelkran: %s\n", left.c_str());
}

void DataFolderWindow::dragSelectedFile() {
    if (busy() || !data_) return;
    const std::optional<std::uint32_t> path = selectedPath();
    if (!path) return;
    const TDragGesture gesture(platform_);
    TBusyScope busy(busyDepth_);
    std::string left;
    guarded([&] {
        TDragFolderScope scope{*dragFolders_, MakeDragFolder(*dragFolders_), left};
        const std::string folder = scope.Folder;
        const std::shared_ptr<TDataFolder> data = data_;
        const std::uint32_t index = *path;
        const TMergedPath& merged = data->Paths()[index];
        // The file goes straight into the drag's folder, under its own name:
        // its folder is cut from its path. Only the winner is written, with
        // the core's checks (a safe name, no link followed below the folder).
        const std::string base(data->Folders()[merged.Folder].Path);
        auto failure = std::make_shared<std::string>();
        setStatus(QStringLiteral("Extracting ") + QuotedName(merged.Path) +
                  QStringLiteral("... please wait"));
        auto converter =
            std::make_shared<TExtractConverter>(WindowConverter(dragConversions->Options()));
        const bool ended = inBackground([data, index, folder, base, failure, converter] {
            const std::uint32_t paths[] = {index};
            const TDataExtractResult result = data->ExtractPaths(
                paths, folder, base,
                [&](std::uint32_t, std::size_t, std::size_t, const TDataExtractResult& File) {
                    if (!File.Success) *failure = File.ErrorMsg;
                },
                nullptr, nullptr, converter->options().Any() ? converter.get() : nullptr);
            if (failure->empty() && !result.Success) *failure = result.ErrorMsg;
        });
        if (!ended) return;
        showCounts();
        if (!failure->empty()) {
            platform_.ShowMessage({FromCore(*failure), TMessageIcon::Error, {}});
            return;
        }
        // Let go while the file was written: no drag.
        if (gesture.Ended()) return;
        scope.Offered = true;
        OfferForDrag(platform_, fileList, DraggedFileUrls(folder, merged.Name, *converter));
    });
    if (!left.empty()) platform_.ShowMessage({FromCore(left), TMessageIcon::Warning, {}});
}
