// The configuration keys: persisted in SQLite, served from a RAM copy because some are read for every
// packet. Other processes write the same file; a change they announce is taken in with Refresh.
#pragma once

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

struct sqlite3;

namespace framework {

class ConfigStore {
 public:
  static ConfigStore& Instance();

  // Opens the file and loads every key; true when the store is usable. Retried on each call until it works.
  bool Open(const char* path);
  void Close();

  std::optional<std::string> Get(const std::string& key) const;
  // Writes the key through to the file, then to the RAM copy; false when the file refused it.
  bool Set(const std::string& key, const std::string& value);
  // Reads one key again from the file, after another process changed it.
  void Refresh(const std::string& key);

 private:
  ConfigStore() = default;

  std::mutex dbLock_;  // one connection, used by every thread of the process
  sqlite3* db_ = nullptr;
  mutable std::shared_mutex cacheLock_;
  std::unordered_map<std::string, std::string> cache_;
};

}  // namespace framework
