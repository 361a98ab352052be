// The configuration store's write lock, taken by a connection of the test's own.
#include "support/config_store_lock.h"

#include <sqlite3.h>

#include "services/framework_names.h"

ConfigStoreWriteLock::ConfigStoreWriteLock() {
  if (sqlite3_open_v2(framework::kStorePath, &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return;
  held_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

ConfigStoreWriteLock::~ConfigStoreWriteLock() {
  if (held_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db_);
}
