// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileSearch.h"

#include <algorithm>
#include <numeric>

#include "NameOrder.h"

namespace {

// Searches the open archives' file paths on a worker thread while the user goes on typing.
// TSearchIndex::Build makes a sorted list of rows with case-folded paths, and SearchIndex runs a
// TSearchPattern over it. TSearchThread builds the index on the first request and keeps it until
// Reset; a newer request cancels the search under way but not the build. A generation number,
// compared when a result is stored and again when it is delivered, drops results that were
// overtaken. TFileSearch ties these together and passes each finished result to Found.
QString FromCore(std::string_view Text) {
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

// '*' any run of characters, '?' one character, over the whole of Text;
// the last '*' seen is where a mismatch resumes, so the time stays linear
// in practice and never recurses.
bool WildcardMatch(QStringView Pattern, QStringView Text) {
    // p and t are the places in Pattern and Text; starP is the last '*' and starT the place in
    // Text where what follows it was last tried. For "*.nif" on "a.b.nif" the tail is tried at 0,
    // 1, 2 and 3, where ".nif" fits to the end.
    qsizetype p = 0, t = 0, starP = -1, starT = 0;
    while (t < Text.size()) {
        if (p < Pattern.size() && (Pattern[p] == u'?' || Pattern[p] == Text[t])) {
            ++p;
            ++t;
        } else if (p < Pattern.size() && Pattern[p] == u'*') {
            starP = p++;
            starT = t;
        } else if (starP >= 0) {
            // Lets the last '*' take one character more and tries the rest of the pattern again
            // from there.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // The text is used up, so what is left of the pattern may only be stars, each matching
    // nothing: "abc*" matches "abc".
    while (p < Pattern.size() && Pattern[p] == u'*')
        ++p;
    return p == Pattern.size();
}

// "folder\name" of an entry; the name alone at the archive's root.
QString ItemPath(const TListItem& Item) {
    return Item.Folder.isEmpty() ? Item.Caption : Item.Folder + u'\\' + Item.Caption;
}

} // namespace

TSearchPattern::TSearchPattern(const TSearchQuery& Query) {
    if (Query.Regex) {
        // The expression is not case-folded like plain text, since that would change its meaning:
        // \S would become \s. The option ignores case instead.
        regex_.emplace(Query.Text, QRegularExpression::CaseInsensitiveOption |
                                       QRegularExpression::UseUnicodePropertiesOption);
        return;
    }
    folded_ = Query.Text.toCaseFolded();
    wildcard_ = Query.Text.contains(u'*') || Query.Text.contains(u'?');
}

// Empty for a plain or wildcard query, which can't be malformed, and for a valid expression.
QString TSearchPattern::Error() const {
    if (!regex_ || regex_->isValid()) return {};
    return QStringLiteral("Bad regular expression at %1: %2")
        .arg(regex_->patternErrorOffset())
        .arg(regex_->errorString());
}

QString RegexError(const QString& Text) {
    // Goes through TSearchPattern so that the text is checked with the same options the search
    // uses.
    return TSearchPattern(TSearchQuery(Text, true)).Error();
}

// FoldedPath must already be case-folded, as the pattern is; that is why a case-sensitive
// comparison is enough. Plain text may stand anywhere in the path, while a pattern with wildcards
// must cover all of it: "a.dds" finds "textures\a.dds", but "?.dds" does not. An invalid
// expression matches nothing.
bool TSearchPattern::Matches(QStringView FoldedPath) const {
    if (regex_)
        return regex_->isValid() && regex_->match(FoldedPath.left(kRegexPathLimit)).hasMatch();
    if (wildcard_) return WildcardMatch(folded_, FoldedPath);
    return FoldedPath.contains(folded_, Qt::CaseSensitive);
}

bool TSearchIndex::Build(const TBSAFolders& Folders, const std::atomic<bool>& Cancelled) {
    return Build(std::vector<TArchive>{{QString(), Folders}}, Cancelled);
}

bool TSearchIndex::Build(const std::vector<TArchive>& Archives,
                         const std::atomic<bool>& Cancelled) {
    // The old entries go first and the new ones are gathered in a local list, so a cancelled build
    // leaves the index empty, never half filled.
    Entries.clear();
    std::vector<TEntry> entries;
    std::vector<std::size_t> archiveOf; // each entry's place in Archives
    for (std::size_t a = 0; a < Archives.size(); ++a) {
        for (TBSAFolder* folder : Archives[a].Folders) {
            const QString folderName = FromCore(folder->Name);
            for (TBSAFile& file : folder->Files) {
                // Asked for each file, because MakeListItem may have to read from the archive.
                if (Cancelled.load(std::memory_order_relaxed)) return false;
                TEntry entry{MakeListItem(file), {}};
                entry.Item.Folder = folderName;
                entry.Item.Archive = Archives[a].Name;
                entry.FoldedPath = ItemPath(entry.Item).toCaseFolded();
                entries.push_back(std::move(entry));
                archiveOf.push_back(a);
            }
        }
    }
    // Results come in the order of their paths, folder by folder.
    const QCollator collator = NameCollator(Qt::CaseInsensitive, true);
    // One collation key per entry is made up front, as the sort compares each path many times.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(entries.size());
    for (const TEntry& entry : entries) {
        if (Cancelled.load(std::memory_order_relaxed)) return false;
        keys.push_back(collator.sortKey(ItemPath(entry.Item)));
    }
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        // Archives stay in the order given, and paths are only compared within one. The stable
        // sort keeps entries with equal keys in the order they were read.
        if (archiveOf[a] != archiveOf[b]) return archiveOf[a] < archiveOf[b];
        return keys[a].compare(keys[b]) < 0;
    });
    Entries.reserve(entries.size());
    // Each index occurs exactly once in order, so every entry can be moved out rather than copied.
    for (std::size_t i : order)
        Entries.push_back(std::move(entries[i]));
    return true;
}

TSearchResult SearchIndex(const TSearchIndex& Index, const TSearchQuery& Query,
                          const std::atomic<bool>& Cancelled) {
    TSearchResult result;
    result.Text = Query.Text;
    const TSearchPattern pattern(Query);
    // A bad expression gives a result with the query's text and no items, not an error.
    if (!pattern.Error().isEmpty()) return result;
    // A regular expression may take long on one path: a newer text is
    // looked for after each.
    const std::size_t every = pattern.IsRegex() ? 0 : 1023;
    std::size_t checked = 0;
    for (const TSearchIndex::TEntry& entry : Index.Entries) {
        if ((++checked & every) == 0 && Cancelled.load(std::memory_order_relaxed)) return {};
        if (!pattern.Matches(entry.FoldedPath)) continue;
        result.Items.push_back(entry.Item);
        // A size that could not be read (-1) is counted apart.
        if (entry.Item.RealSize >= 0) result.TotalSize += entry.Item.RealSize;
        else ++result.UnknownSizes;
    }
    return result;
}

// ---- The worker -----------------------------------------------------------------------

TSearchThread::TSearchThread(TIndex Index, TSearch Search)
    : index_(std::move(Index)), search_(std::move(Search)), delivered_([this] { deliver(); }) {}

TSearchThread::~TSearchThread() {
    {
        // The flags are set under the lock so that the worker can't miss the wake-up between
        // testing them and going to sleep. stopping_ ends an index build, cancelled_ a search, and
        // the join then waits for the worker to return.
        std::lock_guard<std::mutex> guard(lock_);
        quit_ = true;
        cancelled_ = true;
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// Change runs after Stop because the worker reads the searched data without a lock. The index is
// not rebuilt here but on the next Request.
void TSearchThread::Reset(const std::function<void()>& Change) {
    Stop();
    Change();
    std::lock_guard<std::mutex> guard(lock_);
    indexed_ = false;
}

void TSearchThread::Request(const TSearchQuery& Query) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // There is room for one request only: a newer text replaces one the worker hasn't picked
        // up yet.
        request_ = Query;
        hasRequest_ = true;
        requestGeneration_ = ++generation_;
        cancelled_ = true; // the search under way, if any, is stale
        searching_ = true;
    }
    // The thread starts with the first request. hasRequest_ is already set by then, so its first
    // wait returns at once.
    if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
    wake_.notify_all();
}

bool TSearchThread::Indexed() {
    std::lock_guard<std::mutex> guard(lock_);
    return indexed_;
}

// Drops the waiting request and any undelivered result, then blocks until the worker is idle. It
// must not be called from the index or search function, which would wait for itself.
void TSearchThread::Stop() {
    std::unique_lock<std::mutex> guard(lock_);
    ++generation_;
    hasRequest_ = false;
    cancelled_ = true;
    stopping_ = true;
    searching_ = false;
    delivery_ = nullptr;
    idle_.wait(guard, [this] { return !busy_; });
}

void TSearchThread::work() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return quit_ || hasRequest_; });
        if (quit_) return;
        const TSearchQuery text = request_;
        const std::uint64_t generation = requestGeneration_;
        hasRequest_ = false;
        // Both flags are lowered under the same lock that takes the request, so a Request or Stop
        // coming later raises them again and is not lost.
        cancelled_ = false;
        stopping_ = false;
        busy_ = true;
        bool complete = indexed_;
        // Unlocked for the long work, so that Request and Stop can get in and cancel it.
        guard.unlock();

        // What is searched is only changed by Reset, which waits until the
        // worker is idle.
        std::function<void()> deliver;
        if (!complete) {
            // Given stopping_, not cancelled_: if "ab" is typed while the index is built for "a",
            // the build goes on, the search for "a" is dropped, and "ab" finds the index ready.
            complete = index_(stopping_);
            std::lock_guard<std::mutex> indexedGuard(lock_);
            indexed_ = complete;
        }
        if (complete) deliver = search_(text, cancelled_);

        guard.lock();
        // Checked under the lock again, as a Request or Stop may have come during the search; its
        // result is then thrown away.
        if (deliver && !cancelled_ && generation == generation_) {
            delivery_ = std::move(deliver);
            deliveryGeneration_ = generation;
            delivered_.Wake();
        }
        busy_ = false;
        idle_.notify_all();
    }
}

