// The SEL database: one table of 16-byte records keyed by their insertion order, with a unique index on the
// record ID, and a small table of header values (mode, times, the next record ID).
#include "services/sel_store.h"

#include <sqlite3.h>

#include <cstdio>
#include <ctime>

#include "platform/config_framework.h"
#include "platform/wall_clock.h"
#include "services/sqlite_statement.h"

namespace selstore {
namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr uint16_t kFirstRecordId = 0x0001;
constexpr uint16_t kLastRecordId = 0xFFFE;
constexpr uint16_t kOldestAlias = 0x0000;
constexpr uint16_t kNewestAlias = 0xFFFF;
constexpr int kRecordBytes = 16;
constexpr int64_t kCircularMode = 2;

// A record answered as stored must survive a crash of the board and a power cut: WAL keeps each add to one
// appended frame, and FULL syncs it before the commit returns. SEL traffic is a few records a second at most.
constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=FULL;"
    "CREATE TABLE IF NOT EXISTS sel_records(age INTEGER PRIMARY KEY, record_id INTEGER NOT NULL UNIQUE,"
    " body BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS sel_meta(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL);";

constexpr const char* kMetaMode = "mode";
constexpr const char* kMetaLastAdd = "last_add_time";
constexpr const char* kMetaLastErase = "last_erase_time";
constexpr const char* kMetaNextId = "next_record_id";

// Holds a write transaction; rolled back unless committed.
class Transaction {
 public:
  explicit Transaction(sqlite3* db)
      : db_(db), open_(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {}
  ~Transaction() {
    if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  explicit operator bool() const { return open_; }
  bool Commit() {
    if (!open_) return false;
    open_ = false;
    return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  }

 private:
  sqlite3* db_;
  bool open_;
};

uint16_t CapacitySetting() {
  uint32_t entries = kDefaultCapacity;
  yvo_config_get_int(kCapacityKey, &entries);
  // The front end reckons in u16 entries and in u32 bytes; an ID space of FFFEh bounds it too.
  if (entries == 0 || entries > kLastRecordId) entries = kDefaultCapacity;
  return static_cast<uint16_t>(entries);
}

}  // namespace

uint8_t PendingModeSetting() {
  uint32_t mode = kDefaultMode;
  yvo_config_get_int(kPendingModeKey, &mode);
  return mode > 0xFF ? kDefaultMode : static_cast<uint8_t>(mode);
}

namespace {

uint16_t NextCandidate(int64_t id) {
  return (id < kFirstRecordId || id >= kLastRecordId) ? kFirstRecordId : static_cast<uint16_t>(id + 1);
}

}  // namespace

uint32_t LocalSeconds() {
  timespec now{};
  if (platform_wall_clock_get(&now) != 0) return 0;
  tm local{};
  const time_t seconds = now.tv_sec;
  if (localtime_r(&seconds, &local) == nullptr) return static_cast<uint32_t>(now.tv_sec);
  return static_cast<uint32_t>(now.tv_sec + local.tm_gmtoff);
}

// Never destroyed: the front end's load thread may still use it while the process exits.
SelDatabase& SelDatabase::Instance() {
  static SelDatabase* const database = new SelDatabase;
  return *database;
}

void SelDatabase::Use(const std::string& path, uint16_t capacity) {
  const std::lock_guard guard(lock_);
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
  count_ = -1;
  path_ = path;
  requestedCapacity_ = capacity;
}

void SelDatabase::Close() {
  const std::lock_guard guard(lock_);
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
  count_ = -1;
}

// Opening creates the header rows, so that the header and the mode are served from the first call on.
bool SelDatabase::OpenLocked() {
  if (db_ != nullptr) return true;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    std::fprintf(stderr, "sel: cannot open %s: %s\n", path_.c_str(), db == nullptr ? "no memory" : sqlite3_errmsg(db));
    sqlite3_close(db);
    return false;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "sel: cannot prepare %s: %s\n", path_.c_str(), sqlite3_errmsg(db));
    sqlite3_close(db);
    return false;
  }
  db_ = db;
  capacity_ = requestedCapacity_ != 0 ? requestedCapacity_ : CapacitySetting();
  const bool seeded = ExecLocked("BEGIN IMMEDIATE") &&
                      (MetaLocked(kMetaMode) || SetMetaLocked(kMetaMode, PendingModeSetting())) &&
                      (MetaLocked(kMetaLastAdd) || SetMetaLocked(kMetaLastAdd, kNoTime)) &&
                      (MetaLocked(kMetaLastErase) || SetMetaLocked(kMetaLastErase, kNoTime)) &&
                      (MetaLocked(kMetaNextId) || SetMetaLocked(kMetaNextId, kFirstRecordId)) && ExecLocked("COMMIT");
  if (!seeded) {
    std::fprintf(stderr, "sel: cannot seed %s: %s\n", path_.c_str(), sqlite3_errmsg(db));
    sqlite3_close(db);
    db_ = nullptr;
  }
  return seeded;
}

