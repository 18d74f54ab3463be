// SPDX-License-Identifier: GPL-3.0-or-later
// Merging a Data folder's sources into one sorted list of paths, each with
// its providers, the winner first.
#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "DataFolderState.h"

// Builds the merged index of a State whose sources are loaded: one record
// per entry of every archive and per loose file, with folder and name as
// folded keys in one text, sorted by folder, name and source, then one
// path per name with its providers. A path is shown as its first record
// spells it (ASCII in lower case, other letters as they are); a name whose
// key folding changed keeps that text aside, as does a folder.
class TDataFolder::Merger {
  public:
    explicit Merger(State& s) : s_(s) {}

    void Run() {
        Collect();
        Sort();
        Build();
    }

  private:
    static constexpr std::uint32_t kAsKey = UINT32_MAX;
    struct Rec {
        std::uint32_t folder;
        std::uint32_t name, nameLen; // in keys
        std::uint32_t source;
        const TBSAFile* entry;
        std::uint32_t loose;
        std::uint32_t shown; // in shown_, nameLen bytes; kAsKey when the key is the text
    };

    // The folder of that key, shown as text (of the same length) where it
    // is new. Every folder above it is shown as the first folder that had
    // it did, so that one folder never reads two ways.
    std::uint32_t FolderId(std::string_view key, std::string_view text) {
        auto [it, added] =
            folderIds_.emplace(std::string(key), static_cast<std::uint32_t>(folderKeys_.size()));
        if (added) {
            folderKeys_.emplace_back(key);
            folderTexts_.emplace_back(text);
            bool high = false; // keys of ASCII alone are their texts
            for (const char c : key)
                high |= static_cast<unsigned char>(c) >= 0x80;
            if (high) {
                std::string& shown = folderTexts_.back();
                for (std::size_t end = 0; end <= key.size(); ++end)
                    if (end == key.size() || key[end] == '\\') {
                        const auto [p, fresh] = prefixTexts_.emplace(std::string(key.substr(0, end)),
                                                                     shown.substr(0, end));
                        if (!fresh) shown.replace(0, end, p->second);
                    }
            }
        }
        return it->second;
    }

    // A record for a name without separators, its key and text appended.
    void Push(std::uint32_t folder, std::string_view name, std::uint32_t source,
              const TBSAFile* entry, std::uint32_t loose) {
        const std::size_t at = keys_.size();
        const bool high = AppendPathText(keys_, name);
        const std::size_t len = keys_.size() - at;
        if (len == 0) return; // no name at all
        std::uint32_t shown = kAsKey;
        if (high) {
            const std::size_t textAt = shown_.size();
            shown_.append(keys_.data() + at, len);
            FoldNameInPlace(keys_.data() + at, len);
            if (std::memcmp(keys_.data() + at, shown_.data() + textAt, len) == 0)
                shown_.resize(textAt);
            else
                shown = static_cast<std::uint32_t>(textAt);
        }
        recs_.push_back({folder, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(len),
                         source, entry, loose, shown});
    }

    // The text of a whole path and its key: text itself for ASCII alone,
    // else folded into key.
    static std::string_view KeyAndText(std::string_view path, std::string& key, std::string& text) {
        text.clear();
        if (!AppendPathText(text, path)) return text;
        key = text;
        FoldNameInPlace(key.data(), key.size());
        return key;
    }

    // Adds a path whose folder is known (folderText as shown, folder) when
    // name has no separator of its own.
    void Add(std::string_view folderText, std::uint32_t folder, std::string_view name,
             std::uint32_t source, const TBSAFile* entry, std::uint32_t loose) {
        if (name.find_first_of("\\/") != std::string_view::npos) {
            scratch_.assign(folderText);
            scratch_ += '\\';
            scratch_ += name;
            const std::string_view f = FolderOf(KeyAndText(scratch_, fullKey_, fullText_));
            const std::size_t cut = f.empty() ? 0 : f.size() + 1;
            folder = FolderId(f, std::string_view(fullText_).substr(0, f.size()));
            name = std::string_view(fullText_).substr(cut);
        }
        Push(folder, name, source, entry, loose);
    }

