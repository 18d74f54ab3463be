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
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

#include "ByteReader.h"
#include "DataFolderState.h"

namespace {

std::int64_t ModifiedNs(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The files below Data's folders (not those in Data itself: plugins,
// archives, ini files). Links are taken only when they lead to a file
// inside Data; the rest are counted.
struct LooseWalk {
    std::string root;     // the Data folder as given
    std::string realRoot; // and resolved, '/'-terminated
    std::vector<TLooseFile>& files;
    std::size_t linksOut = 0, linkedFolders = 0, unreadable = 0;
    std::string firstLinkOut;
    const std::atomic<bool>* stop;
    const std::function<void()>& tick;

    void Run() {
        std::vector<std::string> pending; // relative folders still to read
        ReadFolder("", pending, true);
        while (!pending.empty()) {
            if (stop && stop->load()) return;
            const std::string rel = std::move(pending.back());
            pending.pop_back();
            ReadFolder(rel, pending, false);
            tick();
        }
    }

    void ReadFolder(const std::string& rel, std::vector<std::string>& pending, bool top) {
        const std::string dirPath = rel.empty() ? root : root + "/" + rel;
        const int fd = ::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!d) {
            if (fd >= 0) ::close(fd);
            ++unreadable;
            return;
        }
        while (const dirent* e = ::readdir(d)) {
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            // The type as the folder tells it; sizes and times are read
            // later, for the few files that need them.
            unsigned type = e->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(st.st_mode)   ? DT_DIR
                       : S_ISREG(st.st_mode) ? DT_REG
                       : S_ISLNK(st.st_mode) ? DT_LNK
                                             : DT_UNKNOWN;
            }
            if (type != DT_DIR && type != DT_LNK && (top || type != DT_REG)) continue;
            std::string child = JoinPath(rel, name);
            if (type == DT_DIR)
                pending.push_back(std::move(child));
            else if (type == DT_REG)
                files.push_back({std::move(child)});
            else
                Link(std::move(child), top);
        }
        ::closedir(d);
    }

    // What the walk left out, as notes.
    void Note(std::vector<TDataNote>& notes) const {
        if (linksOut)
            notes.push_back({TNoteLevel::Warning, std::to_string(linksOut) +
                                                      " links lead out of the Data folder and "
                                                      "were not followed, e.g. " +
                                                      Quoted(firstLinkOut)});
        if (linkedFolders)
            notes.push_back({TNoteLevel::Info, std::to_string(linkedFolders) +
                                                   " links to folders were not followed"});
        if (unreadable)
            notes.push_back({TNoteLevel::Warning, std::to_string(unreadable) +
                                                      " folders below Data could not be read"});
    }

    // A link inside Data to a file inside Data is the file; any other link
    // is left alone.
    void Link(std::string child, bool top) {
        char resolved[PATH_MAX];
        struct stat st {};
        const std::string full = JoinPath(root, child);
        if (!::realpath(full.c_str(), resolved) || ::stat(resolved, &st) != 0) return;
        if (std::strncmp(resolved, realRoot.c_str(), realRoot.size()) != 0) {
            if (linksOut++ == 0) firstLinkOut = child;
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            ++linkedFolders;
        } else if (S_ISREG(st.st_mode) && !top) {
            files.push_back({std::move(child), st.st_size, ModifiedNs(st)});
        }
    }
};

} // namespace

// ---- TDataFolder ------------------------------------------------------------------

TDataFolder::TDataFolder() : state_(std::make_unique<State>()) {}
TDataFolder::~TDataFolder() = default;

