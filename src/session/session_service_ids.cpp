// Session IDs, slot lookups and counts, sequence-number windows and the random bytes of challenges.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "channel/framework.h"
#include "core/system_time.h"
#include "session/session_table.h"

namespace {

constexpr uint8_t kIdSlot = 0;
constexpr uint8_t kIdCounter = 1;
constexpr uint8_t kIdDevice = 2;
constexpr uint8_t kIdChannel = 3;
constexpr uint32_t kWindowAhead = 15;
constexpr uint32_t kWindowBehind = 16;
constexpr uint16_t kSeenAll = 0xFFFF;
constexpr uint32_t kSessionsPerTable = kActiveSlots;

// Sequence numbers skip 0: after FFFFFFFFh comes 1, and before 1 comes FFFFFFFFh.
uint32_t NextSeq(uint32_t n) { return n == 0xFFFFFFFFu ? 1 : n + 1; }
uint32_t PrevSeq(uint32_t n) { return n <= 1 ? 0xFFFFFFFFu : n - 1; }

enum class SeqPlace { kDuplicate, kAhead, kBehind, kOutside };
struct SeqClass {
  SeqPlace place;
  uint32_t distance;
};

SeqClass Classify(uint32_t n, const SessionSeqWindow& window) {
  if (n == window.last) return {SeqPlace::kDuplicate, 0};
  uint32_t probe = window.last;
  for (uint32_t d = 1; d <= kWindowAhead; ++d) {
    probe = NextSeq(probe);
    if (probe == n) return {SeqPlace::kAhead, d};
  }
  probe = window.last;
  for (uint32_t d = 1; d <= kWindowBehind; ++d) {
    probe = PrevSeq(probe);
    if (probe == n) {
      const bool seen = (window.seen & (1u << (d - 1))) != 0;
      return {seen ? SeqPlace::kDuplicate : SeqPlace::kBehind, d};
    }
  }
  return {SeqPlace::kOutside, 0};
}

bool SameId(const IPMISessionID& a, const uint8_t id[4]) {
  return a.slotIndex == id[kIdSlot] && a.counter == id[kIdCounter] && a.deviceByte == id[kIdDevice] &&
         a.channelId == id[kIdChannel];
}

constexpr uint32_t kCounterValues = 255;

// The next value of the table's counter byte, which runs 1 to 255 and never shows 0.
uint8_t TakeCounter(SessionTable& table) {
  if (table.sessionIdCounter == 0) table.sessionIdCounter = 1;
  const uint8_t value = table.sessionIdCounter;
  table.sessionIdCounter = static_cast<uint8_t>(value + 1);
  return value;
}

// Whether a slot in use holds this ID, as its session ID or as a v1.5 temporary ID. The slot byte names the
// setup slot an RMCP+ session began in, which need not be the active slot it ends up in; and the counter wraps.
// So an ID handed out is checked against every slot, or a new session could take a live one's ID and the
// lookup, which takes the first match, would send its traffic and its Close Session to the other.
bool IdInUse(const SessionTable& table, const uint8_t id[4]) {
  for (const SessionSlot& slot : table.slots) {
    if (slot.state == kSlotStateFree) continue;
    if (SameId(slot.sessionId, id)) return true;
    if (slot.type == kSlotTypeV15 && SameId(slot.v15.tempSessionId, id)) return true;
  }
  return false;
}

// The fallback when the system's random device cannot be read; a lock keeps concurrent callers apart.
std::mutex S_stirMutex;
uint8_t S_au8StirState[kChallengeBytes] = {0x3A, 0x91, 0x5C, 0xE7, 0x08, 0xB4, 0x6F, 0x22,
                                           0xD9, 0x13, 0x7E, 0xA5, 0x40, 0xCB, 0x96, 0x1F};
uint8_t S_u8StirCounter = 0;

void StirFallback(uint8_t out[kChallengeBytes]) {
  const std::lock_guard<std::mutex> lock(S_stirMutex);
  uint32_t t = 1;
  if (SysTimerGetTime(&t) != kSysTimeOk) t = 1;
  const uint32_t v = t + S_u8StirCounter;
  std::memcpy(&S_au8StirState[(S_u8StirCounter % 4) * 4], &v, sizeof v);
  for (uint8_t& byte : S_au8StirState) byte = static_cast<uint8_t>(byte + (v & 0xFF));
  ++S_u8StirCounter;
  std::memcpy(out, S_au8StirState, kChallengeBytes);
}

// The device is opened once and kept: every encrypted answer draws a fresh IV, and looking the path up again
// for each cost more than the read. A device that cannot be opened is tried again on the next draw.
std::atomic<int> S_i32RandomDeviceFd{-1};

int RandomDevice() {
  const int kept = S_i32RandomDeviceFd.load();
  if (kept >= 0) return kept;
  const int opened = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (opened < 0) return -1;
  int expected = -1;
  if (S_i32RandomDeviceFd.compare_exchange_strong(expected, opened)) return opened;
  close(opened);  // another thread's descriptor was kept first
  return expected;
}

bool ReadRandomDevice(uint8_t out[kChallengeBytes]) {
  const int fd = RandomDevice();
  return fd >= 0 && read(fd, out, kChallengeBytes) == static_cast<ssize_t>(kChallengeBytes);
}

}  // namespace

