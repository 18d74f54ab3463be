// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a Data folder: the load order (DataSources.cpp), the archives'
// directories loaded on several threads, the loose files walked meanwhile,
// then everything merged (DataFolderMerge.cpp); reading the index.
#include "DataFolder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

#include "ByteReader.h"
#include "Cpus.h"
#include "DataFolderState.h"
#include "FolderWalk.h"
#include "FreedMemory.h"

namespace {

// The cast comes before the multiplication, so the sum is done in 64 bits: 2 s and 5 ns give
// 2000000005. Archives' stamps and loose files both get their times here, so the times in cache
// keys are all in one unit.
std::int64_t ModifiedNs(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The files below a layer's folders (not those directly in it: plugins,
// archives, ini files). Links are followed wherever they lead, as the game
// follows them, but each folder (by device and inode) is read once a
// layer: a link back to a folder above it is a loop, and a folder reached
// again by another route has its files listed under the first route in
// path order only, with a note naming both. Pseudo file systems (/proc,
// /sys) are never descended into, devices never read, and depth and the
// number of entries are bounded.
class LooseWalk {
  public:
    LooseWalk(std::vector<TLooseFile>& files, const std::atomic<bool>* stop,
              const std::function<void()>& tick)
        : files(files), stop(stop), tick(tick) {}

    std::vector<TLooseFile>& files;
    const std::atomic<bool>* stop;
    const std::function<void()>& tick;
    std::size_t linkedFiles = 0, loops = 0, broken = 0, unreadable = 0, again = 0, pseudo = 0,
                special = 0, tooDeep = 0, entries = 0;
    bool tooMany = false;
    std::string firstLoop, firstAgain, firstAgainAs, firstPseudo, pseudoName, firstDeep, stoppedAt;

    // A folder read: its device and inode, the one above it, and how deep.
    struct Node {
        TFolderId id;
        std::uint32_t parent;
        std::uint32_t depth;
    };
    struct Pending {
        std::string rel;
        std::uint32_t parent; // index into nodes_; UINT32_MAX for the top
        bool linked;          // reached through a link
    };
    std::vector<Node> nodes_;
    // Each folder read, by device and inode: the route it was read by.
    std::unordered_map<TFolderId, std::string, TFolderIdHash> seen_;

    void Run(const std::string& root, std::uint32_t layer) {
        nodes_.clear();
        seen_.clear();
        if (root.find('\0') != std::string::npos) { // a path cut short names another folder
            ++unreadable;
            return;
        }
        std::vector<Pending> pending{{"", UINT32_MAX, false}};
        while (!pending.empty() && !tooMany) {
            if (stop && stop->load()) return;
            Pending p = std::move(pending.back());
            pending.pop_back();
            ReadFolder(root, layer, p, pending);
            tick();
        }
    }

    void ReadFolder(const std::string& root, std::uint32_t layer, const Pending& at,
                    std::vector<Pending>& pending) {
        const bool top = at.parent == UINT32_MAX;
        const std::string dirPath = top ? root : root + "/" + at.rel;
        const std::uint32_t depth = top ? 0 : nodes_[at.parent].depth + 1;
        if (depth > kMaxWalkDepth) {
            if (tooDeep++ == 0) firstDeep = dirPath;
            return;
        }
        const int fd = ::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        struct stat self {};
        if (fd < 0 || ::fstat(fd, &self) != 0) {
            if (fd >= 0) ::close(fd);
            ++unreadable;
            return;
        }
        const TFolderId id{self.st_dev, self.st_ino};
        // Another file system below: never one whose tree the kernel makes up.
        if (top || nodes_[at.parent].id.Dev != id.Dev)
            if (const char* fsName = PseudoFileSystem(fd)) {
                if (pseudo++ == 0) {
                    firstPseudo = dirPath;
                    pseudoName = fsName;
                }
                ::close(fd);
                return;
            }
        if (const auto it = seen_.find(id); it != seen_.end()) {
            bool above = false; // a loop goes through a link to a folder above it
            for (std::uint32_t n = at.parent; n != UINT32_MAX && !above; n = nodes_[n].parent)
                above = nodes_[n].id == id;
            if (above) {
                if (loops++ == 0) firstLoop = at.rel;
            } else if (again++ == 0) {
                firstAgain = JoinPath(root, at.rel);
                firstAgainAs = JoinPath(root, it->second);
            }
            ::close(fd);
            return;
        }
        DIR* d = ::fdopendir(fd);
        if (!d) {
            ::close(fd);
            ++unreadable;
            return;
        }
        seen_.emplace(id, at.rel);
        const auto node = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back({id, at.parent, depth});
        // Folders are read in path order (the pending list is a stack), so
        // that a folder reached by two routes is listed under the first.
        std::vector<Pending> folders;
        while (const dirent* e = ::readdir(d)) {
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            if (++entries > kMaxWalkEntries) {
                tooMany = true;
                stoppedAt = dirPath;
                break;
            }
            // The type as the folder tells it; sizes and times are read
            // later, for the few files that need them.
            unsigned type = e->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(st.st_mode)   ? DT_DIR
                       : S_ISREG(st.st_mode) ? DT_REG
                       : S_ISLNK(st.st_mode) ? DT_LNK
                                             : DT_CHR;
            }
            if (type != DT_DIR && type != DT_LNK && type != DT_REG) {
                if (!top) ++special;
                continue;
            }
            if (top && type == DT_REG) continue;
            std::string child = JoinPath(at.rel, name);
            if (type == DT_DIR) {
                folders.push_back({std::move(child), node, at.linked});
            } else if (type == DT_REG) {
                if (at.linked) ++linkedFiles;
                files.push_back({std::move(child), -1, 0, layer});
            } else {
                // A link: what it leads to, followed.
                struct stat st {};
                if (::fstatat(fd, e->d_name, &st, 0) != 0) {
                    ++broken;
                } else if (S_ISDIR(st.st_mode)) {
                    folders.push_back({std::move(child), node, true});
                } else if (S_ISREG(st.st_mode)) {
                    if (top) continue;
                    ++linkedFiles;
                    files.push_back({std::move(child), st.st_size, ModifiedNs(st), layer});
                } else if (!top) {
                    ++special;
                }
            }
        }
        ::closedir(d);
        std::sort(folders.begin(), folders.end(),
                  [](const Pending& a, const Pending& b) { return a.rel > b.rel; });
        for (Pending& f : folders)
            pending.push_back(std::move(f));
    }

    // What the walk found about links and left out, as notes; archives are
    // the archive files reached through links.
    void Note(std::vector<TDataNote>& notes, std::size_t archives) const {
        if (linkedFiles + archives)
            notes.push_back({TNoteLevel::Info, std::to_string(linkedFiles + archives) +
                                                   " files reached through links"});
        if (loops)
            notes.push_back({TNoteLevel::Warning,
                             std::to_string(loops) +
                                 " links lead to a folder they are in and were not followed "
                                 "again, e.g. " +
                                 Quoted(firstLoop)});
        if (again)
            notes.push_back({TNoteLevel::Info,
                             std::to_string(again) +
                                 " folders are reached by a second route and were read once, "
                                 "their files listed under the first route only: e.g. " +
                                 Quoted(firstAgain) + " is " + Quoted(firstAgainAs)});
        if (pseudo)
            notes.push_back({TNoteLevel::Warning,
                             std::to_string(pseudo) +
                                 " folders lie on a pseudo file system and were not followed, "
                                 "e.g. " +
                                 Quoted(firstPseudo) + " (" + pseudoName + ")"});
        if (special)
            notes.push_back({TNoteLevel::Info,
                             std::to_string(special) +
                                 " entries are devices, pipes or sockets and were left out"});
        if (tooDeep)
            notes.push_back({TNoteLevel::Warning,
                             std::to_string(tooDeep) + " folders lie more than " +
                                 std::to_string(kMaxWalkDepth) +
                                 " levels deep and were not read, e.g. " + Quoted(firstDeep)});
        if (tooMany)
            notes.push_back({TNoteLevel::Warning,
                             "The loose files were read no further than " +
                                 std::to_string(kMaxWalkEntries) + " entries (stopped in " +
                                 Quoted(stoppedAt) + "): the files beyond are missing"});
        if (broken)
            notes.push_back(
                {TNoteLevel::Info, std::to_string(broken) + " links lead nowhere"});
        if (unreadable)
            notes.push_back({TNoteLevel::Warning, std::to_string(unreadable) +
                                                      " folders below Data could not be read"});
    }
};

} // namespace