void TSearchThread::deliver() {
    std::function<void()> deliver;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Compared once more, since a newer request may have come between the worker's Wake and
        // this call.
        if (deliveryGeneration_ == generation_) deliver = std::move(delivery_); // else overtaken
        delivery_ = nullptr;
    }
    if (!deliver) return;
    // Cleared before the callback, so that a Request made from within it isn't marked as finished.
    // The callback runs without the lock, which Request and Stop need to take themselves.
    searching_ = false;
    deliver();
}

// ---- The archive's search ------------------------------------------------------------

TFileSearch::TFileSearch(QObject* Parent)
    : QObject(Parent),
      thread_(
          [this](const std::atomic<bool>& Stopping) { return index_.Build(archives_, Stopping); },
          [this](const TSearchQuery& Query,
                 const std::atomic<bool>& Cancelled) -> std::function<void()> {
              // Shared, because std::function needs a callable that can be copied; copies then
              // share one result instead of duplicating its items.
              auto result = std::make_shared<TSearchResult>(SearchIndex(index_, Query, Cancelled));
              // A cancelled search returns an empty result, which must not be shown as "nothing
              // found".
              if (Cancelled) return {};
              return [this, result] {
                  if (Found) Found(*result);
              };
          }) {}

void TFileSearch::SetArchive(const TBSAFolders& Folders) {
    // No folders means no archive at all; otherwise they become a single archive without a name.
    SetArchives(Folders.empty() ? std::vector<TSearchIndex::TArchive>{}
                                : std::vector<TSearchIndex::TArchive>{{QString(), Folders}});
}

void TFileSearch::SetArchives(std::vector<TSearchIndex::TArchive> Archives) {
    // Both changes are made inside Reset, while the worker is idle. The entries go along with the
    // old archives because their rows point to those archives' files.
    thread_.Reset([&] {
        archives_ = std::move(Archives);
        index_.Entries.clear();
    });
}