    // A record for every entry of every archive and every loose file.
    void Collect() {
        std::size_t count = s_.loose.size(), nameBytes = 0;
        for (const TLooseFile& f : s_.loose)
            nameBytes += f.RelativePath.size();
        for (const auto& a : s_.archives)
            if (a)
                for (const TBSAFolder* f : a->getFolders()) {
                    count += f->Files.size();
                    for (const TBSAFile& file : f->Files)
                        nameBytes += file.Name.size();
                }
        recs_.reserve(count);
        keys_.reserve(nameBytes);
        std::string folderKey, folderText;
        for (std::size_t i = 0; i < s_.archives.size(); ++i) {
            if (!s_.archives[i]) continue;
            for (const TBSAFolder* f : s_.archives[i]->getFolders()) {
                std::string_view key = KeyAndText(f->Name, folderKey, folderText);
                if (key == ".") key = {}, folderText.clear();
                const std::uint32_t id = FolderId(key, folderText);
                for (const TBSAFile& file : f->Files)
                    Add(folderText, id, file.Name, static_cast<std::uint32_t>(i), &file, 0);
            }
        }
        std::string folded, text;
        for (std::size_t k = 0; k < s_.loose.size(); ++k) {
            const std::string_view key = KeyAndText(s_.loose[k].RelativePath, folded, text);
            const std::uint32_t layer = s_.loose[k].Layer;
            int source = s_.order.LooseSources[layer];
            for (const std::string& dir : s_.order.FinalDirs)
                if (key.size() > dir.size() && key.compare(0, dir.size(), dir) == 0)
                    source = s_.order.FinalLooseSources[layer];
            const std::size_t cut = FolderOf(key).size();
            const std::string_view f = std::string_view(text).substr(0, cut);
            Add(f, FolderId(FolderOf(key), f), std::string_view(text).substr(cut ? cut + 1 : 0),
                static_cast<std::uint32_t>(source), nullptr, static_cast<std::uint32_t>(k));
        }
    }

