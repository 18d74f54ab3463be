// SPDX-License-Identifier: GPL-3.0-or-later
#include "ContentHash.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <ctime>
#include <tuple>
#include <sqlite3.h>
#include <vector>
#include <xxhash.h>

#include "Text.h"

namespace {

TContentHash FromXxh(XXH128_hash_t h) {
    return {h.high64, h.low64};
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

namespace {

// What the database says it is: PRAGMA application_id ("PkHC") and
// user_version (the layout of its table).
constexpr std::int32_t kApplicationId = 0x506b4843;
constexpr int kLayout = 1;
// How long a write waits for another process's write to end.
constexpr int kBusyMs = 15000;
// Hashes kept in memory before they are written.
constexpr std::size_t kBatch = 4096;
// The file an older Pelkran kept the hashes in, in the same folder.
constexpr std::string_view kLegacyName = "content-hashes";
constexpr std::string_view kLegacyFirstLine = "pelkran content hashes 1\n";

// The table, made as "CREATE TABLE " and this; SQLite keeps that text.
constexpr std::string_view kTable =
    "hashes("
    " file TEXT NOT NULL, size INTEGER NOT NULL, modified INTEGER NOT NULL,"
    " entry TEXT NOT NULL, high INTEGER NOT NULL, low INTEGER NOT NULL,"
    " stored INTEGER NOT NULL,"
    " PRIMARY KEY(file, size, modified, entry)) WITHOUT ROWID";
// The longest text or blob a statement may make: far beyond any path.
constexpr int kLongestValue = 1 << 20;

bool Damaged(int rc) {
    rc &= 0xff;
    return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

std::int64_t ModifiedNs(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::int64_t Signed(std::uint64_t v) {
    return static_cast<std::int64_t>(v);
}

std::string Flat(const THashKey& Key) {
    std::string s = Key.File;
    s += '\0';
    s += std::to_string(Key.FileSize);
    s += '\0';
    s += std::to_string(Key.ModifiedNs);
    s += '\0';
    s += Key.Entry;
    return s;
}

// One state of a file the cache holds a hash for.
struct TStoredState {
    std::string file;
    std::int64_t size, modified;
};

} // namespace

struct THashCache::Db {
    sqlite3* db = nullptr;
    sqlite3_stmt* find = nullptr;
    sqlite3_stmt* put = nullptr;
    ~Db() {
        sqlite3_finalize(find);
        sqlite3_finalize(put);
        sqlite3_close_v2(db);
    }
    std::string Message(int rc) const {
        return db && sqlite3_errcode(db) == rc ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    }
    int Exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    // The steps of pruning (THashCache::PruneLocked).
    int FindStale(std::vector<TStoredState>& stale, std::int64_t& tooLong);
    std::int64_t DropTooLong(int& rc);
    int DropStale(const std::vector<TStoredState>& stale);
    bool DropOldest(std::uint64_t maxBytes, int& rc);
    // The integer a one-value statement gives (with text bound to ?1 when
    // given); false with rc when it fails.
    bool Integer(const char* sql, std::int64_t& value, int& rc, std::string_view text = {}) {
        sqlite3_stmt* st = nullptr;
        rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        if (rc == SQLITE_OK && !text.empty())
            rc = sqlite3_bind_text64(st, 1, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(st);
            if (rc == SQLITE_ROW) value = sqlite3_column_int64(st, 0);
            rc = rc == SQLITE_ROW ? SQLITE_OK : rc;
        }
        sqlite3_finalize(st);
        return rc == SQLITE_OK;
    }
    void BindKey(sqlite3_stmt* st, const THashKey& key) {
        sqlite3_bind_text64(st, 1, key.File.data(), key.File.size(), SQLITE_STATIC, SQLITE_UTF8);
        sqlite3_bind_int64(st, 2, Signed(key.FileSize));
        sqlite3_bind_int64(st, 3, key.ModifiedNs);
        sqlite3_bind_text64(st, 4, key.Entry.data(), key.Entry.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
};

namespace {

// What the database holds, read at one moment (another process may be
// making it): SQLITE_OK with empty set when it holds nothing yet, else the
// result code with the reason in why. "Not ours" counts as damaged.
int IdentifyDatabase(THashCache::Db& d, bool& empty, std::string& why) {
    int rc = SQLITE_OK;
    auto fail = [&](int code) {
        why = d.Message(code);
        return code;
    };
    std::int64_t id = 0, layout = 0, tables = 0, foreign = 0;
    const std::string ours = "CREATE TABLE " + std::string(kTable);
    if ((rc = d.Exec("BEGIN")) != SQLITE_OK) return fail(rc);
    if (!d.Integer("PRAGMA application_id", id, rc) ||
        !d.Integer("PRAGMA user_version", layout, rc) ||
        !d.Integer("SELECT count(*) FROM sqlite_master", tables, rc) ||
        !d.Integer("SELECT count(*) FROM sqlite_master WHERE NOT (type='table' AND "
                   "name='hashes' AND sql=?1)",
                   foreign, rc, ours)) {
        const int code = fail(rc);
        d.Exec("ROLLBACK");
        return code;
    }
    d.Exec("COMMIT");
    if ((id != 0 || layout != 0 || tables != 0) && (id != kApplicationId || layout != kLayout)) {
        why = "not a hash cache of this program";
        return SQLITE_NOTADB;
    }
    // Ours on its face, but holding more than its one table, or that table
    // made otherwise.
    if (foreign != 0) {
        why = "its table is not as this program makes it";
        return SQLITE_CORRUPT;
    }
    empty = id == 0 && layout == 0 && tables == 0;
    return SQLITE_OK;
}

// Gives a new file (or an empty database) its table. Two processes doing
// this at once both end with the same table.
int MakeTable(THashCache::Db& d, std::string& why) {
    int rc = SQLITE_OK;
    if ((rc = d.Exec("BEGIN IMMEDIATE")) != SQLITE_OK) return why = d.Message(rc), rc;
    if ((rc = d.Exec(("CREATE TABLE IF NOT EXISTS " + std::string(kTable)).c_str())) != SQLITE_OK ||
        (rc = d.Exec(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str())) !=
            SQLITE_OK ||
        (rc = d.Exec(("PRAGMA user_version=" + std::to_string(kLayout)).c_str())) != SQLITE_OK ||
        (rc = d.Exec("COMMIT")) != SQLITE_OK) {
        why = d.Message(rc);
        d.Exec("ROLLBACK");
        return rc;
    }
    return SQLITE_OK;
}

// The URI of a file for SQLite, every byte but the plainest escaped.
std::string FileUri(const std::string& path, std::string_view query) {
    std::string uri = "file:";
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
            c == '/' || c == '.' || c == '-' || c == '_') {
            uri += c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", u);
            uri += hex;
        }
    }
    uri += '?';
    uri += query;
    return uri;
}

// Opens the database at path, making its table when it has none; the
// result code, with the reason in why. "Not ours" counts as damaged.
// ReadOnly: the file is there but cannot be written (nor its folder, for
// the files SQLite keeps beside it): opened as immutable, which reads it
// without locks, journal or the -shm and -wal files; nothing is made.
int OpenDatabase(const std::string& path, std::unique_ptr<THashCache::Db>& out, bool& made,
                 std::string& why, bool readOnly = false) {
    auto d = std::make_unique<THashCache::Db>();
    made = false;
    int rc = readOnly ? sqlite3_open_v2(FileUri(path, "immutable=1").c_str(), &d->db,
                                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI |
                                            SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                                        nullptr)
                      : sqlite3_open_v2(path.c_str(), &d->db,
                                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                            SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                                        nullptr);
    auto fail = [&](int code) {
        why = d->Message(code);
        return code;
    };
    if (rc != SQLITE_OK) return fail(rc);
    sqlite3_extended_result_codes(d->db, 0);
    sqlite3_busy_timeout(d->db, kBusyMs);
    // The file is read as data, never as code: no triggers or views run,
    // nothing the file says can write to it behind SQLite's back, and no
    // value grows beyond what a path needs.
    for (const int setting : {SQLITE_DBCONFIG_DEFENSIVE, SQLITE_DBCONFIG_ENABLE_TRIGGER,
                              SQLITE_DBCONFIG_ENABLE_VIEW, SQLITE_DBCONFIG_TRUSTED_SCHEMA})
        sqlite3_db_config(d->db, setting, setting == SQLITE_DBCONFIG_DEFENSIVE ? 1 : 0, nullptr);
    sqlite3_limit(d->db, SQLITE_LIMIT_LENGTH, kLongestValue);
    if ((rc = d->Exec("PRAGMA cell_size_check=ON")) != SQLITE_OK) return fail(rc);
    bool empty = false;
    if ((rc = IdentifyDatabase(*d, empty, why)) != SQLITE_OK) return rc;
    if (readOnly) {
        if (empty) {
            why = "it holds no hashes and cannot be written";
            return SQLITE_READONLY;
        }
        rc = sqlite3_prepare_v3(d->db,
                                "SELECT high, low FROM hashes WHERE file=?1 AND size=?2 AND "
                                "modified=?3 AND entry=?4",
                                -1, SQLITE_PREPARE_PERSISTENT, &d->find, nullptr);
        if (rc != SQLITE_OK) return fail(rc) == SQLITE_ERROR ? SQLITE_CORRUPT : rc;
        out = std::move(d);
        return SQLITE_OK;
    }
    // Pages freed are given back to the file system (settable only while
    // the file is empty); a read keeps the upper levels of the table in
    // memory (8 MB).
    if ((empty && (rc = d->Exec("PRAGMA auto_vacuum=INCREMENTAL")) != SQLITE_OK) ||
        (rc = d->Exec("PRAGMA journal_mode=WAL")) != SQLITE_OK ||
        (rc = d->Exec("PRAGMA synchronous=NORMAL")) != SQLITE_OK ||
        (rc = d->Exec("PRAGMA cache_size=-8192")) != SQLITE_OK)
        return fail(rc);
    if (empty) {
        if ((rc = MakeTable(*d, why)) != SQLITE_OK) return rc;
        made = true;
    }
    rc = sqlite3_prepare_v3(d->db,
                            "SELECT high, low FROM hashes WHERE file=?1 AND size=?2 AND "
                            "modified=?3 AND entry=?4",
                            -1, SQLITE_PREPARE_PERSISTENT, &d->find, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v3(d->db,
                                "INSERT OR REPLACE INTO hashes(file, size, modified, entry, high, "
                                "low, stored) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                                -1, SQLITE_PREPARE_PERSISTENT, &d->put, nullptr);
    // Ours, but without its table as it should be: damaged too.
    if (rc != SQLITE_OK) return fail(rc) == SQLITE_ERROR ? SQLITE_CORRUPT : rc;
    out = std::move(d);
    return SQLITE_OK;
}

// Makes the folders of path that are missing, owner-only; 0, or the
// reason the folder cannot be had.
int MakeFolders(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return 0;
    const std::string folder = path.substr(0, slash);
    int err = 0;
    for (std::size_t at = 1; at <= folder.size(); ++at)
        if (at == folder.size() || folder[at] == '/')
            if (::mkdir(folder.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST && !err)
                err = errno; // the first failure: those below it only follow from it
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    return err ? err : errno;
}

// Removes the flat file of hashes an older Pelkran kept beside the
// database, once the database is new: nothing reads it any more.
void RemoveLegacyFile(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string legacy = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) +
                               std::string(kLegacyName);
    if (legacy == path) return;
    const int fd = ::open(legacy.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return;
    struct stat st {};
    char head[kLegacyFirstLine.size()];
    const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                      ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
                      std::string_view(head, sizeof head) == kLegacyFirstLine;
    ::close(fd);
    if (ours) ::unlink(legacy.c_str());
}

} // namespace

THashCache::THashCache(std::string Path, std::uint64_t MaxBytes)
    : path_(std::move(Path)), maxBytes_(MaxBytes) {}

THashCache::~THashCache() = default;

void THashCache::Open() {
    std::lock_guard<std::mutex> guard(lock_);
    OpenLocked();
}

bool THashCache::OpenLocked() {
    if (opened_) return db_ != nullptr;
    opened_ = true;
    if (path_.empty()) return false;
    const std::string cant = "Can't use the hash cache " + Quoted(path_);
    if (const int err = MakeFolders(path_)) {
        notes_.push_back(WithReason(cant, err));
        return false;
    }
    // What lies there is looked at first, without waiting on it and
    // without following a link.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0 && errno != ENOENT) {
        notes_.push_back(errno == ELOOP ? cant + ": it is a link" : WithReason(cant, errno));
        return false;
    }
    if (fd >= 0) {
        struct stat st {};
        const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        ::close(fd);
        if (!regular) {
            notes_.push_back(cant + ": not a regular file");
            return false;
        }
        // Saving keeps it below the cap; far beyond it, it is no cache of ours.
        if (static_cast<std::uint64_t>(st.st_size) > maxBytes_ * 2 + (std::uint64_t{64} << 20)) {
            SetAsideLocked("far larger than it is let grow");
            return db_ != nullptr;
        }
    }
    // A file that cannot be written, or lies in a folder that cannot be (the
    // journal goes beside it), is read as it is; nothing is stored.
    const std::size_t slash = path_.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
    int err = ::access(folder.c_str(), W_OK) == 0 ? 0 : errno;
    if (fd < 0 && err) { // nothing to read, and it can't be made
        notes_.push_back(WithReason(cant, err));
        return false;
    }
    if (fd >= 0 && !err && ::access(path_.c_str(), W_OK) != 0) err = errno;
    if (err) {
        readOnly_ = true;
        notes_.push_back(WithReason("The hash cache " + Quoted(path_) + " can't be written", err) +
                         ": the hashes in it are used, new ones are not kept");
    }
    bool made = false;
    std::string why;
    const int rc = OpenDatabase(path_, db_, made, why, readOnly_);
    if (Damaged(rc)) {
        SetAsideLocked(why);
    } else if (rc != SQLITE_OK) {
        notes_.push_back(cant + ": " + why);
    } else if (made) {
        RemoveLegacyFile(path_);
    }
    return db_ != nullptr;
}

void THashCache::SetAsideLocked(const std::string& Why) {
    db_.reset();
    const std::string aside = path_ + ".damaged";
    const std::string what = "The hash cache " + Quoted(path_) + " was damaged (" + Why + ")";
    if (readOnly_) { // left as it is: it is not this program's to change
        notes_.push_back(what + ": not used");
        return;
    }
    if (::rename(path_.c_str(), aside.c_str()) != 0) {
        notes_.push_back(WithReason(what + " and could not be set aside", errno) +
                         "; hashes are not kept");
        return;
    }
    // What SQLite kept beside it belongs to the damaged file.
    ::unlink((path_ + "-wal").c_str());
    ::unlink((path_ + "-shm").c_str());
    bool made = false;
    std::string why;
    const int rc = OpenDatabase(path_, db_, made, why);
    if (rc != SQLITE_OK) {
        db_.reset();
        notes_.push_back(what + ": set aside as " + Quoted(aside) +
                         "; a new one could not be made (" + why + ")");
        return;
    }
    notes_.push_back(what + ": set aside as " + Quoted(aside) + ", a new one started");
}

bool THashCache::Find(const THashKey& Key, TContentHash& Hash) {
    std::lock_guard<std::mutex> guard(lock_);
    if (path_.empty()) {
        const auto it = memory_.find(Flat(Key));
        if (it == memory_.end()) return false;
        Hash = it->second;
        return true;
    }
    if (!OpenLocked()) return false;
    sqlite3_stmt* st = db_->find;
    db_->BindKey(st, Key);
    int rc = sqlite3_step(st);
    const bool found = rc == SQLITE_ROW;
    if (found)
        Hash = {static_cast<std::uint64_t>(sqlite3_column_int64(st, 0)),
                static_cast<std::uint64_t>(sqlite3_column_int64(st, 1))};
    rc = sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    if (Damaged(rc)) SetAsideLocked(db_->Message(rc));
    return found;
}

void THashCache::Put(const THashKey& Key, const TContentHash& Hash) {
    std::lock_guard<std::mutex> guard(lock_);
    if (path_.empty()) {
        memory_[Flat(Key)] = Hash;
        return;
    }
    pending_.emplace_back(Key, Hash);
    if (pending_.size() % kBatch == 0) {
        std::string error; // said by Save, which tries again
        FlushLocked(error);
    }
}

bool THashCache::FlushLocked(std::string& Error) {
    for (int attempt = 0; attempt < 2 && !pending_.empty(); ++attempt) {
        if (!OpenLocked() || readOnly_) {
            pending_.clear(); // the cache is off or read-only, as a note said
            return true;
        }
        // When they were stored, in ns: the cap lets the oldest go first.
        timespec ts {};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        const std::int64_t now = static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
        int rc = db_->Exec("BEGIN IMMEDIATE");
        for (std::size_t i = 0; rc == SQLITE_OK && i < pending_.size(); ++i) {
            const auto& [key, hash] = pending_[i];
            sqlite3_stmt* st = db_->put;
            db_->BindKey(st, key);
            sqlite3_bind_int64(st, 5, Signed(hash.High));
            sqlite3_bind_int64(st, 6, Signed(hash.Low));
            sqlite3_bind_int64(st, 7, now);
            rc = sqlite3_step(st);
            rc = rc == SQLITE_DONE ? sqlite3_reset(st) : (sqlite3_reset(st), rc);
            sqlite3_clear_bindings(st);
        }
        if (rc == SQLITE_OK) rc = db_->Exec("COMMIT");
        if (rc == SQLITE_OK) {
            pending_.clear();
            wrote_ = true;
            return true;
        }
        const std::string why = db_->Message(rc);
        if (sqlite3_get_autocommit(db_->db) == 0) db_->Exec("ROLLBACK");
        if (!Damaged(rc)) {
            Error = "Can't write the hash cache " + Quoted(path_) + ": " + why;
            return false;
        }
        SetAsideLocked(why); // then once more, into the new one
    }
    if (!pending_.empty()) {
        pending_.clear();
        Error = "Can't write the hash cache " + Quoted(path_);
        return false;
    }
    return true;
}

// Rows holding a value longer than a statement may make (no path is that
// long): no statement reads them, nor deletes them by their key, under that
// limit. Removed with the limit lifted for this one statement (the file's
// size bounds what it reads); how many, or -1 with rc.
std::int64_t THashCache::Db::DropTooLong(int& rc) {
    const int limit = sqlite3_limit(db, SQLITE_LIMIT_LENGTH, INT32_MAX); // up to SQLite's own
    sqlite3_stmt* drop = nullptr;
    rc = sqlite3_prepare_v2(db,
                            "DELETE FROM hashes WHERE length(CAST(file AS BLOB)) > ?1 OR "
                            "length(CAST(entry AS BLOB)) > ?1",
                            -1, &drop, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_int64(drop, 1, limit);
        rc = sqlite3_step(drop) == SQLITE_DONE ? SQLITE_OK : sqlite3_reset(drop);
    }
    sqlite3_finalize(drop);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, limit);
    return rc == SQLITE_OK ? sqlite3_changes64(db) : -1;
}

// Each state of each file held (file, size, time), found one after the
// other by the key's order, and those whose file is gone or has changed
// kept in stale. A row too long to read is removed on the way (counted in
// tooLong) and the walk goes on past it. SQLITE_OK, or what went wrong.
int THashCache::Db::FindStale(std::vector<TStoredState>& stale, std::int64_t& tooLong) {
    sqlite3_stmt* next = nullptr;
    int rc = sqlite3_prepare_v2(db,
                                "SELECT file, size, modified FROM hashes WHERE (file, size, "
                                "modified) > (?1, ?2, ?3) ORDER BY file, size, modified LIMIT 1",
                                -1, &next, nullptr);
    TStoredState at{"", INT64_MIN, INT64_MIN};
    while (rc == SQLITE_OK) {
        sqlite3_bind_text64(next, 1, at.file.data(), at.file.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        sqlite3_bind_int64(next, 2, at.size);
        sqlite3_bind_int64(next, 3, at.modified);
        const int step = sqlite3_step(next);
        if (step == SQLITE_DONE) break; // no more rows
        if (step != SQLITE_ROW) {
            // An error on this row: one too long to read is removed and the
            // walk goes on from where it was; any other error ends it.
            rc = sqlite3_reset(next);
            if (rc != SQLITE_TOOBIG) break;
            const std::int64_t dropped = DropTooLong(rc);
            if (dropped > 0) tooLong += dropped;
            else if (rc == SQLITE_OK)
                rc = SQLITE_TOOBIG; // nothing removed: it would come again
            continue;
        }
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(next, 0));
        TStoredState found{
            std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(next, 0))),
            sqlite3_column_int64(next, 1), sqlite3_column_int64(next, 2)};
        sqlite3_reset(next);
        // A sound table only ever moves on; a damaged one could go round.
        if (std::tie(found.file, found.size, found.modified) <= std::tie(at.file, at.size, at.modified)) {
            rc = SQLITE_CORRUPT;
            break;
        }
        at = std::move(found);
        struct stat st {};
        if (::stat(at.file.c_str(), &st) == 0
                ? (Signed(static_cast<std::uint64_t>(st.st_size)) != at.size ||
                   ModifiedNs(st) != at.modified)
                : (errno == ENOENT || errno == ENOTDIR))
            stale.push_back(at);
    }
    if (next) sqlite3_reset(next);
    sqlite3_finalize(next);
    return rc;
}

// Removes the stale states in one transaction (begun by the caller),
// committed or rolled back here. SQLITE_OK, or what went wrong.
int THashCache::Db::DropStale(const std::vector<TStoredState>& stale) {
    sqlite3_stmt* drop = nullptr;
    int rc = sqlite3_prepare_v2(db, "DELETE FROM hashes WHERE file=?1 AND size=?2 AND modified=?3",
                                -1, &drop, nullptr);
    for (std::size_t i = 0; rc == SQLITE_OK && i < stale.size(); ++i) {
        sqlite3_bind_text64(drop, 1, stale[i].file.data(), stale[i].file.size(), SQLITE_STATIC,
                            SQLITE_UTF8);
        sqlite3_bind_int64(drop, 2, stale[i].size);
        sqlite3_bind_int64(drop, 3, stale[i].modified);
        rc = sqlite3_step(drop) == SQLITE_DONE ? SQLITE_OK : sqlite3_reset(drop);
        sqlite3_reset(drop);
    }
    sqlite3_finalize(drop);
    Exec(rc == SQLITE_OK ? "COMMIT" : "ROLLBACK");
    return rc;
}

// Past the cap: the hashes stored longest ago go, down to nine tenths of
// it. False (with rc) when the file's size cannot be measured; rc tells
// whether the removal failed.
bool THashCache::Db::DropOldest(std::uint64_t maxBytes, int& rc) {
    std::int64_t pageSize = 0, pages = 0, free = 0;
    if (!Integer("PRAGMA page_size", pageSize, rc) || !Integer("PRAGMA page_count", pages, rc) ||
        !Integer("PRAGMA freelist_count", free, rc))
        return false;
    const auto used = static_cast<std::uint64_t>((pages - free) * pageSize);
    if (used <= maxBytes) return true;
    std::vector<std::pair<std::int64_t, std::int64_t>> ages; // stored, count
    std::int64_t total = 0;
    sqlite3_stmt* count = nullptr;
    rc = sqlite3_prepare_v2(db,
                            "SELECT stored, count(*) FROM hashes GROUP BY stored ORDER BY stored",
                            -1, &count, nullptr);
    while (rc == SQLITE_OK && sqlite3_step(count) == SQLITE_ROW) {
        ages.emplace_back(sqlite3_column_int64(count, 0), sqlite3_column_int64(count, 1));
        total += ages.back().second;
    }
    rc = rc == SQLITE_OK ? sqlite3_reset(count) : rc;
    sqlite3_finalize(count);
    if (Damaged(rc)) return true;
    const double keep = 0.9 * static_cast<double>(maxBytes) / static_cast<double>(used);
    const auto drop = static_cast<std::int64_t>(static_cast<double>(total) * (1 - keep)) + 1;
    std::int64_t dropped = 0, upTo = INT64_MIN;
    for (const auto& [stored, n] : ages) {
        if (dropped >= drop) break;
        dropped += n;
        upTo = stored;
    }
    sqlite3_stmt* old = nullptr;
    rc = sqlite3_prepare_v2(db, "DELETE FROM hashes WHERE stored <= ?1", -1, &old, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_int64(old, 1, upTo);
        rc = sqlite3_step(old) == SQLITE_DONE ? SQLITE_OK : sqlite3_reset(old);
    }
    sqlite3_finalize(old);
    return true;
}

void THashCache::PruneLocked() {
    Db& d = *db_;
    // Rows too long to read (a damaged or foreign write: no path is) stop
    // every statement that meets them: removed, with a warning, and the
    // step that met them is done again.
    std::int64_t tooLong = 0;
    auto dropTooLong = [&](int rc) {
        if (rc != SQLITE_TOOBIG) return false;
        const std::int64_t dropped = d.DropTooLong(rc);
        if (dropped > 0) tooLong += dropped;
        return dropped > 0;
    };
    auto warnTooLong = [&] {
        if (tooLong > 0)
            notes_.push_back("The hash cache " + Quoted(path_) + " held " +
                             std::to_string(tooLong) +
                             (tooLong == 1 ? " hash" : " hashes") +
                             " under a name longer than 1 MiB, which no path is: removed");
    };
    // Files gone or changed: looked for once a session.
    std::vector<TStoredState> stale;
    if (!pruned_) {
        pruned_ = true;
        const int rc = d.FindStale(stale, tooLong);
        warnTooLong();
        tooLong = 0;
        if (Damaged(rc)) return SetAsideLocked(d.Message(rc));
    }
    for (int attempt = 0; attempt < 2 && !stale.empty(); ++attempt) {
        if (d.Exec("BEGIN IMMEDIATE") != SQLITE_OK) break;
        const int rc = d.DropStale(stale);
        if (Damaged(rc)) return SetAsideLocked(d.Message(rc));
        if (!dropTooLong(rc)) break;
    }

    int rc = SQLITE_OK;
    bool measured = d.DropOldest(maxBytes_, rc);
    if (dropTooLong(rc)) measured = d.DropOldest(maxBytes_, rc);
    warnTooLong();
    if (Damaged(rc)) return SetAsideLocked(d.Message(rc));
    if (!measured) return;
    // Pages freed go back to the file system.
    d.Exec("PRAGMA incremental_vacuum");
}

bool THashCache::Save(std::string& Error) {
    std::lock_guard<std::mutex> guard(lock_);
    if (path_.empty()) return true;
    const bool written = FlushLocked(Error);
    if (written && wrote_ && db_) {
        wrote_ = false;
        PruneLocked();
    }
    return written;
}

std::vector<std::string> THashCache::TakeNotes() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::move(notes_);
}

std::size_t THashCache::Size() {
    std::lock_guard<std::mutex> guard(lock_);
    if (path_.empty()) return memory_.size();
    std::int64_t n = 0;
    int rc = 0;
    return OpenLocked() && db_->Integer("SELECT count(*) FROM hashes", n, rc)
               ? static_cast<std::size_t>(n)
               : 0;
}