void IPMISessionCtrlGenIPMISessionID(uint8_t channelId, uint8_t deviceByte, uint8_t slotIndex, uint8_t out[4]) {
  SessionTable* table = SessionTableOf(channelId);
  out[kIdSlot] = slotIndex;
  out[kIdCounter] = 0xFF;  // a channel without a table (serial) names its single session this way too
  out[kIdDevice] = deviceByte;
  out[kIdChannel] = channelId;
  if (slotIndex == kNoSlot || table == nullptr) return;
  // Sixteen slots hold at most 24 IDs, so one of the 255 counter values is always free.
  for (uint32_t attempt = 0; attempt < kCounterValues; ++attempt) {
    out[kIdCounter] = TakeCounter(*table);
    if (!IdInUse(*table, out)) return;
  }
}

uint32_t IPMISessionCtrlIsValidIPMISessionID(uint8_t channelId, uint8_t* slot, uint8_t sessionType,
                                             const uint8_t id[4]) {
  const SessionTable* table = SessionTableOf(channelId);
  if (id == nullptr || IsChannelExist(channelId) == 0 || table == nullptr) return kSessionNo;
  if (id[kIdSlot] >= kActiveSlots || id[kIdDevice] != table->deviceByte || id[kIdChannel] != channelId) {
    return kSessionNo;
  }
  // Each layer accepts only its own kind of slot, and a free slot (whose ID a close leaves behind) is no match.
  if (sessionType == kSlotTypeV15) {
    const SessionSlot& named = table->slots[id[kIdSlot]];
    if (named.type != kSlotTypeV15 || named.state == kSlotStateFree) return kSessionNo;
    if (named.state != kSlotStateActive) return kSessionYes;
    return named.sessionId.counter == id[kIdCounter] ? kSessionYes : kSessionNo;
  }
  for (uint8_t k = 0; k < kActiveSlots; ++k) {
    const SessionSlot& candidate = table->slots[k];
    if (candidate.type != sessionType || candidate.state == kSlotStateFree) continue;
    if (!SameId(candidate.sessionId, id)) continue;
    if (slot != nullptr) *slot = k;
    return kSessionYes;
  }
  return kSessionNo;
}

uint32_t IPMISessionCtrlIsValidIPMISessionHandle(uint8_t channelId, ChannelHandle handle) {
  const SessionTable* table = SessionTableOf(channelId);
  const uint8_t k = ChannelHandleSessionSlot(handle);
  if (table == nullptr || k >= kActiveSlots) return kSessionNo;
  return table->slots[k].state == kSlotStateActive ? kSessionYes : kSessionNo;
}

