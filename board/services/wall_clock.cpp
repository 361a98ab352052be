// The board's wall clock: the machine's clock plus an offset of the board's own, kept in the state folder so
// that a time the firmware sets survives its restarts and never touches the machine.
#include "platform/wall_clock.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace {

constexpr const char* kOffsetFile = "/flash/data0/wall-clock-offset";
constexpr int64_t kNanosPerSecond = 1'000'000'000;

std::mutex g_lock;
bool g_loaded = false;
int64_t g_offsetNanos = 0;

int64_t ToNanos(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * kNanosPerSecond + t.tv_nsec; }

timespec FromNanos(int64_t nanos) {
  int64_t seconds = nanos / kNanosPerSecond;
  int64_t rest = nanos % kNanosPerSecond;
  if (rest < 0) {
    rest += kNanosPerSecond;
    --seconds;
  }
  return timespec{.tv_sec = static_cast<time_t>(seconds), .tv_nsec = static_cast<long>(rest)};
}

void LoadOffsetLocked() {
  if (g_loaded) return;
  g_loaded = true;
  if (FILE* file = std::fopen(kOffsetFile, "r")) {
    long long offset = 0;
    if (std::fscanf(file, "%lld", &offset) == 1) g_offsetNanos = offset;
    std::fclose(file);
  }
}

bool StoreOffsetLocked(int64_t offset) {
  const char* temporary = "/flash/data0/wall-clock-offset.new";
  FILE* file = std::fopen(temporary, "w");
  if (file == nullptr) return false;
  const bool written = std::fprintf(file, "%lld\n", static_cast<long long>(offset)) > 0;
  const bool closed = std::fclose(file) == 0;
  return written && closed && std::rename(temporary, kOffsetFile) == 0;
}

}  // namespace

int platform_wall_clock_get(struct timespec* now) {
  if (now == nullptr) return -1;
  timespec machine{};
  if (clock_gettime(CLOCK_REALTIME, &machine) != 0) return -1;
  const std::lock_guard guard(g_lock);
  LoadOffsetLocked();
  *now = FromNanos(ToNanos(machine) + g_offsetNanos);
  return 0;
}

int platform_wall_clock_set(const struct timespec* to) {
  if (to == nullptr || to->tv_nsec < 0 || to->tv_nsec >= kNanosPerSecond) return -1;
  timespec machine{};
  if (clock_gettime(CLOCK_REALTIME, &machine) != 0) return -1;
  const std::lock_guard guard(g_lock);
  LoadOffsetLocked();
  const int64_t offset = ToNanos(*to) - ToNanos(machine);
  g_offsetNanos = offset;
  // The clock is set for this run even when the state folder cannot keep it; say so, once per failure.
  if (!StoreOffsetLocked(offset)) std::fprintf(stderr, "board: the wall-clock offset could not be saved\n");
  return 0;
}
