// Makes the board's configuration store refuse writes for a while: a second connection holds the file's write
// lock, so every key written meanwhile fails once the store's busy wait runs out.
#pragma once

struct sqlite3;

class ConfigStoreWriteLock {
 public:
  ConfigStoreWriteLock();
  ~ConfigStoreWriteLock();
  ConfigStoreWriteLock(const ConfigStoreWriteLock&) = delete;
  ConfigStoreWriteLock& operator=(const ConfigStoreWriteLock&) = delete;

  // Whether the lock is held.
  explicit operator bool() const { return held_; }

 private:
  sqlite3* db_ = nullptr;
  bool held_ = false;
};
