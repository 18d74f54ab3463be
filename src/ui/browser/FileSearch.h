// SPDX-License-Identifier: GPL-3.0-or-later
// Finding files by path in the whole archive, or in the whole Data folder.
// What the user types is matched against every file's "folder\name",
// ignoring case: as a substring, or as a wildcard pattern over the whole
// path when it holds '*' or '?', or (the find bar's ".*" toggle) as a
// regular expression searched in the path. The search runs on a worker thread of its
// own, so that typing never waits for it; a result that a newer text has
// overtaken is dropped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <QObject>
#include <QRegularExpression>
#include <QString>

#include "FileList.h"
#include "WakeUp.h"
#include "Bsa.h"

// What is searched for: a text, or a regular expression.
struct TSearchQuery {
    TSearchQuery(const QString& Text = {}, bool Regex = false) : Text(Text), Regex(Regex) {}
    QString Text;
    bool Regex = false;
    bool operator==(const TSearchQuery&) const = default;
};

// A regular expression is matched against this many characters of a path
// at most, so that a pattern that backtracks much stays bounded per file.
constexpr qsizetype kRegexPathLimit = 1024;

// What a query matches.
class TSearchPattern {
  public:
    explicit TSearchPattern(const TSearchQuery& Query);
    bool IsWildcard() const { return wildcard_; }
    bool IsRegex() const { return regex_.has_value(); }
    // Why the regular expression is not one ("" when it is, or for a text).
    QString Error() const;
    // FoldedPath: the path case-folded (QString::toCaseFolded).
    bool Matches(QStringView FoldedPath) const;

  private:
    QString folded_;
    bool wildcard_ = false;
    std::optional<QRegularExpression> regex_;
};

// "" when Text is a regular expression the search can use, else what is
// wrong with it: "Bad regular expression at 3: missing closing parenthesis".
QString RegexError(const QString& Text);

// Every file of an archive, ready to be listed: its row (with the folder
// column), its path folded for matching, in the order of their paths.
struct TSearchIndex {
    struct TEntry {
        TListItem Item;
        QString FoldedPath;
    };
    std::vector<TEntry> Entries;
    // Builds the index; reads the sizes of compressed entries that have not
    // been read yet. False, with the index left empty, when Cancelled was set.
    bool Build(const TBSAFolders& Folders, const std::atomic<bool>& Cancelled);
    // The same over several archives, each item naming its archive; the
    // entries come archive by archive, each in the order of its paths.
    struct TArchive {
        QString Name;
        TBSAFolders Folders;
    };
    bool Build(const std::vector<TArchive>& Archives, const std::atomic<bool>& Cancelled);
};

struct TSearchResult {
    QString Text;
    std::vector<TListItem> Items; // in path order
    std::int64_t TotalSize = 0;    // of the sizes that could be read
    std::int64_t UnknownSizes = 0; // items whose size could not be read
};

// The files of Index that Text matches; an empty result when Cancelled was set.
TSearchResult SearchIndex(const TSearchIndex& Index, const TSearchQuery& Query,
                          const std::atomic<bool>& Cancelled);

// The worker thread behind a find bar, whatever it searches: a request
// abandons the search under way, and a result that a newer request has
// overtaken is dropped. Index makes what Search reads, once, on the worker
// (false when Stopping was set: it is made again at the next request);
// Search returns, on the worker, the delivery of Text's result to run on
// this object's thread, or nothing when Cancelled was set. A newer text
// does not end the index's build, or typing faster than it takes would
// restart it for ever.
class TSearchThread {
  public:
    using TIndex = std::function<bool(const std::atomic<bool>& Stopping)>;
    using TSearch = std::function<std::function<void()>(const TSearchQuery& Query,
                                                        const std::atomic<bool>& Cancelled)>;
    TSearchThread(TIndex Index, TSearch Search);
    ~TSearchThread();

    // Starts a search for Query; a search under way is abandoned.
    void Request(const TSearchQuery& Query);
    // Abandons the search under way and waits until the worker no longer
    // touches what it searches; no result comes after this.
    void Stop();
    // Stops, then runs Change (what is searched changes): the index is
    // made again at the next request.
    void Reset(const std::function<void()>& Change);
    // True from a request until its result has been delivered or dropped.
    bool Searching() const { return searching_; }
    // True once the index has been made: the worker no longer writes what
    // it searches.
    bool Indexed();

  private:
    void work();
    // On this object's thread: runs the result the worker left, unless a
    // newer request or Stop has overtaken it.
    void deliver();

    TIndex index_;
    TSearch search_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::thread thread_;
    bool quit_ = false;
    bool busy_ = false; // the worker is searching
    bool hasRequest_ = false;
    TSearchQuery request_;
    std::uint64_t requestGeneration_ = 0;
    std::atomic<std::uint64_t> generation_{0}; // of the newest request
    std::atomic<bool> cancelled_{false};       // the search under way is stale
    std::atomic<bool> stopping_{false};        // Stop waits: the index build ends too
    bool indexed_ = false;
    std::function<void()> delivery_; // the worker's latest result, to run here
    std::uint64_t deliveryGeneration_ = 0;
    bool searching_ = false; // this object's thread only
    TWakeUp delivered_;
};

// The archive window's search: every file of the archive by its path.
class TFileSearch : public QObject {
    Q_OBJECT
  public:
    explicit TFileSearch(QObject* Parent = nullptr);

    // The archive's folders to search from now on (none: nothing to search).
    // Waits for a search under way to stop first.
    void SetArchive(const TBSAFolders& Folders);
    // Several archives' folders, each file's row naming its archive.
    void SetArchives(std::vector<TSearchIndex::TArchive> Archives);
    // Starts a search for Text; a search under way is abandoned. Found is
    // called on this object's thread with the newest result only.
    void Request(const TSearchQuery& Query) { thread_.Request(Query); }
    // Abandons the search under way and waits until the worker no longer
    // touches the archive's entries; no result comes after this.
    void Stop() { thread_.Stop(); }
    // True from a request until its result has been delivered or dropped.
    bool Searching() const { return thread_.Searching(); }
    // True once every file's row has been made: the worker no longer reads
    // or writes the archive's entries.
    bool Indexed() { return thread_.Indexed(); }

    std::function<void(TSearchResult&)> Found;

  private:
    std::vector<TSearchIndex::TArchive> archives_;
    TSearchIndex index_;
    // Last: it ends, and its deliveries with it, before what it reads goes.
    TSearchThread thread_;
};
