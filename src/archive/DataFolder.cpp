/*
 * Keeps what is known about a Data folder in one State object and hands out references and spans
 * into it, without copying. Open puts a fresh State in place, records the folder's path and gives
 * its answer as text. Folders point into the list of paths and paths into the list of providers,
 * each by a first index and a count, so the lookups only cut spans out of shared arrays. The path
 * of the hash cache is worked out from the environment alone.
 */
#include "DataFolder.h"

#include <cstdlib>

#include "bsa.h"

struct TDataFolder::State {
    std::string dataDir, myGames, appData;
    const TGameProfile* game = nullptr;
    std::vector<TDataInput> inputs;
    std::vector<std::string> plugins;
    std::vector<TDataSource> sources;
    std::vector<TDataNote> notes;
    std::vector<TLooseFile> loose;
    std::vector<TMergedFolder> folders;
    std::vector<TMergedPath> paths;
    std::vector<TDataProvider> providers;
};

// A State exists from the start, so the getters work before Open, on empty lists.
TDataFolder::TDataFolder() : state_(std::make_unique<State>()) {}
// Defined where State is a complete type, which unique_ptr needs to delete it.
TDataFolder::~TDataFolder() = default;

std::string TDataFolder::Open(const std::string& DataDir, const TDataFolderOptions&,
                              const TDataProgress&, const std::atomic<bool>*) {
    // Destroys the old State, so references and spans taken before this call must not be used
    // after it.
    state_ = std::make_unique<State>();
    state_->dataDir = DataDir;
    notDataFolder_ = false;
    return "Reading Data folders is not available yet";
}

const std::string& TDataFolder::DataDir() const {
    return state_->dataDir;
}
const TGameProfile* TDataFolder::Game() const {
    return state_->game;
}
const std::string& TDataFolder::MyGamesFolder() const {
    return state_->myGames;
}
const std::string& TDataFolder::AppDataFolder() const {
    return state_->appData;
}
const std::vector<TDataInput>& TDataFolder::Inputs() const {
    return state_->inputs;
}
const std::vector<std::string>& TDataFolder::ActivePlugins() const {
    return state_->plugins;
}
const std::vector<TDataSource>& TDataFolder::Sources() const {
    return state_->sources;
}
const std::vector<TDataNote>& TDataFolder::Notes() const {
    return state_->notes;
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
    // An index out of range throws here; subspan itself checks nothing. FirstPath 4 with PathCount
    // 3 gives paths 4, 5 and 6.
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

std::int64_t TDataFolder::Find(std::string_view) const {
    return -1;
}
TPathStatus TDataFolder::Status(std::uint32_t) const {
    return TPathStatus::Single;
}
TDataCounts TDataFolder::Counts() const {
    return {};
}

const std::string& TDataFolder::SourceName(const TDataProvider& Provider) const {
    return state_->sources.at(Provider.Source).FileName;
}

void TDataFolder::ReadSizes(std::span<const std::uint32_t>) {}
void TDataFolder::ReadAllSizes() {}
THashOutcome TDataFolder::HashPath(std::uint32_t) {
    return {};
}
THashOutcome TDataFolder::HashConflicts(const TDataProgress&, const std::atomic<bool>*, unsigned) {
    return {};
}

TDataExtractResult TDataFolder::ExtractVersion(std::uint32_t, std::uint32_t,
                                               const std::string&) const {
    return {false, "Not available yet", {}};
}

TDataExtractResult TDataFolder::ExtractPaths(std::span<const std::uint32_t>, const std::string&,
                                             std::string_view, const TDataFileEvent&,
                                             const std::atomic<bool>*) const {
    return {false, "Not available yet", {}};
}

std::string DefaultHashCachePath() {
    // A relative XDG_CACHE_HOME is ignored, as it would depend on the working directory. Next
    // comes HOME, and without that the current folder.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/pelkran/content-hashes";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.cache/pelkran/content-hashes";
}
