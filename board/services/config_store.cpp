// The configuration keys in SQLite with a RAM copy. Every statement binds its values; no text from a key or
// value ever becomes part of a statement.
#include "services/config_store.h"

#include <sqlite3.h>

#include <cstdio>

#include "services/sqlite_statement.h"

namespace framework {
namespace {

constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE IF NOT EXISTS config(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);";
constexpr const char* kSelectAll = "SELECT key, value FROM config";
constexpr const char* kSelectOne = "SELECT value FROM config WHERE key = ?1";
constexpr const char* kInsertIfMissing = "INSERT OR IGNORE INTO config(key, value) VALUES(?1, ?2)";
constexpr const char* kUpsert =
    "INSERT INTO config(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// Settings the firmware reads from its first start and that no default-value row supplies: the cipher-suite
// security level (without it a renewal leaves no suite offered) and the community of Platform Event Traps that
// have none of their own. A value already stored, or given with --set, stays.
struct FactorySetting {
  const char* key;
  const char* value;
};
constexpr FactorySetting kFactorySettings[] = {
    {"ipmi_security_level", "0"},
    {"pet_str_default_community_string", "quorum"},
};

bool StoreFactorySettings(sqlite3* db) {
  for (const FactorySetting& setting : kFactorySettings) {
    Statement insert(db, kInsertIfMissing);
    if (!insert || !insert.BindText(1, setting.key) || !insert.BindText(2, setting.value) ||
        insert.Step() != SQLITE_DONE) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Never destroyed: the framework thread may refresh a key while the process exits.
ConfigStore& ConfigStore::Instance() {
  static ConfigStore* const store = new ConfigStore;
  return *store;
}

bool ConfigStore::Open(const char* path) {
  const std::lock_guard lock(dbLock_);
  if (db_ != nullptr) return true;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    std::fprintf(stderr, "config: cannot open %s: %s\n", path, db == nullptr ? "no memory" : sqlite3_errmsg(db));
    sqlite3_close(db);
    return false;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK || !StoreFactorySettings(db)) {
    std::fprintf(stderr, "config: cannot prepare %s: %s\n", path, sqlite3_errmsg(db));
    sqlite3_close(db);
    return false;
  }
  std::unordered_map<std::string, std::string> loaded;
  {
    Statement all(db, kSelectAll);
    while (all && all.Step() == SQLITE_ROW) loaded[all.Column(0)] = all.Column(1);
  }
  {
    const std::unique_lock cacheLock(cacheLock_);
    cache_ = std::move(loaded);
  }
  db_ = db;
  return true;
}

void ConfigStore::Close() {
  const std::lock_guard lock(dbLock_);
  sqlite3_close(db_);
  db_ = nullptr;
  const std::unique_lock cacheLock(cacheLock_);
  cache_.clear();
}

std::optional<std::string> ConfigStore::Get(const std::string& key) const {
  const std::shared_lock lock(cacheLock_);
  const auto found = cache_.find(key);
  if (found == cache_.end()) return std::nullopt;
  return found->second;
}

bool ConfigStore::Set(const std::string& key, const std::string& value) {
  const std::lock_guard lock(dbLock_);
  if (db_ == nullptr) return false;
  Statement upsert(db_, kUpsert);
  if (!upsert || !upsert.BindText(1, key) || !upsert.BindText(2, value) || upsert.Step() != SQLITE_DONE) {
    std::fprintf(stderr, "config: cannot store %s: %s\n", key.c_str(), sqlite3_errmsg(db_));
    return false;
  }
  const std::unique_lock cacheLock(cacheLock_);
  cache_[key] = value;
  return true;
}

void ConfigStore::Refresh(const std::string& key) {
  const std::lock_guard lock(dbLock_);
  if (db_ == nullptr) return;
  Statement one(db_, kSelectOne);
  if (!one || !one.BindText(1, key)) return;
  const int step = one.Step();
  const std::unique_lock cacheLock(cacheLock_);
  if (step == SQLITE_ROW) {
    cache_[key] = one.Column(0);
  } else if (step == SQLITE_DONE) {
    cache_.erase(key);
  }
}

}  // namespace framework