// ---- TDataFolder ------------------------------------------------------------------

TDataFolder::TDataFolder() : state_(std::make_unique<State>()) {}
// The index of a large folder is many blocks, some freed on the threads
// that made them: their pages go back to the system with it.
TDataFolder::~TDataFolder() {
    state_.reset();
    ReturnFreedMemory();
}

// The sources of the load order, each archive loaded on one of a few
// worker threads; the thread that starts them waits for them while it does
// other work.
class TDataFolder::ArchiveLoading {
  public:
    // Sets up the sources of s's load order.
    ArchiveLoading(State& s, TNameEncoding encoding, const std::atomic<bool>* stop)
        : s_(s), encoding_(encoding), stop_(stop) {
        // The three vectors run parallel to order.Sources and get their full size before any
        // thread starts. Their elements therefore stay in place while the workers run, and each
        // worker writes the archive and stamp of its own index without the lock.
        const std::size_t n = s.order.Sources.size();
        s.sources.resize(n);
        s.archives.resize(n);
        s.stamps.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const TPlannedSource& p = s.order.Sources[i];
            s.sources[i] = {p.Kind,      p.FileName, p.FullPath, p.Provenance, {},
                            p.Uncertain, nullptr,    p.Layer,    p.Linked};
            if (p.Kind == TSourceKind::Archive) {
                s.archives[i] = std::make_unique<TBSA>();
                toLoad_.push_back(i);
            }
        }
    }
    // Destroying a thread that is still joinable ends the program, so the threads are joined here
    // too, for when an exception leaves Open before Wait is done.
    ~ArchiveLoading() { Join(); }
    ArchiveLoading(const ArchiveLoading&) = delete;
    ArchiveLoading& operator=(const ArchiveLoading&) = delete;

    std::size_t Count() const { return toLoad_.size(); }
    std::size_t Loaded() {
        std::lock_guard<std::mutex> guard(lock_);
        return loaded_;
    }
    // Starts jobs threads (0: one per usable CPU), no more than there are archives.
    void Start(unsigned jobs) {
        if (!jobs) jobs = UsableCpus();
        jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, toLoad_.size()));
        running_ = jobs;
        for (unsigned j = 0; j < jobs; ++j)
            threads_.emplace_back([this] { Work(); });
    }
    // Waits for every thread, calling report before each wait.
    void Wait(const std::function<void()>& report) {
        for (;;) {
            report();
            std::unique_lock<std::mutex> guard(lock_);
            if (running_ == 0) break;
            const std::size_t before = loaded_;
            changed_.wait(guard, [&] { return running_ == 0 || loaded_ != before; });
        }
        Join();
    }
    // Once waited for: the archives that loaded become their sources'; the
    // others provide nothing, with a note.
    void Settle() {
        for (std::size_t i : toLoad_) {
            if (s_.sources[i].Error.empty()) {
                s_.sources[i].Archive = s_.archives[i].get();
                continue;
            }
            s_.order.Notes.push_back({TNoteLevel::Warning, Printable(s_.sources[i].FileName) +
                                                               " could not be read, it "
                                                               "provides nothing: " +
                                                               s_.sources[i].Error});
            s_.archives[i].reset();
        }
    }

  private:
    // A worker's loop: take the next index under the lock, load that archive without it, then
    // store the result under it again. A stop is noticed between archives, so a load already begun
    // runs to its end.
    void Work() {
        for (;;) {
            std::size_t k;
            {
                std::lock_guard<std::mutex> guard(lock_);
                // Leaving the block releases the lock before running_ is counted down below, which
                // locks the same mutex again.
                if (next_ == toLoad_.size() || (stop_ && stop_->load())) break;
                k = next_++;
            }
            const std::size_t i = toLoad_[k];
            std::string error;
            // An exception that left the thread's function would end the program, so it becomes
            // this archive's error text and the other archives still load.
            try {
                error = s_.archives[i]->Load(s_.sources[i].FullPath, nullptr, encoding_);
            } catch (const std::exception& e) {
                error = "Can't read " + Quoted(s_.sources[i].FullPath) + ": " + e.what();
            }
            struct stat st {};
            // Size and time are taken from the open file and not by its path, so they belong to
            // the very file whose directory was read, even if another has since taken its name.
            if (error.empty() && ::fstat(s_.archives[i]->stream()->Handle(), &st) == 0)
                s_.stamps[i] = {static_cast<std::uint64_t>(st.st_size), ModifiedNs(st)};
            std::lock_guard<std::mutex> guard(lock_);
            // Stored before loaded_ goes up and under the same lock, so an archive counted as
            // loaded already has its result in place.
            s_.sources[i].Error = std::move(error);
            ++loaded_;
            changed_.notify_one();
        }
        std::lock_guard<std::mutex> guard(lock_);
        --running_;
        changed_.notify_one();
    }
    void Join() {
        for (std::thread& t : threads_)
            t.join();
        threads_.clear();
    }

    State& s_;
    TNameEncoding encoding_;
    const std::atomic<bool>* stop_;
    std::vector<std::size_t> toLoad_; // the sources that are archives
    std::mutex lock_;
    std::condition_variable changed_;
    std::size_t next_ = 0, loaded_ = 0;
    unsigned running_ = 0;
    std::vector<std::thread> threads_;
};

