// Opening a Data folder: the load order (DataSources.cpp), the archives'
// directories loaded on several threads, the loose files walked meanwhile,
// and everything merged into one sorted list of paths.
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
#include "EntryData.h"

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
            std::string child = rel.empty() ? std::string(name) : rel + "/" + std::string(name);
            if (type == DT_DIR)
                pending.push_back(std::move(child));
            else if (type == DT_REG)
                files.push_back({std::move(child)});
            else
                Link(std::move(child), top);
        }
        ::closedir(d);
    }

    // A link inside Data to a file inside Data is the file; any other link
    // is left alone.
    void Link(std::string child, bool top) {
        char resolved[PATH_MAX];
        struct stat st {};
        const std::string full = root + "/" + child;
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

// Which folder and name a path key splits into.
std::string_view FolderOf(std::string_view key) {
    const std::size_t cut = key.rfind('\\');
    return cut == std::string_view::npos ? std::string_view() : key.substr(0, cut);
}

} // namespace

// ---- TDataFolder ------------------------------------------------------------------

TDataFolder::TDataFolder() : state_(std::make_unique<State>()) {}
TDataFolder::~TDataFolder() = default;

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
    if (Options.HashCacheFile != "-") {
        s.cache = std::make_unique<THashCache>(
            Options.HashCacheFile.empty() ? DefaultHashCachePath() : Options.HashCacheFile);
        s.cache->Open();
    }
    const std::size_t n = s.order.Sources.size();
    s.sources.resize(n);
    s.archives.resize(n);
    s.stamps.resize(n);
    std::vector<std::size_t> toLoad;
    for (std::size_t i = 0; i < n; ++i) {
        const TPlannedSource& p = s.order.Sources[i];
        s.sources[i] = {p.Kind, p.FileName, p.FullPath, p.Provenance, {}, p.Uncertain, nullptr};
        if (p.Kind == TSourceKind::Archive) {
            s.archives[i] = std::make_unique<TBSA>();
            toLoad.push_back(i);
        }
    }

    // Archive directories on worker threads; the loose files on this one
    // meanwhile, which also reports progress.
    const std::uint64_t total = toLoad.size() + 2;
    std::mutex lock;
    std::condition_variable changed;
    std::size_t next = 0, loaded = 0;
    unsigned running = 0;
    auto work = [&] {
        for (;;) {
            std::size_t k;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (next == toLoad.size() || (Stop && Stop->load())) break;
                k = next++;
            }
            const std::size_t i = toLoad[k];
            std::string error;
            try {
                error = s.archives[i]->Load(s.sources[i].FullPath);
            } catch (const std::exception& e) {
                error = "Can't read " + Quoted(s.sources[i].FullPath) + ": " + e.what();
            }
            struct stat st {};
            if (error.empty() && ::fstat(s.archives[i]->stream()->Handle(), &st) == 0)
                s.stamps[i] = {static_cast<std::uint64_t>(st.st_size), ModifiedNs(st)};
            std::lock_guard<std::mutex> guard(lock);
            s.sources[i].Error = std::move(error);
            ++loaded;
            changed.notify_one();
        }
        std::lock_guard<std::mutex> guard(lock);
        --running;
        changed.notify_one();
    };
    unsigned jobs = Options.Jobs ? Options.Jobs : std::max(1u, std::thread::hardware_concurrency());
    jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, toLoad.size()));
    std::vector<std::thread> threads;
    struct Join {
        std::vector<std::thread>& t;
        ~Join() {
            for (std::thread& x : t)
                x.join();
        }
    } join{threads};
    running = jobs;
    for (unsigned j = 0; j < jobs; ++j)
        threads.emplace_back(work);

    // Progress: one unit per archive, one for the loose files, one for
    // merging.
    std::uint64_t reported = UINT64_MAX;
    std::string stage;
    bool walked = false;
    auto report = [&](std::string_view current) {
        std::size_t done;
        {
            std::lock_guard<std::mutex> guard(lock);
            done = loaded;
        }
        done += walked ? 1 : 0;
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
    for (;;) {
        report("archives");
        std::unique_lock<std::mutex> guard(lock);
        if (running == 0) break;
        const std::size_t before = loaded;
        changed.wait(guard, [&] { return running == 0 || loaded != before; });
    }
    for (std::thread& t : threads)
        t.join();
    threads.clear();
    if (Stop && Stop->load()) {
        state_ = std::make_unique<State>();
        return "Stopped";
    }
    report("merging");

    for (std::size_t i = 0; i < n; ++i) {
        if (!s.archives[i]) continue;
        if (s.sources[i].Error.empty()) {
            s.sources[i].Archive = s.archives[i].get();
        } else {
            s.order.Notes.push_back({TNoteLevel::Warning, s.sources[i].FileName +
                                                              " could not be read, it "
                                                              "provides nothing: " +
                                                              s.sources[i].Error});
            s.archives[i].reset();
        }
    }
    if (walk.linksOut)
        s.order.Notes.push_back({TNoteLevel::Warning, std::to_string(walk.linksOut) +
                                                          " links lead out of the Data folder and "
                                                          "were not followed, e.g. " +
                                                          Quoted(walk.firstLinkOut)});
    if (walk.linkedFolders)
        s.order.Notes.push_back({TNoteLevel::Info, std::to_string(walk.linkedFolders) +
                                                       " links to folders were not followed"});
    if (walk.unreadable)
        s.order.Notes.push_back({TNoteLevel::Warning, std::to_string(walk.unreadable) +
                                                          " folders below Data could not be read"});
    Merge();
    if (s.cache) // what opening it, or looking in it, found wrong
        for (std::string& note : s.cache->TakeNotes())
            s.order.Notes.push_back({TNoteLevel::Warning, std::move(note)});
    if (Progress) Progress(total, total, {});
    return {};
}

