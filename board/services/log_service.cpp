// The board's logging service: category-masked texts on standard output, and raw message traces kept in a
// small ring per trace channel. Every category is off until IPMISTACK_LOG_CATEGORIES (a hex mask) names it.
#include "platform/log_service.h"

#include <array>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

namespace {

constexpr size_t kTraceChannels = 32;
constexpr size_t kTraceRecordsKept = 64;

uint32_t EnabledCategories() {
  static const uint32_t mask = [] {
    const char* text = std::getenv("IPMISTACK_LOG_CATEGORIES");
    return text == nullptr ? 0u : static_cast<uint32_t>(std::strtoul(text, nullptr, 16));
  }();
  return mask;
}

void Emit(const char* kind, uint32_t category, const char* format, va_list args) {
  if ((EnabledCategories() & category) == 0) return;
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  std::printf("%s[%04" PRIX32 "] %s", kind, category, text);
  std::fflush(stdout);
}

struct TraceRing {
  std::mutex lock;
  std::deque<std::vector<uint8_t>> records;
};

// The firmware's threads go on tracing while the process ends (an exit after a refused start, say), so the
// rings are never destroyed.
TraceRing& Ring(uint32_t channel) {
  static auto& rings = *new std::array<TraceRing, kTraceChannels>;
  return rings[channel % kTraceChannels];
}

}  // namespace

void rz_log(uint32_t category, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Emit("log", category, format, args);
  va_end(args);
}

void log_tlog(uint32_t category, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Emit("debug", category, format, args);
  va_end(args);
}

void rz_warn(uint32_t category, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Emit("warn", category, format, args);
  va_end(args);
}

void trc_log_bin(uint32_t channel, const void* data, uint32_t length) {
  if (data == nullptr) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  TraceRing& ring = Ring(channel);
  const std::lock_guard guard(ring.lock);
  if (ring.records.size() == kTraceRecordsKept) ring.records.pop_front();
  ring.records.emplace_back(bytes, bytes + length);
}

void trc_pop_hex(uint32_t channel) {
  TraceRing& ring = Ring(channel);
  const std::lock_guard guard(ring.lock);
  if (!ring.records.empty()) ring.records.pop_front();
}