// The sources of the load order, each archive loaded on one of a few
// worker threads; the thread that starts them waits for them while it does
// other work.
class TDataFolder::ArchiveLoading {
  public:
    // Sets up the sources of s's load order.
    ArchiveLoading(State& s, TNameEncoding encoding, const std::atomic<bool>* stop)
        : s_(s), encoding_(encoding), stop_(stop) {
        const std::size_t n = s.order.Sources.size();
        s.sources.resize(n);
        s.archives.resize(n);
        s.stamps.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const TPlannedSource& p = s.order.Sources[i];
            s.sources[i] = {p.Kind, p.FileName, p.FullPath, p.Provenance, {}, p.Uncertain, nullptr};
            if (p.Kind == TSourceKind::Archive) {
                s.archives[i] = std::make_unique<TBSA>();
                toLoad_.push_back(i);
            }
        }
    }
    ~ArchiveLoading() { Join(); }
    ArchiveLoading(const ArchiveLoading&) = delete;
    ArchiveLoading& operator=(const ArchiveLoading&) = delete;

    std::size_t Count() const { return toLoad_.size(); }
    std::size_t Loaded() {
        std::lock_guard<std::mutex> guard(lock_);
        return loaded_;
    }
    // Starts jobs threads (0: one per core), no more than there are archives.
    void Start(unsigned jobs) {
        if (!jobs) jobs = std::max(1u, std::thread::hardware_concurrency());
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
            s_.order.Notes.push_back({TNoteLevel::Warning, s_.sources[i].FileName +
                                                               " could not be read, it "
                                                               "provides nothing: " +
                                                               s_.sources[i].Error});
            s_.archives[i].reset();
        }
    }

  private:
    void Work() {
        for (;;) {
            std::size_t k;
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (next_ == toLoad_.size() || (stop_ && stop_->load())) break;
                k = next_++;
            }
            const std::size_t i = toLoad_[k];
            std::string error;
            try {
                error = s_.archives[i]->Load(s_.sources[i].FullPath, nullptr, encoding_);
            } catch (const std::exception& e) {
                error = "Can't read " + Quoted(s_.sources[i].FullPath) + ": " + e.what();
            }
            struct stat st {};
            if (error.empty() && ::fstat(s_.archives[i]->stream()->Handle(), &st) == 0)
                s_.stamps[i] = {static_cast<std::uint64_t>(st.st_size), ModifiedNs(st)};
            std::lock_guard<std::mutex> guard(lock_);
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
    state_ = std::make_unique<State>();
    State& s = *state_;
    notDataFolder_ = false;
    if (std::string error = MakeLoadOrder(DataDir, Options, s.order); !error.empty()) {
        notDataFolder_ = s.order.NotDataFolder;
        state_ = std::make_unique<State>();
        return error;
    }
    s.dataFd = TFolderHandle(::open(s.order.DataDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (Options.HashCacheFile != "-")
        s.cache = std::make_unique<THashCache>(
            Options.HashCacheFile.empty() ? DefaultHashCachePath() : Options.HashCacheFile);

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
    char resolved[PATH_MAX];
    std::string realRoot =
        ::realpath(s.order.DataDir.c_str(), resolved) ? resolved : s.order.DataDir;
    if (realRoot.back() != '/') realRoot += '/';
    std::function<void()> tick = [&] { report("loose files"); };
    LooseWalk walk{s.order.DataDir, realRoot, s.loose, 0, 0, 0, {}, Stop, tick};
    walk.Run();
    walked = true;
    loading.Wait([&] { report("archives"); });
    if (Stop && Stop->load()) {
        state_ = std::make_unique<State>();
        return "Stopped";
    }
    report("merging");

    loading.Settle();
    walk.Note(s.order.Notes);
    Merge();
    if (Progress) Progress(total, total, {});
    return {};
}

// ---- Reading the index ------------------------------------------------------------

const std::string& TDataFolder::DataDir() const {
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

std::span<const TMergedPath> TDataFolder::FolderPaths(std::uint32_t Folder) const {
    const TMergedFolder& f = state_->folders.at(Folder);
    return Paths().subspan(f.FirstPath, f.PathCount);
}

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
    const auto& folders = state_->folders;
    const auto f =
        std::lower_bound(folders.begin(), folders.end(), folder,
                         [](const TMergedFolder& x, std::string_view v) { return x.Path < v; });
    if (f == folders.end() || f->Path != folder) return -1;
    const std::span<const TMergedPath> paths = Paths().subspan(f->FirstPath, f->PathCount);
    const auto p =
        std::lower_bound(paths.begin(), paths.end(), name,
                         [](const TMergedPath& x, std::string_view v) { return x.Name < v; });
    if (p == paths.end() || p->Name != name) return -1;
    return static_cast<std::int64_t>(f->FirstPath + (p - paths.begin()));
}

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
        }
        ++c.Conflicts;
    }
    return c;
}

