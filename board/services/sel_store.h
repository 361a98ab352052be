// The board's SEL store in SQLite: records ordered by age, found by record ID through an index, so that
// every call costs the same whatever the size of the log. Records are durable before an add answers.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;

namespace selstore {

inline constexpr const char* kStorePath = "/flash/data0/sel.db";
// Board settings: the SEL's room in entries, read when the file is opened, and the mode for the next start.
inline constexpr const char* kCapacityKey = "sel_int_max_entries";
inline constexpr const char* kPendingModeKey = "sel_int_mode";
inline constexpr uint16_t kDefaultCapacity = 1024;
inline constexpr uint8_t kDefaultMode = 1;
inline constexpr uint32_t kNoTime = 0xFFFFFFFF;

struct Header {
  uint16_t capacity;
  uint16_t count;
  uint32_t lastAddTime;
  uint32_t lastEraseTime;
};

struct Located {
  uint16_t recordId;
  int64_t age;  // insertion order, never reused
};

class SelDatabase {
 public:
  static SelDatabase& Instance();

  // Closes the file; the next call opens path (capacity 0: the board setting). For a restart and for tests.
  void Use(const std::string& path, uint16_t capacity);
  void Close();

  std::optional<Header> ReadHeader();
  std::optional<uint8_t> Mode();
  bool SetMode(uint8_t mode);

  // Resolves 0000h (oldest) and FFFFh (newest); nullopt when not stored.
  std::optional<Located> Find(uint16_t recordId);
  std::optional<Located> Oldest();
  std::optional<Located> Newest();
  std::optional<Located> After(int64_t age);
  std::optional<Located> OldestInRange(uint16_t lowest, uint16_t highest);
  bool Read(uint16_t recordId, uint8_t* record16);
  // The next free ID, without taking it.
  std::optional<uint16_t> NewRecordId();
  bool Add(const uint8_t* record16, uint16_t recordId, uint32_t now);
  bool Delete(uint16_t recordId);
  bool Clear(uint32_t now);
  bool Ready();

 private:
  SelDatabase() = default;
  bool OpenLocked();
  std::optional<int64_t> MetaLocked(const char* key);
  bool SetMetaLocked(const char* key, int64_t value);
  std::optional<int64_t> CountLocked();
  // Binds a and b to the statement's parameters, as many as it has.
  std::optional<Located> OneLocked(const char* sql, int64_t a = 0, int64_t b = 0);
  bool ExecLocked(const char* sql);

  std::mutex lock_;
  sqlite3* db_ = nullptr;
  std::string path_ = kStorePath;
  uint16_t requestedCapacity_ = 0;
  uint16_t capacity_ = 0;
  int64_t count_ = -1;  // -1: not counted since the file was opened
};

// The mode the board's setting asks for at the next start.
uint8_t PendingModeSetting();

// Local seconds of the board's wall clock, as the firmware's SEL stamps them.
uint32_t LocalSeconds();

}  // namespace selstore
