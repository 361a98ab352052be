// Power-on hours and the reboot count: counted in memory, kept in two small files that survive restarts and
// published as configuration keys.
#include <array>
#include <cstdio>
#include <mutex>
#include <optional>

#include "core/byte_io.h"
#include "platform/config_framework.h"
#include "power/power_internal.h"

namespace {

constexpr uint32_t kMinutesPerHour = 60;
constexpr uint32_t kPOHPeriodTicks = 6000;
constexpr int kPublishQuietly = 0;
constexpr int kPublish = 1;

// POH.dat: u32 hours, u32 minutes of the current hour. SysRebootCount.dat: u32 reboots. Little-endian, no
// header; a POH file of only its first word is accepted with the minutes at 0.
constexpr size_t kPOHFileBytes = 8;
constexpr size_t kPOHHoursOnlyBytes = 4;
constexpr size_t kRebootFileBytes = 4;

// The timer thread counts minutes while power-off reports and the SEL front end update the same counters.
std::mutex S_CounterLock;
uint32_t G_u32POHours = 0;
uint32_t G_u32POHMinutes = 0;
uint32_t u32SystemRebootCount = 0;

bool WriteWhole(const char* path, std::span<const uint8_t> bytes) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// The bytes read, at most the buffer's size; nothing when the file cannot be opened.
std::optional<size_t> ReadUpTo(const char* path, std::span<uint8_t> buffer) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return std::nullopt;
  const size_t read = std::fread(buffer.data(), 1, buffer.size(), file);
  std::fclose(file);
  return read;
}

bool SavePOH() {
  std::array<uint8_t, kPOHFileBytes> bytes{};
  ByteWriter(bytes).U32Le(G_u32POHours).U32Le(G_u32POHMinutes);
  return WriteWhole(kPOHFilePath, bytes);
}

bool SaveRebootCount() {
  std::array<uint8_t, kRebootFileBytes> bytes{};
  ByteWriter(bytes).U32Le(u32SystemRebootCount);
  return WriteWhole(kRebootCountFilePath, bytes);
}

void SavePOHOrSay() {
  if (!SavePOH()) std::printf("%s[%d]: Failed to record POH!\n", __FILE__, __LINE__);
}

void PublishPOH() {
  yvo_config_set_int("system_int_total_poweron_hours", G_u32POHours, kPublishQuietly);
  yvo_config_set_int("system_int_total_poweron_minutes", G_u32POHMinutes, kPublishQuietly);
}

bool LoadPOH() {
  std::array<uint8_t, kPOHFileBytes> bytes{};
  const std::optional<size_t> read = ReadUpTo(kPOHFilePath, bytes);
  if (read.has_value() && *read >= kPOHHoursOnlyBytes) {
    ByteReader in(std::span<const uint8_t>(bytes).first(*read));
    G_u32POHours = in.U32Le();
    G_u32POHMinutes = *read >= kPOHFileBytes ? in.U32Le() : 0;
    return true;
  }
  G_u32POHours = 0;
  G_u32POHMinutes = 0;
  return SavePOH();
}

bool LoadRebootCount() {
  std::array<uint8_t, kRebootFileBytes> bytes{};
  const std::optional<size_t> read = ReadUpTo(kRebootCountFilePath, bytes);
  if (read.has_value() && *read == kRebootFileBytes) {
    u32SystemRebootCount = ByteReader(bytes).U32Le();
    return true;
  }
  u32SystemRebootCount = 0;
  return SaveRebootCount();
}

}  // namespace

void POHTimeOutFunc(uintptr_t /*input*/) {
  const std::lock_guard lock(S_CounterLock);
  if (++G_u32POHMinutes >= kMinutesPerHour) {
    G_u32POHMinutes = 0;
    ++G_u32POHours;
    SavePOHOrSay();
  }
  PublishPOH();
}

// The part of a minute already counted is dropped: the next power on counts from a full minute.
uint32_t CalculatePOHValue(uint8_t save) {
  _lx_TimerChange(&G_PwrOnTimerTimer, kPOHPeriodTicks, kPOHPeriodTicks);
  const std::lock_guard lock(S_CounterLock);
  const uint32_t hours = G_u32POHours + (G_u32POHMinutes >= kMinutesPerHour ? 1 : 0);
  if (save == 0) return hours;
  G_u32POHours = hours;
  G_u32POHMinutes %= kMinutesPerHour;
  PublishPOH();
  SavePOHOrSay();
  return hours;
}

void GetPOHValue(uint32_t* out) {
  if (out == nullptr) return;
  const std::lock_guard lock(S_CounterLock);
  *out = G_u32POHours;
}

void PwrMgrIncRebootCount() {
  const std::lock_guard lock(S_CounterLock);
  ++u32SystemRebootCount;
  yvo_config_set_int("system_int_number_of_reboot", u32SystemRebootCount, kPublish);
  if (!SaveRebootCount()) std::printf("%s[%d]: Failed to record POH!\n", __FILE__, __LINE__);
}

bool PowerOnHoursLoad() {
  const std::lock_guard lock(S_CounterLock);
  if (!LoadPOH() || !LoadRebootCount()) return false;
  PublishPOH();
  yvo_config_set_int("system_int_number_of_reboot", u32SystemRebootCount, kPublish);
  return true;
}
