// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataSearch.h"

#include "CoreText.h"

TDataSearch::TDataSearch(QObject* Parent)
    : QObject(Parent),
      thread_(
          [this](const std::atomic<bool>& Stopping) {
              // The paths never change once the folder is read: they are
              // read here while the window hashes and lists.
              folded_.clear();
              if (!data_) return true;
              const std::span<const TMergedPath> paths = data_->Paths();
              std::vector<QString> folded;
              folded.reserve(paths.size());
              for (const TMergedPath& path : paths) {
                  if (Stopping.load(std::memory_order_relaxed)) return false;
                  folded.push_back(FromCore(path.Path).toCaseFolded());
              }
              folded_ = std::move(folded);
              return true;
          },
          [this](const TSearchQuery& Query,
                 const std::atomic<bool>& Cancelled) -> std::function<void()> {
              auto result = std::make_shared<TDataSearchResult>();
              result->Text = Query.Text;
              const TSearchPattern pattern(Query);
              // A regular expression may take long on one path: a newer
              // text is looked for after each.
              const std::size_t every = pattern.IsRegex() ? 0 : 1023;
              for (std::size_t i = 0; i < folded_.size(); ++i) {
                  if ((i & every) == every && Cancelled.load(std::memory_order_relaxed)) return {};
                  if (pattern.Matches(folded_[i]))
                      result->Paths.push_back(static_cast<std::uint32_t>(i));
              }
              return [this, result] {
                  if (Found) Found(*result);
              };
          }) {}

void TDataSearch::SetData(std::shared_ptr<const TDataFolder> Data) {
    // The folder and its folded paths are swapped inside Reset because the worker reads both.
    thread_.Reset([&] {
        data_ = std::move(Data);
        folded_.clear();
    });
}