bool SelDatabase::ExecLocked(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

std::optional<int64_t> SelDatabase::MetaLocked(const char* key) {
  Statement one(db_, "SELECT value FROM sel_meta WHERE key = ?1");
  if (!one || !one.BindText(1, key) || one.Step() != SQLITE_ROW) return std::nullopt;
  return one.Int(0);
}

bool SelDatabase::SetMetaLocked(const char* key, int64_t value) {
  Statement upsert(db_,
                   "INSERT INTO sel_meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = "
                   "excluded.value");
  return upsert && upsert.BindText(1, key) && upsert.Bind(2, value) && upsert.Step() == SQLITE_DONE;
}

// Counted once when the file is opened, then kept by every change, so that the header costs no walk.
std::optional<int64_t> SelDatabase::CountLocked() {
  if (count_ >= 0) return count_;
  Statement count(db_, "SELECT count(*) FROM sel_records");
  if (!count || count.Step() != SQLITE_ROW) return std::nullopt;
  count_ = count.Int(0);
  return count_;
}

std::optional<Located> SelDatabase::OneLocked(const char* sql, int64_t a, int64_t b) {
  Statement query(db_, sql);
  if (!query || (query.Parameters() >= 1 && !query.Bind(1, a)) || (query.Parameters() >= 2 && !query.Bind(2, b)) ||
      query.Step() != SQLITE_ROW)
    return std::nullopt;
  return Located{static_cast<uint16_t>(query.Int(0)), query.Int(1)};
}

bool SelDatabase::Ready() {
  const std::lock_guard guard(lock_);
  return OpenLocked();
}

std::optional<Header> SelDatabase::ReadHeader() {
  const std::lock_guard guard(lock_);
  if (!OpenLocked()) return std::nullopt;
  const std::optional<int64_t> count = CountLocked();
  const std::optional<int64_t> added = MetaLocked(kMetaLastAdd);
  const std::optional<int64_t> erased = MetaLocked(kMetaLastErase);
  if (!count || !added || !erased) return std::nullopt;
  return Header{capacity_, static_cast<uint16_t>(*count), static_cast<uint32_t>(*added),
                static_cast<uint32_t>(*erased)};
}

std::optional<uint8_t> SelDatabase::Mode() {
  const std::lock_guard guard(lock_);
  if (!OpenLocked()) return std::nullopt;
  const std::optional<int64_t> mode = MetaLocked(kMetaMode);
  if (!mode) return std::nullopt;
  return static_cast<uint8_t>(*mode);
}

bool SelDatabase::SetMode(uint8_t mode) {
  const std::lock_guard guard(lock_);
  return OpenLocked() && SetMetaLocked(kMetaMode, mode);
}

std::optional<Located> SelDatabase::Find(uint16_t recordId) {
  const std::lock_guard guard(lock_);
  if (!OpenLocked()) return std::nullopt;
  if (recordId == kOldestAlias) return OneLocked("SELECT record_id, age FROM sel_records ORDER BY age LIMIT 1");
  if (recordId == kNewestAlias) return OneLocked("SELECT record_id, age FROM sel_records ORDER BY age DESC LIMIT 1");
  return OneLocked("SELECT record_id, age FROM sel_records WHERE record_id = ?1", recordId);
}

std::optional<Located> SelDatabase::Oldest() { return Find(kOldestAlias); }
std::optional<Located> SelDatabase::Newest() { return Find(kNewestAlias); }

std::optional<Located> SelDatabase::After(int64_t age) {
  const std::lock_guard guard(lock_);
  if (!OpenLocked()) return std::nullopt;
  return OneLocked("SELECT record_id, age FROM sel_records WHERE age > ?1 ORDER BY age LIMIT 1", age);
}

std::optional<Located> SelDatabase::OldestInRange(uint16_t lowest, uint16_t highest) {
  const std::lock_guard guard(lock_);
  if (!OpenLocked()) return std::nullopt;
  return OneLocked("SELECT record_id, age FROM sel_records WHERE record_id BETWEEN ?1 AND ?2 ORDER BY age LIMIT 1",
                   lowest, highest);
}

bool SelDatabase::Read(uint16_t recordId, uint8_t* record16) {
  const std::lock_guard guard(lock_);
  if (record16 == nullptr || !OpenLocked()) return false;
  Statement one(db_, "SELECT body FROM sel_records WHERE record_id = ?1");
  return one && one.Bind(1, recordId) && one.Step() == SQLITE_ROW && one.Blob(0, record16, kRecordBytes);
}

// At most capacity IDs are stored, so the walk past stored IDs ends within capacity + 1 steps.
std::optional<uint16_t> SelDatabase::NewRecordId() {
  const std::lock_guard guard(lock_);
  if (!OpenLocked()) return std::nullopt;
  const std::optional<int64_t> next = MetaLocked(kMetaNextId);
  uint16_t candidate =
      (next && *next >= kFirstRecordId && *next <= kLastRecordId) ? static_cast<uint16_t>(*next) : kFirstRecordId;
  for (uint32_t tries = 0; tries < kLastRecordId; ++tries) {
    if (!OneLocked("SELECT record_id, age FROM sel_records WHERE record_id = ?1", candidate)) return candidate;
    candidate = NextCandidate(candidate);
  }
  return std::nullopt;
}

bool SelDatabase::Add(const uint8_t* record16, uint16_t recordId, uint32_t now) {
  const std::lock_guard guard(lock_);
  if (record16 == nullptr || recordId < kFirstRecordId || recordId > kLastRecordId || !OpenLocked()) return false;
  Transaction transaction(db_);
  if (!transaction) return false;
  const std::optional<int64_t> count = CountLocked();
  const std::optional<int64_t> mode = MetaLocked(kMetaMode);
  if (!count || !mode) return false;
  int64_t dropped = 0;
  if (*count >= capacity_) {
    if (*mode != kCircularMode) return false;
    // A circular SEL makes room by dropping as many of the oldest as it is over its room, plus one.
    Statement drop(db_, "DELETE FROM sel_records WHERE age IN (SELECT age FROM sel_records ORDER BY age LIMIT ?1)");
    if (!drop || !drop.Bind(1, *count - capacity_ + 1) || drop.Step() != SQLITE_DONE) return false;
    dropped = sqlite3_changes(db_);
  }
  Statement insert(db_, "INSERT INTO sel_records(record_id, body) VALUES(?1, ?2)");
  if (!insert || !insert.Bind(1, recordId) || !insert.BindBlob(2, record16, kRecordBytes) ||
      insert.Step() != SQLITE_DONE)
    return false;
  if (!SetMetaLocked(kMetaLastAdd, now) || !SetMetaLocked(kMetaNextId, NextCandidate(recordId))) return false;
  if (!transaction.Commit()) return false;
  count_ = *count - dropped + 1;
  return true;
}

bool SelDatabase::Delete(uint16_t recordId) {
  const std::lock_guard guard(lock_);
  if (!OpenLocked()) return false;
  Statement remove(db_, "DELETE FROM sel_records WHERE record_id = ?1");
  if (!remove || !remove.Bind(1, recordId) || remove.Step() != SQLITE_DONE || sqlite3_changes(db_) != 1) return false;
  if (count_ > 0) --count_;
  return true;
}

bool SelDatabase::Clear(uint32_t now) {
  const std::lock_guard guard(lock_);
  if (!OpenLocked()) return false;
  Transaction transaction(db_);
  if (!transaction || !ExecLocked("DELETE FROM sel_records") || !SetMetaLocked(kMetaLastErase, now)) return false;
  if (!transaction.Commit()) return false;
  count_ = 0;
  return true;
}

}  // namespace selstore
