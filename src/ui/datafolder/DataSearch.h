// SPDX-License-Identifier: GPL-3.0-or-later
// Finding files by path in the whole Data folder, as the archive window's
// find bar does in an archive: every merged path ("textures\foo\a.dds") is
// matched by the find bar's rules, on the search's worker thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QString>

#include "DataFolder.h"
#include "FileSearch.h"

struct TDataSearchResult {
    QString Text;
    std::vector<std::uint32_t> Paths; // in the Data folder's order
};

class TDataSearch : public QObject {
    Q_OBJECT
  public:
    explicit TDataSearch(QObject* Parent = nullptr);

    // The Data folder to search from now on (none: nothing to search).
    // Waits for a search under way to stop first.
    void SetData(std::shared_ptr<const TDataFolder> Data);
    // Starts a search for Text; a search under way is abandoned. Found is
    // called on this object's thread with the newest result only.
    void Request(const TSearchQuery& Query) { thread_.Request(Query); }
    // Abandons the search under way; no result comes after this.
    void Stop() { thread_.Stop(); }
    bool Searching() const { return thread_.Searching(); }
    bool Indexed() { return thread_.Indexed(); }

    std::function<void(TDataSearchResult&)> Found;

  private:
    std::shared_ptr<const TDataFolder> data_;
    std::vector<QString> folded_; // each path's, folded, by index
    // Last: it ends, and its deliveries with it, before what it reads goes.
    TSearchThread thread_;
};
