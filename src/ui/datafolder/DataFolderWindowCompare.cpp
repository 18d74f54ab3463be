// SPDX-License-Identifier: GPL-3.0-or-later
// The Data folder view's compare command: the selected file's winning
// version against another provider's, side by side in the compare view.
#include "DataFolderWindow.h"

#include <QItemSelectionModel>
#include <QTreeView>

#include "CompareView.h"
#include "CoreText.h"
#include "MeshFiles.h"
#include "DataProviders.h"

void DataFolderWindow::compareVersions() {
    const std::optional<std::uint32_t> path = selectedPath();
    if (!path || !data_) return;
    const std::span<const TDataProvider> providers = data_->Providers(*path);
    if (providers.size() < 2) return;
    const std::uint32_t selected = selectedProvider();
    const int other = selected > 0 && selected < providers.size() ? static_cast<int>(selected) : 1;
    const bool uncertain = data_->Paths()[*path].Uncertain;
    QStringList versions;
    for (std::size_t rank = 0; rank < providers.size(); ++rank)
        versions << PrintableName(data_->SourceName(providers[rank])) +
                        (rank == 0 ? (uncertain ? QStringLiteral(" (wins?)") : QStringLiteral(" (wins)"))
                                   : QStringLiteral(" (%1)").arg(rank + 1));
    // Shown first, so that the mip that fits its panes is chosen.
    compareView->show();
    compareView->raise();
    compareView->activateWindow();
    // The Data folder lives as long as the reads need it.
    std::shared_ptr<const TDataFolder> data = data_;
    const std::uint32_t at = *path;
    // A mesh's textures are the merged Data's, whichever version is drawn.
    compareView->SetMeshFiles(DataFolderMeshFiles(data_));
    compareView->SetVersions(
        FromCore(data_->Paths()[*path].Path), versions,
        [data, at](int Version) -> TPreviewReader {
            return [data, at, Version](std::vector<std::uint8_t>& Bytes) {
                return data->ReadVersion(at, static_cast<std::uint32_t>(Version), Bytes,
                                         std::uint64_t{1} << 30);
            };
        },
        other);
}