std::string TDataFolder::Open(const std::string& DataDir, const TDataFolderOptions& Options,
                              const TDataProgress& Progress, const std::atomic<bool>* Stop) {
    // A failed open leaves the folder read before as it was.
    std::unique_ptr<State> previous = std::move(state_);
    state_ = std::make_unique<State>();
    State& s = *state_;
    notDataFolder_ = false;
    if (std::string error = MakeLoadOrder(DataDir, Options, s.order); !error.empty()) {
        notDataFolder_ = s.order.NotDataFolder;
        state_ = std::move(previous);
        return error;
    }
    for (const TDataLayer& layer : s.order.Layers)
        s.layerFds.emplace_back(::open(layer.Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (Options.HashCacheFile != "-") {
        s.cache = std::make_unique<THashCache>(
            Options.HashCacheFile.empty() ? DefaultHashCachePath() : Options.HashCacheFile);
        s.cache->Open();
    }

    // Archive directories on worker threads; the loose files on this one
    // meanwhile, which also reports progress.
    ArchiveLoading loading(s, Options.NameEncoding, Stop);
    loading.Start(Options.Jobs);

    // Progress: one unit per archive, one for the loose files, one for
    // merging.
    const std::uint64_t total = loading.Count() + 2;
    std::uint64_t reported = UINT64_MAX;
    std::string stage;
    bool walked = false;
    auto report = [&](std::string_view current) {
        const std::size_t done = loading.Loaded() + (walked ? 1 : 0);
        if (Progress && (done != reported || current != stage)) Progress(done, total, current);
        reported = done;
        stage = current;
    };
    report(s.order.DataDir);
    std::function<void()> tick = [&] { report("loose files"); };
    LooseWalk walk{s.loose, Stop, tick};
    for (std::uint32_t k = 0; k < s.order.Layers.size(); ++k)
        walk.Run(s.order.Layers[k].Folder, k);
    walked = true;
    loading.Wait([&] { report("archives"); });
    if (Stop && Stop->load()) {
        state_ = std::move(previous);
        return "Stopped";
    }
    report("merging");
    previous.reset();
    ReturnFreedMemory();

    loading.Settle();
    std::size_t linkedArchives = 0;
    for (const TDataSource& source : s.sources)
        linkedArchives += source.Linked ? 1 : 0;
    walk.Note(s.order.Notes, linkedArchives);
    Merge();
    if (s.cache) // what opening it, or looking in it, found wrong
        for (std::string& note : s.cache->TakeNotes())
            s.order.Notes.push_back({TNoteLevel::Warning, std::move(note)});
    if (Progress) Progress(total, total, {});
    return {};
}

// ---- Reading the index ------------------------------------------------------------

const std::string& TDataFolder::DataDir() const {
    // This accessor and those below return references or views into the current state. The next
    // successful Open makes them dangle, so copy what has to outlast it.
    return state_->order.DataDir;
}
const TGameProfile* TDataFolder::Game() const {
    return state_->order.Game;
}
const std::string& TDataFolder::MyGamesFolder() const {
    return state_->order.MyGames;
}
const std::string& TDataFolder::AppDataFolder() const {
    return state_->order.AppData;
}
const std::vector<TDataInput>& TDataFolder::Inputs() const {
    return state_->order.Inputs;
}
const std::vector<std::string>& TDataFolder::ActivePlugins() const {
    return state_->order.Plugins;
}
const std::string& TDataFolder::InstanceFolder() const {
    return state_->order.Instance;
}
const std::string& TDataFolder::ProfileName() const {
    return state_->order.Profile;
}
const std::vector<TDataLayer>& TDataFolder::Layers() const {
    return state_->order.Layers;
}
const std::vector<TDataSource>& TDataFolder::Sources() const {
    return state_->sources;
}
const std::vector<TDataNote>& TDataFolder::Notes() const {
    return state_->order.Notes;
}
const std::vector<TLooseFile>& TDataFolder::LooseFiles() const {
    return state_->loose;
}
const std::vector<TMergedFolder>& TDataFolder::Folders() const {
    return state_->folders;
}
std::span<const TMergedPath> TDataFolder::Paths() const {
    return state_->paths;
}

// Takes constant time, since a folder's paths lie side by side. An index out of range throws
// std::out_of_range.
std::span<const TMergedPath> TDataFolder::FolderPaths(std::uint32_t Folder) const {
    const TMergedFolder& f = state_->folders.at(Folder);
    return Paths().subspan(f.FirstPath, f.PathCount);
}

// Path must come from the current index, as its provider range is used without a check against the
// folder it belongs to.
std::span<const TDataProvider> TDataFolder::Providers(const TMergedPath& Path) const {
    return std::span<const TDataProvider>(state_->providers)
        .subspan(Path.FirstProvider, Path.ProviderCount);
}

std::span<const TDataProvider> TDataFolder::Providers(std::uint32_t Path) const {
    return Providers(state_->paths.at(Path));
}

std::int64_t TDataFolder::Find(std::string_view Path) const {
    std::string key;
    AppendPathKey(key, Path);
    const std::string_view folder = FolderOf(key);
    const std::string_view name =
        std::string_view(key).substr(folder.empty() ? 0 : folder.size() + 1);
    // The index is in key order; its texts are compared folded.
    std::string scratch;
    const auto& folders = state_->folders;
    const auto f = std::lower_bound(folders.begin(), folders.end(), folder,
                                    [&](const TMergedFolder& x, std::string_view v) {
                                        return FoldedText(x.Path, scratch) < v;
                                    });
    if (f == folders.end() || FoldedText(f->Path, scratch) != folder) return -1;
    const std::span<const TMergedPath> paths = Paths().subspan(f->FirstPath, f->PathCount);
    const auto p = std::lower_bound(paths.begin(), paths.end(), name,
                                    [&](const TMergedPath& x, std::string_view v) {
                                        return FoldedText(x.Name, scratch) < v;
                                    });
    if (p == paths.end() || FoldedText(p->Name, scratch) != name) return -1;
    return static_cast<std::int64_t>(f->FirstPath + (p - paths.begin()));
}

// Unlike Providers, this doesn't check the index. Relaxed order is enough for a reader that wants
// just this one value; it promises nothing about other data written by the hashing thread.
TPathStatus TDataFolder::Status(std::uint32_t Path) const {
    return static_cast<TPathStatus>(state_->status[Path].load(std::memory_order_relaxed));
}

TDataCounts TDataFolder::Counts() const {
    TDataCounts c;
    c.Sources = state_->sources.size();
    c.Files = state_->paths.size();
    for (std::uint32_t i = 0; i < c.Files; ++i) {
        switch (Status(i)) {
        case TPathStatus::Single:
            // Goes on to the next path and so skips the conflict count below. Conflicts is
            // therefore the sum of the four other counts, even if statuses change during the loop,
            // as each is read once.
            continue;
        case TPathStatus::Identical:
            ++c.Identical;
            break;
        case TPathStatus::Different:
            ++c.Different;
            break;
        case TPathStatus::Unknown:
            ++c.Unknown;
            break;
        case TPathStatus::Unreadable:
            ++c.Unreadable;
            break;
        }
        ++c.Conflicts;
    }
    return c;
}

const std::string& TDataFolder::SourceName(const TDataProvider& Provider) const {
    return state_->sources.at(Provider.Source).FileName;
}

// Fills in sizes but leaves the statuses alone. A size that can't be read stays -1, so a later
// call tries it again. A path listed twice does no harm.
void TDataFolder::ReadSizes(std::span<const std::uint32_t> Paths) {
    State& s = *state_;
    // The entries whose size lies in their data block, read forward
    // through each archive.
    std::vector<TDataProvider*> unknown;
    for (std::uint32_t i : Paths) {
        const TMergedPath& path = s.paths.at(i);
        for (std::uint32_t k = 0; k < path.ProviderCount; ++k) {
            TDataProvider& p = s.providers[path.FirstProvider + k];
            if (p.Size >= 0) continue;
            if (p.Entry)
                unknown.push_back(&p);
            else
                s.StatLoose(p);
        }
    }
    // Puts entries of one archive next to each other in file order, which the grouping below
    // depends on.
    std::sort(unknown.begin(), unknown.end(), [](const TDataProvider* a, const TDataProvider* b) {
        return a->Source != b->Source ? a->Source < b->Source : a->Entry->Offset < b->Entry->Offset;
    });
    // Entries that lie close together are read with one call: from the
    // first one's block to where the last one's size ends.
    constexpr std::uint64_t kWindow = 64 << 10;
    std::vector<std::uint8_t> buf;
    for (std::size_t i = 0; i < unknown.size();) {
        const TBSA& archive = *s.sources[unknown[i]->Source].Archive;
        // An embedded name (1 + up to 255 bytes) comes before the size.
        const std::uint64_t need = 4 + (archive.embeddedNames() ? 256 : 0);
        const std::uint64_t start = unknown[i]->Entry->Offset;
        std::size_t j = i + 1;
        // With need 4 and entries at 1000, 30000 and 70000, the window ends at 66536. The first
        // two share one read of 29004 bytes, from 1000 to 30004, and the third starts the next
        // group. A group holds at least its first entry, so the outer loop moves on.
        while (j < unknown.size() && unknown[j]->Source == unknown[i]->Source &&
               unknown[j]->Entry->Offset + need <= start + kWindow)
            ++j;
        // Cut at the end of the file. An entry that lies past the end leaves nothing to read, and
        // the buffer is then empty.
        const std::uint64_t end =
            std::min(unknown[j - 1]->Entry->Offset + need, archive.fileSize());
        buf.resize(end > start ? end - start : 0);
        const std::int64_t got =
            buf.empty() ? 0 : archive.stream()->ReadAt(start, buf.data(), buf.size());
        // A failed read counts as 0 bytes and a short one as what arrived; the checks below go by
        // n, not by the buffer's size.
        const std::uint64_t n = got > 0 ? static_cast<std::uint64_t>(got) : 0;
        for (; i < j; ++i) {
            const TBSAFile& file = *unknown[i]->Entry;
            std::uint64_t at = file.Offset - start;
            std::uint64_t prefix = 0;
            if (archive.embeddedNames()) {
                if (at >= n) continue; // unreadable: the size stays unknown
                // The length byte and the name: a length of 20 makes 21 bytes, so in a block at
                // offset 1000 the size field starts at 1021.
                prefix = 1u + buf[at];
                at += prefix;
            }
            if (file.Compressed) {
                // The field is little-endian: bytes 00 10 00 00 mean 4096. If its four bytes
                // weren't all read, the size stays unknown.
                if (at + 4 <= n) unknown[i]->Size = ByteReader::le32(buf.data() + at);
            } else if (prefix <= file.DataSize) {
                // The stored size includes the embedded name: 5021 with a prefix of 21 leaves
                // 5000. The check above keeps a damaged entry from wrapping round to a huge size.
                unknown[i]->Size = file.DataSize - prefix;
            }
        }
    }
}

void TDataFolder::ReadAllSizes() {
    std::vector<std::uint32_t> all(state_->paths.size());
    for (std::uint32_t i = 0; i < all.size(); ++i)
        all[i] = i;
    ReadSizes(all);
}

// ---- State ---------------------------------------------------------------------------

THashKey TDataFolder::State::KeyOf(const TDataProvider& p, const TMergedPath& path) const {
    // An archive's entry is known by the archive's path, size and time plus its path inside, a
    // loose file by its own with no inner path. A changed size or time makes a different key, so
    // old hashes are no longer found. A loose file's size must have been read first, or the -1
    // would be cast to a huge number.
    if (p.Entry) {
        const Stamp& stamp = stamps[p.Source];
        return {sources[p.Source].FullPath, stamp.size, stamp.modifiedNs, std::string(path.Path)};
    }
    const TLooseFile& f = loose[p.Loose];
    return {JoinPath(order.Layers[f.Layer].Folder, f.RelativePath),
            static_cast<std::uint64_t>(f.Size),
            f.ModifiedNs,
            {}};
}

void TDataFolder::State::StatLoose(TDataProvider& p) {
    TLooseFile& f = loose[p.Loose];
    struct stat st {};
    // A size already read is reused, so sharing a file costs no second stat. On failure both sizes
    // stay -1.
    if (f.Size < 0 && ::fstatat(layerFds[f.Layer].get(), f.RelativePath.c_str(), &st, 0) == 0) {
        f.Size = st.st_size;
        f.ModifiedNs = ModifiedNs(st);
    }
    p.Size = f.Size;
}

// Works out a path's status from sizes and cached hashes alone, without reading contents. It
// doesn't produce Unreadable.
void TDataFolder::State::SettleStatus(std::uint32_t i) {
    const TMergedPath& path = paths[i];
    const TDataProvider* first = providers.data() + path.FirstProvider;
    TPathStatus st = TPathStatus::Single;
    if (path.ProviderCount > 1) {
        bool known = true, differ = false;
        std::int64_t size = -1;
        // Compares each known size with the first known one. Sizes 100, unknown and 200 already
        // prove a difference, while 100, unknown and 100 leave it open.
        for (const TDataProvider* p = first; p != first + path.ProviderCount; ++p) {
            if (p->Size < 0)
                known = false;
            else if (size < 0)
                size = p->Size;
            else if (p->Size != size)
                differ = true;
        }
        st = differ ? TPathStatus::Different : TPathStatus::Unknown;
        if (!differ && known && cache) {
            TContentHash h0, h;
            // The loop stops at the first hash not in the cache, and the status then stays
            // Unknown, even if two hashes found before it differ.
            bool all = cache->Find(KeyOf(*first, path), h0), same = true;
            for (const TDataProvider* p = first + 1; all && p != first + path.ProviderCount; ++p) {
                all = cache->Find(KeyOf(*p, path), h);
                same = same && h == h0;
            }
            if (all) st = same ? TPathStatus::Identical : TPathStatus::Different;
        }
    }
    status[i].store(static_cast<std::uint8_t>(st), std::memory_order_relaxed);
}

// Returns a descriptor that the caller must close, or -1 with Error set. Size is written only on
// success and may be null.
int TDataFolder::State::OpenLoose(std::uint32_t k, std::string& Error, std::uint64_t* Size) const {
    const TLooseFile& f = loose.at(k);
    const std::string shown = JoinPath(order.Layers[f.Layer].Folder, f.RelativePath);
    // Without O_NONBLOCK, opening a pipe that now stands at this path would wait for a writer. The
    // check below then turns away whatever isn't a regular file.
    const int fd = ::openat(layerFds[f.Layer].get(), f.RelativePath.c_str(),
                            O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        Error = WithReason("Can't read " + Quoted(shown), errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        Error = "Can't read " + Quoted(shown) + ": not a regular file";
        return -1;
    }
    if (Size) *Size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

// Only builds the name and creates nothing. A relative XDG_CACHE_HOME is passed over in favour of
// HOME, and when HOME is unset or empty the path is relative to the working directory.
std::string DefaultHashCachePath() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/pelkran/content-hashes.sqlite";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.cache/pelkran/content-hashes.sqlite";
}