const std::string& TDataFolder::SourceName(const TDataProvider& Provider) const {
    return state_->sources.at(Provider.Source).FileName;
}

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
        while (j < unknown.size() && unknown[j]->Source == unknown[i]->Source &&
               unknown[j]->Entry->Offset + need <= start + kWindow)
            ++j;
        const std::uint64_t end =
            std::min(unknown[j - 1]->Entry->Offset + need, archive.fileSize());
        buf.resize(end > start ? end - start : 0);
        const std::int64_t got =
            buf.empty() ? 0 : archive.stream()->ReadAt(start, buf.data(), buf.size());
        const std::uint64_t n = got > 0 ? static_cast<std::uint64_t>(got) : 0;
        for (; i < j; ++i) {
            const TBSAFile& file = *unknown[i]->Entry;
            std::uint64_t at = file.Offset - start;
            std::uint64_t prefix = 0;
            if (archive.embeddedNames()) {
                if (at >= n) continue; // unreadable: the size stays unknown
                prefix = 1u + buf[at];
                at += prefix;
            }
            if (file.Compressed) {
                if (at + 4 <= n) unknown[i]->Size = ByteReader::le32(buf.data() + at);
            } else if (prefix <= file.DataSize) {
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
    if (p.Entry) {
        const Stamp& stamp = stamps[p.Source];
        return {sources[p.Source].FullPath, stamp.size, stamp.modifiedNs, std::string(path.Path)};
    }
    const TLooseFile& f = loose[p.Loose];
    return {
        JoinPath(order.DataDir, f.RelativePath), static_cast<std::uint64_t>(f.Size), f.ModifiedNs, {}};
}

void TDataFolder::State::StatLoose(TDataProvider& p) {
    TLooseFile& f = loose[p.Loose];
    struct stat st {};
    if (f.Size < 0 && ::fstatat(dataFd.get(), f.RelativePath.c_str(), &st, 0) == 0) {
        f.Size = st.st_size;
        f.ModifiedNs = ModifiedNs(st);
    }
    p.Size = f.Size;
}

void TDataFolder::State::SettleStatus(std::uint32_t i) {
    const TMergedPath& path = paths[i];
    const TDataProvider* first = providers.data() + path.FirstProvider;
    TPathStatus st = TPathStatus::Single;
    if (path.ProviderCount > 1) {
        bool known = true, differ = false;
        std::int64_t size = -1;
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
            cache->Load();
            TContentHash h0, h;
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

namespace {

// openat2 with RESOLVE_BENEATH: links are followed only while they stay
// below the folder; -1 with ENOSYS on kernels without it.
int OpenBelow(int dir, const char* path) {
#ifdef SYS_openat2
    struct {
        std::uint64_t flags, mode, resolve;
    } how{O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0,
          0x08 /* RESOLVE_BENEATH */ | 0x02 /* RESOLVE_NO_MAGICLINKS */};
    return static_cast<int>(::syscall(SYS_openat2, dir, path, &how, sizeof how));
#else
    (void)dir, (void)path;
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace

int TDataFolder::State::OpenLoose(std::uint32_t k, std::string& Error, std::uint64_t* Size) const {
    const std::string& rel = loose.at(k).RelativePath;
    const std::string shown = JoinPath(order.DataDir, rel);
    int fd = OpenBelow(dataFd.get(), rel.c_str());
    if (fd < 0 && (errno == ENOSYS || errno == EXDEV)) {
        // Without openat2, or through a link written as an absolute path
        // (which openat2 refuses): the resolved path must lie in Data.
        char resolved[PATH_MAX], root[PATH_MAX];
        if (::realpath(shown.c_str(), resolved) && ::realpath(order.DataDir.c_str(), root)) {
            const std::size_t n = std::strlen(root);
            if (std::strncmp(resolved, root, n) == 0 && resolved[n] == '/')
                fd = ::open(resolved, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
            else
                errno = EXDEV;
        }
    }
    if (fd < 0) {
        Error = WithReason("Can't read " + Quoted(shown), errno == EXDEV ? 0 : errno);
        if (errno == EXDEV) Error += ": it leads out of the Data folder";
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

std::string DefaultHashCachePath() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/pelkran/content-hashes";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.cache/pelkran/content-hashes";
}