    // Folders in path order, then records by folder, name and source.
    void Sort() {
        folderOrder_.resize(folderKeys_.size());
        for (std::uint32_t i = 0; i < folderOrder_.size(); ++i)
            folderOrder_[i] = i;
        std::sort(folderOrder_.begin(), folderOrder_.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return folderKeys_[a] < folderKeys_[b]; });
        std::vector<std::uint32_t> rank(folderKeys_.size());
        for (std::uint32_t r = 0; r < folderOrder_.size(); ++r)
            rank[folderOrder_[r]] = r;
        for (Rec& r : recs_)
            r.folder = rank[r.folder];
        const char* text = keys_.data();
        std::sort(recs_.begin(), recs_.end(), [text](const Rec& a, const Rec& b) {
            if (a.folder != b.folder) return a.folder < b.folder;
            const int c = std::memcmp(text + a.name, text + b.name, std::min(a.nameLen, b.nameLen));
            if (c != 0) return c < 0;
            if (a.nameLen != b.nameLen) return a.nameLen < b.nameLen;
            if (a.source != b.source) return a.source < b.source;
            if (a.entry != b.entry) return std::less<const TBSAFile*>()(a.entry, b.entry);
            return a.loose < b.loose;
        });
    }

    bool SameName(const Rec& a, const Rec& b) const {
        const char* text = keys_.data();
        return a.folder == b.folder && a.nameLen == b.nameLen &&
               std::memcmp(text + a.name, text + b.name, a.nameLen) == 0;
    }
    const std::string& FolderKey(const Rec& r) const { return folderKeys_[folderOrder_[r.folder]]; }
    const std::string& FolderText(const Rec& r) const { return folderTexts_[folderOrder_[r.folder]]; }

    // One path per run of records of the same name.
    void Build() {
        // The merged paths' text, sized first so that views into it stay valid.
        std::size_t textSize = 0, unique = 0;
        for (std::size_t i = 0; i < recs_.size(); ++i)
            if (i == 0 || !SameName(recs_[i - 1], recs_[i])) {
                const std::string& f = FolderKey(recs_[i]);
                textSize += f.size() + (f.empty() ? 0 : 1) + recs_[i].nameLen;
                ++unique;
            }
        s_.pathText.clear();
        s_.pathText.reserve(textSize);
        s_.paths.clear();
        s_.paths.reserve(unique);
        s_.providers.clear();
        s_.providers.reserve(recs_.size());
        s_.folders.clear();
        for (std::size_t i = 0; i < recs_.size();) {
            std::size_t end = i + 1;
            while (end < recs_.size() && SameName(recs_[i], recs_[end]))
                ++end;
            AddPath(i, end);
            i = end;
        }
    }

    // The path of records [i, end), its folder, and its providers.
    void AddPath(std::size_t i, std::size_t end) {
        // Shown as the first record (the first source) spells it.
        const Rec& first = recs_[i];
        const std::string& f = FolderText(first);
        const std::size_t at = s_.pathText.size();
        s_.pathText += f;
        if (!f.empty()) s_.pathText += '\\';
        s_.pathText.append((first.shown == kAsKey ? keys_.data() + first.name
                                                  : shown_.data() + first.shown),
                           first.nameLen);
        TMergedPath path;
        path.Path = std::string_view(s_.pathText).substr(at);
        path.Name = path.Path.substr(path.Path.size() - recs_[i].nameLen);
        if (s_.folders.empty() || s_.folders.back().Path != FolderOf(path.Path))
            s_.folders.push_back(
                {FolderOf(path.Path), static_cast<std::uint32_t>(s_.paths.size()), 0});
        path.Folder = static_cast<std::uint32_t>(s_.folders.size() - 1);
        ++s_.folders.back().PathCount;
        path.FirstProvider = static_cast<std::uint32_t>(s_.providers.size());

        // Winner first: the latest source; one version per source (an
        // archive that holds a path twice gives its first).
        std::size_t archives = 0, guessed = 0;
        bool loose = false;
        for (std::size_t k = end; k-- > i;) {
            const Rec& r = recs_[k];
            if (k > i && recs_[k - 1].source == r.source) continue;
            TDataProvider p;
            p.Source = r.source;
            p.Entry = r.entry;
            p.Loose = r.loose;
            if (r.entry) {
                p.Size = r.entry->RealSize;
                p.Compressed = r.entry->Compressed;
                ++archives;
                if (s_.sources[r.source].Uncertain) ++guessed;
            } else {
                p.Size = s_.loose[r.loose].Size;
            }
            s_.providers.push_back(p);
            if (!r.entry) loose = true;
        }
        path.ProviderCount = static_cast<std::uint32_t>(s_.providers.size() - path.FirstProvider);
        if (path.ProviderCount > 1) {
            const TGameProfile* game = s_.order.Game;
            if (!game || (guessed > 0 && archives > 1)) path.Uncertain = true;
            if (game && game->Loose == TLooseRule::NewerFile && loose && archives > 0) {
                path.Uncertain = true;
                PlaceNewerLoose(path);
            }
        }
        s_.paths.push_back(path);
    }

    // Under the newer-file rule: the loose files (the winning one's time
    // for all of them, a layer's over an earlier layer's) go below every
    // archive newer than the winning one.
    void PlaceNewerLoose(const TMergedPath& path) {
        const auto first = s_.providers.begin() + path.FirstProvider;
        const auto last = first + path.ProviderCount;
        // The loose sources come after every archive: their versions lead.
        const auto looseEnd =
            std::find_if(first, last, [](const TDataProvider& p) { return p.Entry != nullptr; });
        s_.StatLoose(*first);
        const std::int64_t t = s_.loose[first->Loose].ModifiedNs;
        const auto looseCount = looseEnd - first;
        std::rotate(first, looseEnd, last); // the archives in their order, the loose files last
        auto place = first;
        while (place != last - looseCount && s_.stamps[place->Source].modifiedNs > t)
            ++place;
        std::rotate(place, last - looseCount, last);
    }

    State& s_;
    std::vector<Rec, LargeAllocator<Rec>> recs_;
    LargeString keys_;
    LargeString shown_; // the texts of names whose keys folding changed
    std::unordered_map<std::string, std::uint32_t> folderIds_;
    std::vector<std::string> folderKeys_, folderTexts_;
    std::unordered_map<std::string, std::string> prefixTexts_; // folder key: its text
    std::string fullKey_, fullText_;
    std::vector<std::uint32_t> folderOrder_; // folders in path order
    std::string scratch_;
};

void TDataFolder::Merge() {
    Merger(*state_).Run();
    State& s = *state_;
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
