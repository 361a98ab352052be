// The power graph that the rest of the firmware fetches through the framework: a run of history slots,
// every step-th one, stored as the framework value "PowerGraphData", with the time of the first point.
#include <array>
#include <cstdio>

#include "core/byte_io.h"
#include "os/guards.h"
#include "platform/config_framework.h"
#include "power/power_sampling_internal.h"

namespace {

// Answers a graph request in two parts: the response holds just a header with start time, step and
// point count, while the points go into the framework value. GetGraphPowerData checks the request,
// keeps the sampling lock until it returns, and chooses between MinuteGraph and PeriodGraph. Both
// find where the span begins in the history ring, let TakePoints copy from there, and date the
// first point by its distance back from now.
constexpr uint32_t kGraphRequestBytes = 6;
// Tied to kGraphValueBytes: 128 points of two bytes fill the 256 bytes exactly, so the two change
// together.
constexpr size_t kGraphMaxPoints = 128;
constexpr uint32_t kGraphValueBytes = 256;
constexpr const char* kGraphValueKey = "PowerGraphData";
// An hour, a day, three days and a week; the request's span byte is the index, checked against
// this size before use.
constexpr uint32_t kSpanMinutes[] = {60, 1440, 4320, 10080};
constexpr uint32_t kMsPerSecond = 1000;

struct GraphRequest {
  uint16_t start;
  uint16_t points;
  uint8_t step;
  uint8_t span;
};

struct Graph {
  std::array<uint16_t, kGraphMaxPoints> points{};
  uint16_t taken = 0;
  uint32_t startTime = 0;
};

// The remainder of a negative number is negative or 0 in C++, so one ring length is added before
// the second remainder: slot -5 becomes kHistorySlots - 5.
uint32_t Ring(int64_t slot) { return static_cast<uint32_t>(((slot % kHistorySlots) + kHistorySlots) % kHistorySlots); }

// Points every step slots from first on, while fewer than asked are taken and they stay within n.
void TakePoints(const SystemPower& s, const GraphRequest& r, uint32_t n, uint32_t first, Graph& g) {
  while (g.taken < r.points && g.taken < kGraphMaxPoints && (static_cast<uint32_t>(r.start) + g.taken) * r.step < n) {
    g.points[g.taken] = s.minuteAverages[Ring(first + static_cast<int64_t>(g.taken) * r.step)];
    ++g.taken;
  }
}

// One slot a minute.
Graph MinuteGraph(const SystemPower& s, const GraphRequest& r, uint32_t nowSeconds) {
  Graph g;
  // Until the ring has wrapped, just the slots below minuteIndex are filled, so the span shrinks
  // to them.
  const uint32_t present = s.wrapped == 1 ? kHistorySlots : s.minuteIndex;
  const uint32_t n = std::min(kSpanMinutes[r.span], present);
  const uint32_t offset = static_cast<uint32_t>(r.step) * r.start;
  if (r.points == 0 || offset >= n) return g;
  // With minuteIndex 30, no wrap and the one-hour span, n is 30; step 5 and start 2 give offset
  // 10, so slots 10, 15, 20 and 25 are taken and the first is dated 20 minutes back.
  const uint32_t first = Ring(static_cast<int64_t>(s.minuteIndex) - n + offset);
  TakePoints(s, r, n, first, g);
  g.startTime = nowSeconds - kSecondsPerMinute * (n - offset);
  for (uint16_t i = 0; i < g.taken; ++i) std::printf("0x%x ", g.points[i]);
  return g;
}

// One slot a sampling period P above a minute; false for a request these slots cannot serve.
bool PeriodGraph(const SystemPower& s, const GraphRequest& r, uint16_t period, uint32_t nowSeconds, Graph& g) {
  const uint32_t spanSeconds = kSpanMinutes[r.span] * kSecondsPerMinute;
  // Rounds up so that the slots cover the whole span: 3600 s at a period of 1000 s needs 4. The
  // caller comes here with periods above 60 s, so the divisor is not 0.
  const uint32_t n = period >= spanSeconds ? 1 : (spanSeconds + period - 1) / period;
  if (r.start >= n) return false;
  const uint32_t stepSeconds = static_cast<uint32_t>(r.step) * kSecondsPerMinute;
  // At a period of 120 s, a step of 4 (240 s) passes and 3 (180 s) is refused. The second test
  // catches a step of 0, whose remainder is 0 as well.
  if (stepSeconds % period != 0 || stepSeconds < period) return false;
  const bool fewer = s.wrapped != 1 && s.minuteIndex < n;
  // Counting back n slots from a ring not yet filled that far would land on slots never written,
  // so the span begins at slot 0.
  const uint32_t base = fewer ? 0 : Ring(static_cast<int64_t>(s.minuteIndex) - n);
  const uint32_t offset = static_cast<uint32_t>(r.step) * r.start;
  if (r.points == 0 || offset >= n) return true;
  const uint32_t first = Ring(static_cast<int64_t>(base) + offset);
  TakePoints(s, r, n, first, g);
  const uint32_t distance = Ring(static_cast<int64_t>(s.minuteIndex) - first);
  // When n - offset is a whole turn of the ring, the distance wraps to 0 and would date the first
  // point as now; the slot count takes its place.
  g.startTime = nowSeconds - static_cast<uint32_t>(period) * (distance == 0 ? n - offset : distance);
  return true;
}

void WriteResponse(void* response, const Graph& g, uint8_t step) {
  ByteWriter out(static_cast<uint8_t*>(response), kGraphResponseBytes);
  out.U32Le(g.startTime).U8(step).U8(0).U16Le(g.taken).U32Le(0);
}

}  // namespace

