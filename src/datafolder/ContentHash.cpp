#include "ContentHash.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <xxhash.h>

#include "EntryData.h"
#include "PluginList.h"
#include "SafeOutput.h"

namespace {

constexpr std::string_view kFirstLine = "pelkran content hashes 1\n";
constexpr std::size_t kMaxCacheFile = std::size_t{512} << 20;

TContentHash FromXxh(XXH128_hash_t h) {
    return {h.high64, h.low64};
}

// Tab, line ends and '%' in a cached path are written as %XX.
void AppendEscaped(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    for (char c : text) {
        if (c == '\t' || c == '\n' || c == '\r' || c == '%') {
            out += '%';
            out += kHex[static_cast<unsigned char>(c) >> 4];
            out += kHex[static_cast<unsigned char>(c) & 15];
        } else {
            out += c;
        }
    }
}

bool Unescape(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        unsigned v = 0;
        if (i + 2 >= text.size()) return false;
        auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, v, 16);
        if (ec != std::errc() || end != text.data() + i + 3) return false;
        out += static_cast<char>(v);
        i += 2;
    }
    return true;
}

template <typename T> bool Number(std::string_view text, T& v, int base = 10) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Splits a line at tabs into exactly n fields.
bool Fields(std::string_view line, std::string_view* fields, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t tab = line.find('\t');
        if ((tab == std::string_view::npos) != (i + 1 == n)) return false;
        fields[i] = line.substr(0, tab);
        line.remove_prefix(tab == std::string_view::npos ? line.size() : tab + 1);
    }
    return true;
}

} // namespace

TContentHash HashBytes(const void* Data, std::size_t Size) {
    return FromXxh(XXH3_128bits(Data, Size));
}

THasher::THasher() : state_(XXH3_createState()) {
    if (!state_) throw std::bad_alloc();
    XXH3_128bits_reset(static_cast<XXH3_state_t*>(state_));
}

THasher::~THasher() {
    XXH3_freeState(static_cast<XXH3_state_t*>(state_));
}

void THasher::Add(const void* Data, std::size_t Size) {
    XXH3_128bits_update(static_cast<XXH3_state_t*>(state_), Data, Size);
}

TContentHash THasher::Finish() const {
    return FromXxh(XXH3_128bits_digest(static_cast<const XXH3_state_t*>(state_)));
}

// ---- THashCache ------------------------------------------------------------------

std::string THashCache::Flat(const THashKey& Key) {
    std::string s = Key.File;
    s += '\0';
    s += std::to_string(Key.FileSize);
    s += '\0';
    s += std::to_string(Key.ModifiedNs);
    s += '\0';
    s += Key.Entry;
    return s;
}

void THashCache::Load() {
    std::lock_guard<std::mutex> guard(lock_);
    if (loaded_) return;
    loaded_ = true;
    if (path_.empty()) return;
    std::string bytes, error;
    if (!ReadSmallFile(path_, bytes, error, kMaxCacheFile)) return;
    std::string_view text = bytes;
    if (text.substr(0, kFirstLine.size()) != kFirstLine) return;
    text.remove_prefix(kFirstLine.size());
    std::string file, entry;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // high low, size, time, entry, file
        std::string_view f[5];
        if (!Fields(line, f, 5) || f[0].size() != 33 || f[0][16] != ' ') continue;
        TContentHash h;
        THashKey key;
        if (!Number(f[0].substr(0, 16), h.High, 16) || !Number(f[0].substr(17), h.Low, 16) ||
            !Number(f[1], key.FileSize) || !Number(f[2], key.ModifiedNs) ||
            !Unescape(f[3], key.Entry) || !Unescape(f[4], key.File) || key.File.empty())
            continue;
        hashes_[Flat(key)] = h;
    }
}

bool THashCache::Find(const THashKey& Key, TContentHash& Hash) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = hashes_.find(Flat(Key));
    if (it == hashes_.end()) return false;
    Hash = it->second;
    return true;
}

void THashCache::Put(const THashKey& Key, const TContentHash& Hash) {
    std::lock_guard<std::mutex> guard(lock_);
    hashes_[Flat(Key)] = Hash;
    current_[Key.File] = std::to_string(Key.FileSize) + '\0' + std::to_string(Key.ModifiedNs);
    changed_ = true;
}

std::size_t THashCache::Size() const {
    std::lock_guard<std::mutex> guard(lock_);
    return hashes_.size();
}

bool THashCache::Save(std::string& Error) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!changed_ || path_.empty()) return true;
    // The folder, owner-only when it is made.
    const std::size_t slash = path_.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path_.substr(0, slash);
    int madeError = 0; // why the folder could not be made, if it could not
    for (std::size_t at = 1; at <= folder.size(); ++at)
        if ((at == folder.size() || folder[at] == '/') &&
            ::mkdir(folder.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST && !madeError)
            madeError = errno;

    std::string out(kFirstLine);
    char hex[40];
    for (auto it = hashes_.begin(); it != hashes_.end();) {
        const std::string& flat = it->first;
        const std::size_t a = flat.find('\0'), b = flat.find('\0', a + 1),
                          c = flat.find('\0', b + 1);
        const std::string file = flat.substr(0, a);
        if (const auto cur = current_.find(file);
            cur != current_.end() && flat.compare(a + 1, c - a - 1, cur->second) != 0) {
            it = hashes_.erase(it); // an earlier state of a file hashed anew
            continue;
        }
        std::snprintf(hex, sizeof hex, "%016llx %016llx\t",
                      static_cast<unsigned long long>(it->second.High),
                      static_cast<unsigned long long>(it->second.Low));
        out += hex;
        out.append(flat, a + 1, b - a - 1);
        out += '\t';
        out.append(flat, b + 1, c - b - 1);
        out += '\t';
        AppendEscaped(out, std::string_view(flat).substr(c + 1));
        out += '\t';
        AppendEscaped(out, file);
        out += '\n';
        ++it;
    }

    std::string temp = path_ + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        Error = WithReason("Can't write the hash cache " + Quoted(path_),
                           errno == ENOENT && madeError ? madeError : errno);
        return false;
    }
    TFileStream stream(TFileStream::Borrowed{fd});
    const bool written = stream.WriteAll(out.data(), out.size());
    const int err = errno;
    ::close(fd);
    if (!written || ::rename(temp.c_str(), path_.c_str()) != 0) {
        Error = WithReason("Can't write the hash cache " + Quoted(path_), written ? errno : err);
        ::unlink(temp.c_str());
        return false;
    }
    changed_ = false;
    return true;
}