uint32_t IPMISessionCtrlGetIPMISessionID(ChannelHandle handle, uint32_t* out) {
  if (out == nullptr) return kSessionIdNotActive;
  *out = 0;
  if (handle == kInvalidChannelHandle) return kSessionIdNotActive;
  SessionTable* table = SessionTableOf(ChannelHandleToChannelID(handle));
  const uint8_t k = ChannelHandleSessionSlot(handle);
  if (table == nullptr || k >= kActiveSlots) return kSessionIdNotActive;
  if (_lx_SemaphoreGet(&table->semaphore, kLxWaitForever) != kLxSuccess) return kSessionIdBusy;
  const SessionSlot& slot = table->slots[k];
  const bool active = slot.state == kSlotStateActive;
  if (active) std::memcpy(out, &slot.sessionId, sizeof slot.sessionId);
  _lx_SemaphorePut(&table->semaphore);
  return active ? kSessionIdActive : kSessionIdNotActive;
}

uint32_t IPMISessionCtrlIsChannelSupportRMCPPlus(uint8_t channelId) {
  return SessionTableOf(channelId) != nullptr ? kSessionYes : kSessionNo;
}

uint8_t IPMISessionCtrlFindFreeSessionSlot(uint8_t channelId) {
  const SessionTable* table = SessionTableOf(channelId);
  if (table == nullptr) return kNoSlot;
  for (uint8_t k = 0; k < kActiveSlots; ++k) {
    if (table->slots[k].state == kSlotStateFree) return k;
  }
  return kNoSlot;
}

uint32_t IPMISessionCtrlGetActSessionNum(uint8_t channelId, uint8_t* count) {
  const SessionTable* table = SessionTableOf(channelId);
  if (table == nullptr || count == nullptr) return kSessionNoTable;
  uint8_t n = 0;
  for (uint8_t k = 0; k < kActiveSlots; ++k) n += table->slots[k].state == kSlotStateActive ? 1 : 0;
  *count = n;
  return kSessionOk;
}

uint8_t IPMISessionCtrlRecountActive(SessionTable& table) {
  uint8_t n = 0;
  for (uint8_t k = 0; k < kActiveSlots; ++k) n += table.slots[k].state == kSlotStateActive ? 1 : 0;
  table.activeCount = n;
  return n;
}

uint32_t IPMISessionCtrlGetCommonSessInfo(uint8_t* possible, uint8_t* active) {
  uint32_t tables = 0;
  uint32_t sum = 0;
  for (uint8_t id = 0; id < kMaxSessionChannels; ++id) {
    const SessionTable* table = SessionTableOf(id);
    if (table == nullptr) continue;
    ++tables;
    sum += table->activeCount;
  }
  if (possible != nullptr) *possible = static_cast<uint8_t>(tables * kSessionsPerTable);
  if (active != nullptr) *active = static_cast<uint8_t>(sum);
  return 0;
}

void IPMISessionCtrlGenChallengeStr(uint8_t out[kChallengeBytes]) {
  if (!ReadRandomDevice(out)) StirFallback(out);
}

void IPMISessionCtrlGenerateRandomNum(uint8_t* out, uint32_t length) {
  if (out == nullptr || length == 0) return;
  uint8_t bytes[kChallengeBytes];
  IPMISessionCtrlGenChallengeStr(bytes);
  std::memcpy(out, bytes, length < kChallengeBytes ? length : kChallengeBytes);
}

void IPMISessionCtrlInitSessionSeqNo(uint32_t first, SessionSeqWindow* window) {
  if (window == nullptr) return;
  window->last = first;
  window->seen = kSeenAll;
}

uint32_t IPMISessionCtrlIsValidSessionSeqNo(uint32_t number, const SessionSeqWindow* window) {
  if (window == nullptr || number == 0) return kSessionNo;
  const SeqPlace place = Classify(number, *window).place;
  return place == SeqPlace::kAhead || place == SeqPlace::kBehind ? kSessionYes : kSessionNo;
}

void IPMISessionCtrlUpdateSessionSeqNo(uint32_t number, SessionSeqWindow* window) {
  if (window == nullptr || number == 0) return;
  const SeqClass found = Classify(number, *window);
  if (found.place == SeqPlace::kBehind) {
    window->seen = static_cast<uint16_t>(window->seen | (1u << (found.distance - 1)));
  } else if (found.place == SeqPlace::kAhead) {
    const uint32_t shifted = (static_cast<uint32_t>(window->seen) << found.distance) | (1u << (found.distance - 1));
    window->seen = static_cast<uint16_t>(shifted & kSeenAll);
    window->last = number;
  }
}