void TDataFolder::Merge() {
    State& s = *state_;
    const TGameProfile* game = s.order.Game;

    // One record per entry of every archive and per loose file: folder and
    // name as lower-case keys in one text, and where it comes from.
    struct Rec {
        std::uint32_t folder;
        std::uint32_t name, nameLen; // in keys
        std::uint32_t source;
        const TBSAFile* entry;
        std::uint32_t loose;
    };
    std::size_t count = s.loose.size(), nameBytes = 0;
    for (const TLooseFile& f : s.loose)
        nameBytes += f.RelativePath.size();
    for (const auto& a : s.archives)
        if (a)
            for (const TBSAFolder* f : a->getFolders()) {
                count += f->Files.size();
                for (const TBSAFile& file : f->Files)
                    nameBytes += file.Name.size();
            }
    std::vector<Rec, LargeAllocator<Rec>> recs;
    recs.reserve(count);
    LargeString keys;
    keys.reserve(nameBytes);
    std::unordered_map<std::string, std::uint32_t> folderIds;
    std::vector<std::string> folderKeys;
    auto folderId = [&](std::string_view key) {
        auto [it, added] =
            folderIds.emplace(std::string(key), static_cast<std::uint32_t>(folderKeys.size()));
        if (added) folderKeys.emplace_back(key);
        return it->second;
    };
    std::string scratch;
    // Adds a path whose folder key is known (folderKey/folder) when name has
    // no separator of its own.
    auto add = [&](std::string_view folderKey, std::uint32_t folder, std::string_view name,
                   std::uint32_t source, const TBSAFile* entry, std::uint32_t loose) {
        if (name.find_first_of("\\/") != std::string_view::npos) {
            scratch.assign(folderKey);
            scratch += '\\';
            scratch += name;
            std::string full;
            AppendPathKey(full, scratch);
            const std::string_view f = FolderOf(full);
            folder = folderId(f);
            name = std::string_view(full).substr(f.empty() ? 0 : f.size() + 1);
            const std::size_t at = keys.size();
            keys += name;
            recs.push_back({folder, static_cast<std::uint32_t>(at),
                            static_cast<std::uint32_t>(name.size()), source, entry, loose});
            return;
        }
        const std::size_t at = keys.size();
        AppendPathKey(keys, name);
        if (keys.size() == at) return; // no name at all
        recs.push_back({folder, static_cast<std::uint32_t>(at),
                        static_cast<std::uint32_t>(keys.size() - at), source, entry, loose});
    };
    std::string folderKey;
    for (std::size_t i = 0; i < s.archives.size(); ++i) {
        if (!s.archives[i]) continue;
        for (const TBSAFolder* f : s.archives[i]->getFolders()) {
            folderKey.clear();
            AppendPathKey(folderKey, f->Name);
            if (folderKey == ".") folderKey.clear();
            const std::uint32_t id = folderId(folderKey);
            for (const TBSAFile& file : f->Files)
                add(folderKey, id, file.Name, static_cast<std::uint32_t>(i), &file, 0);
        }
    }
    for (std::size_t k = 0; k < s.loose.size(); ++k) {
        std::string key;
        AppendPathKey(key, s.loose[k].RelativePath);
        int source = s.order.LooseSource;
        for (const std::string& dir : s.order.FinalDirs)
            if (key.size() > dir.size() && key.compare(0, dir.size(), dir) == 0)
                source = s.order.FinalLooseSource;
        const std::string_view f = FolderOf(key);
        add(f, folderId(f), std::string_view(key).substr(f.empty() ? 0 : f.size() + 1),
            static_cast<std::uint32_t>(source), nullptr, static_cast<std::uint32_t>(k));
    }

    // Folders in path order, then records by folder, name and source.
    std::vector<std::uint32_t> folderOrder(folderKeys.size());
    for (std::uint32_t i = 0; i < folderOrder.size(); ++i)
        folderOrder[i] = i;
    std::sort(folderOrder.begin(), folderOrder.end(),
              [&](std::uint32_t a, std::uint32_t b) { return folderKeys[a] < folderKeys[b]; });
    std::vector<std::uint32_t> rank(folderKeys.size());
    for (std::uint32_t r = 0; r < folderOrder.size(); ++r)
        rank[folderOrder[r]] = r;
    for (Rec& r : recs)
        r.folder = rank[r.folder];
    const char* text = keys.data();
    std::sort(recs.begin(), recs.end(), [text](const Rec& a, const Rec& b) {
        if (a.folder != b.folder) return a.folder < b.folder;
        const int c = std::memcmp(text + a.name, text + b.name, std::min(a.nameLen, b.nameLen));
        if (c != 0) return c < 0;
        if (a.nameLen != b.nameLen) return a.nameLen < b.nameLen;
        if (a.source != b.source) return a.source < b.source;
        if (a.entry != b.entry) return std::less<const TBSAFile*>()(a.entry, b.entry);
        return a.loose < b.loose;
    });
    auto sameName = [text](const Rec& a, const Rec& b) {
        return a.folder == b.folder && a.nameLen == b.nameLen &&
               std::memcmp(text + a.name, text + b.name, a.nameLen) == 0;
    };

    // The merged paths' text, sized first so that views into it stay valid.
    std::size_t textSize = 0, unique = 0;
    for (std::size_t i = 0; i < recs.size(); ++i)
        if (i == 0 || !sameName(recs[i - 1], recs[i])) {
            const std::string& f = folderKeys[folderOrder[recs[i].folder]];
            textSize += f.size() + (f.empty() ? 0 : 1) + recs[i].nameLen;
            ++unique;
        }
    s.pathText.clear();
    s.pathText.reserve(textSize);
    s.paths.clear();
    s.paths.reserve(unique);
    s.providers.clear();
    s.providers.reserve(recs.size());
    s.folders.clear();

    const bool newerRule = game && game->Loose == TLooseRule::NewerFile;
    for (std::size_t i = 0; i < recs.size();) {
        std::size_t end = i + 1;
        while (end < recs.size() && sameName(recs[i], recs[end]))
            ++end;
        const std::string& f = folderKeys[folderOrder[recs[i].folder]];
        const std::size_t at = s.pathText.size();
        s.pathText += f;
        if (!f.empty()) s.pathText += '\\';
        s.pathText.append(text + recs[i].name, recs[i].nameLen);
        TMergedPath path;
        path.Path = std::string_view(s.pathText).substr(at);
        path.Name = path.Path.substr(path.Path.size() - recs[i].nameLen);
        if (s.folders.empty() || s.folders.back().Path != FolderOf(path.Path))
            s.folders.push_back(
                {FolderOf(path.Path), static_cast<std::uint32_t>(s.paths.size()), 0});
        path.Folder = static_cast<std::uint32_t>(s.folders.size() - 1);
        ++s.folders.back().PathCount;
        path.FirstProvider = static_cast<std::uint32_t>(s.providers.size());

        // Winner first: the latest source; one version per source (an
        // archive that holds a path twice gives its first).
        std::size_t archives = 0;
        bool loose = false;
        for (std::size_t k = end; k-- > i;) {
            const Rec& r = recs[k];
            if (k > i && recs[k - 1].source == r.source) continue;
            TDataProvider p;
            p.Source = r.source;
            p.Entry = r.entry;
            p.Loose = r.loose;
            if (r.entry) {
                p.Size = r.entry->RealSize;
                p.Compressed = r.entry->Compressed;
                ++archives;
            } else {
                p.Size = s.loose[r.loose].Size;
            }
            s.providers.push_back(p);
            if (!r.entry) loose = true;
        }
        path.ProviderCount = static_cast<std::uint32_t>(s.providers.size() - path.FirstProvider);
        if (path.ProviderCount > 1) {
            if (!game || (game->ArchiveOrderUncertain && archives > 1)) path.Uncertain = true;
            if (newerRule && loose && archives > 0) {
                // The loose file goes below every archive newer than it.
                path.Uncertain = true;
                const auto first = s.providers.begin() + path.FirstProvider;
                const auto last = first + path.ProviderCount;
                const auto l =
                    std::find_if(first, last, [](const TDataProvider& p) { return !p.Entry; });
                s.StatLoose(*l);
                const std::int64_t t = s.loose[l->Loose].ModifiedNs;
                std::rotate(l, l + 1, last); // the archives in their order, the loose file last
                auto place = first;
                while (place != last - 1 && s.stamps[place->Source].modifiedNs > t)
                    ++place;
                std::rotate(place, last - 1, last);
            }
        }
        s.paths.push_back(path);
        i = end;
    }

    s.status = std::make_unique<std::atomic<std::uint8_t>[]>(s.paths.size());
    std::vector<std::uint32_t> conflicts;
    for (std::uint32_t i = 0; i < s.paths.size(); ++i) {
        s.status[i].store(static_cast<std::uint8_t>(TPathStatus::Single),
                          std::memory_order_relaxed);
        if (s.paths[i].ProviderCount > 1) conflicts.push_back(i);
    }
    ReadSizes(conflicts);
    for (std::uint32_t i : conflicts)
        s.SettleStatus(i);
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
        order.DataDir + "/" + f.RelativePath, static_cast<std::uint64_t>(f.Size), f.ModifiedNs, {}};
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
    const std::string shown = order.DataDir + "/" + rel;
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
        return std::string(xdg) + "/pelkran/content-hashes.sqlite";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.cache/pelkran/content-hashes.sqlite";
}