uint32_t GetGraphPowerData(uint32_t* length, uint32_t capacity, const void* request, void* response) {
  std::printf("GetGraphPowerData");
  if (length == nullptr || request == nullptr || response == nullptr) return kSPMRFailed;
  if (*length != kGraphRequestBytes || capacity < kGraphResponseBytes) return kSPMRFailed;
  ByteReader in(static_cast<const uint8_t*>(request), kGraphRequestBytes);
  // Braced initializers are evaluated in order, so the fields must stay in the order of the
  // request's bytes.
  const GraphRequest r{.start = in.U16Le(), .points = in.U16Le(), .step = in.U8(), .span = in.U8()};
  const MutexGuard lock(G_SystemPower.lock, kSampleLockWait);
  if (!lock || r.span >= std::size(kSpanMinutes)) return kSPMRFailed;
  *length = kGraphResponseBytes;
  const SystemPower& s = G_SystemPower;
  // Without active measurement the answer is an all-zero header and success; the framework value
  // keeps its earlier content.
  if ((s.state & kPowerStateMeasuring) == 0) {
    WriteResponse(response, Graph{}, 0);
    return kSPMROk;
  }
  const uint32_t nowSeconds = static_cast<uint32_t>(WallClockMs() / kMsPerSecond);
  const uint16_t period = G_PowerLimitData.samplingPeriod;
  Graph g;
  const bool byMinute = period <= kSecondsPerMinute || !DcmiModeOn();
  if (byMinute) {
    g = MinuteGraph(s, r, nowSeconds);
  } else if (!PeriodGraph(s, r, period, nowSeconds, g)) {
    *length = 0;
    return kSPMRFailed;
  }
  WriteResponse(response, g, r.step);
  // The full 256 bytes are stored each time, zeroed after the last point, so no points of a longer
  // earlier graph remain.
  std::array<uint8_t, kGraphValueBytes> value{};
  ByteWriter points(value);
  for (uint16_t i = 0; i < g.taken; ++i) points.U16Le(g.points[i]);
  const int stored = yvo_config_set(kGraphValueKey, value.data(), kGraphValueBytes, 0);
  if (byMinute) {
    std::printf("\n\nGetGraphPowerData bRet = %x, size=%d GraphOut->StartTime= %d\n", static_cast<unsigned>(stored),
                static_cast<int>(kGraphValueBytes), static_cast<int>(g.startTime));
  }
  return kSPMROk;
}
