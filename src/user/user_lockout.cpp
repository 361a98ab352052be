// User lockout: failed logins per user and medium, the lock decision over the ring of failure times, the
// unlock timer, and the lockout policy read from the configuration keys or the defaults.
#include "user/user_lockout.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>

#include "channel/framework.h"
#include "core/byte_io.h"
#include "core/log.h"
#include "core/services.h"
#include "core/system_time.h"
#include "event/sel_record.h"
#include "ipmistack/hal.h"
#include "platform/config_framework.h"
#include "user/user_internal.h"

// Counts failed logins per user on LAN and serial, and locks the user on that medium once enough
// of them fall within the policy's window. A failure enters through UserLockoutProcess, which
// writes its time into the user's ring and asks ShouldLock; on a yes, Lock sets the flag and
// starts the unlock timer, whose expiry runs UserLockoutTimeoutFunc. Recording a failure and
// applying a new policy share one mutex, while the timer and the login checks go without it and
// rely on atomic fields. The policies come from configuration keys, or from the defaults when a
// key is missing.
UserLockoutInfo G_sUserLANLockoutInfo{};
// Both policies begin zeroed, and a maxFailures of 0 makes UserLockoutProcess return early, so
// nobody is locked before a policy is loaded or applied.
UserLockoutInfo G_sUserSERLockoutInfo{};

namespace {

constexpr uint8_t kMaxChannels = 16;
constexpr uint8_t kSelectorLAN = 0;
constexpr uint8_t kSelectorSerial = 1;
// The keys and defaults hold both intervals in units of 10 seconds. In memory the window is in
// seconds and the lock time in ticks, so a stored 6 becomes a window of 60 or a lock time of 6000.
constexpr uint32_t kSecondsPerUnit = 10;
constexpr uint32_t kTicksPerUnit = 1000;
constexpr uint8_t kPolicyDefaultBytes = 6;
constexpr uint8_t kSensorTypeSessionAudit = 0x2A;
constexpr uint8_t kSessionAuditSensorNumber = 0x2F;
constexpr uint8_t kEventTypeSensorSpecific = 0x6F;
constexpr uint8_t kOffsetInvalidPasswordDisable = 0x03;

struct MediumPolicyKeys {
  const char* generateEvent;
  const char* maxFailures;
  const char* window;
  const char* lockTime;
};
struct MediumPolicy {
  UserLockoutInfo* info;
  MediumPolicyKeys keys;
  uint8_t defaultClass;
  uint8_t defaultParameter;
};
// The order counts: UserLockoutStorePolicy takes entry 0 for LAN and entry 1 for serial.
const MediumPolicy kPolicies[] = {
    {&G_sUserLANLockoutInfo,
     {"security_int_generate_event", "security_int_max_auth_failure", "security_int_lockout_window",
      "security_int_lockout_time"},
     1,
     0x1A},
    {&G_sUserSERLockoutInfo,
     {"security_int_generate_event_ser", "security_int_max_auth_failure_ser", "security_int_lockout_window_ser",
      "security_int_lockout_time_ser"},
     2,
     0x36},
};

// Failures of one user may arrive on several receive threads at once; the ring is theirs one at a time.
std::mutex S_lockoutRingMutex;

// What one failure or unlock works on. Both pointers are null for a medium other than LAN and
// serial, so a caller must rule that out before it dereferences them.
struct MediumState {
  UserLockoutState* state;
  const UserLockoutInfo* info;
  uint8_t medium;
};

MediumState StateOf(UserRecord& record, uint8_t medium) {
  if (medium == kMediumLan) return {&record.lanLockout, &G_sUserLANLockoutInfo, medium};
  if (medium == kMediumSerial) return {&record.serialLockout, &G_sUserSERLockoutInfo, medium};
  return {nullptr, nullptr, medium};
}

// The cast turns 0 - 1 into 255, which is the right neighbour only because the ring has exactly
// 256 slots. Another ring size would need an explicit wrap here and where failureCount is
// incremented.
uint8_t RingBack(uint8_t slot) { return static_cast<uint8_t>(slot - 1); }

// Whether the newest failure, at slot newest, completes maxFailures failures within the window.
bool FailuresWithinWindow(const UserLockoutState& state, uint8_t newest, const UserLockoutInfo& info) {
  const uint32_t newestTime = state.failureTimes[newest];
  // The newest failure is already counted, so the walk goes maxFailures - 1 slots back. With a
  // limit of 3, a window of 600 and the times 1000, 1200 and 1500 in slots 0 to 2, it ends at slot
  // 0, and 1500 - 1000 = 500 means a lock.
  uint32_t seen = 1;
  uint8_t slot = newest;
  while (seen < info.maxFailures) {
    slot = RingBack(slot);
    // Too few failures so far. Shortly after a reset the walk passes slot 0 and lands on 255,
    // which is empty until the ring has gone round once.
    if (state.failureTimes[slot] == 0) return false;
    ++seen;
  }
  if (info.window == 0 || newestTime - state.failureTimes[slot] <= info.window) return true;
  const uint8_t older = RingBack(slot);
  return state.failureTimes[older] != 0 && newestTime - state.failureTimes[older] <= info.window;
}

// k is the slot just written. The first failure after a reset sits in slot 0 and is enough only
// under a limit of 1, a limit that needs no look at the times at all.
bool ShouldLock(const UserLockoutState& state, uint8_t k, const UserLockoutInfo& info) {
  if (k == 0 || info.maxFailures == 1) return info.maxFailures == 1;
  return FailuresWithinWindow(state, k, info);
}

// Tells the event receiver that the user was disabled for invalid passwords on this channel.
void LogLockoutEvent(uint8_t index, uint8_t channel) {
  SELRecord event{};
  event.u8RecordType = kSELRecordTypeSystemEvent;
  event.au8GeneratorID[0] = GetControllerAddress();
  event.u8EvMRev = kEvMRevision;
  event.u8SensorType = kSensorTypeSessionAudit;
  event.u8SensorNum = kSessionAuditSensorNumber;
  event.u8EventAttr = kEventTypeSensorSpecific;
  event.au8EventData[0] = kOffsetInvalidPasswordDisable;
  // Indexes count from 0 but user IDs from 1, so index 2 is reported as user 3.
  event.au8EventData[1] = static_cast<uint8_t>(index + 1);
  event.au8EventData[2] = ChannelIDToChannelNum(channel);
  EmgrGenerateEvent(&event);
}

// Runs with S_lockoutRingMutex held. Count and ring are emptied here, so that after the unlock the
// user starts again with the full number of attempts.
void Lock(UserRecord& record, uint8_t index, uint8_t channel, const MediumState& m) {
  UserLockoutState& state = *m.state;
  state.failureCount = 0;
  for (uint8_t other = 0; other < kMaxChannels; ++other) {
    if (IsChannelExist(other) != 0 && GetChannelMediumType(other) == m.medium) {
      // Each matching channel overwrites the last one's value, so the privilege on the highest
      // matching channel ID is what remains.
      state.savedPrivilege = UserLoadAccess(record, other) & kAccessPrivilegeMask;
    }
  }
  // The stored access bytes stay as they are: the flag masks the privilege wherever it is read.
  state.locked = 1;
  std::memset(state.failureTimes, 0, sizeof state.failureTimes);
  // With a lockTime of 0 no timer is started, and the lock stays until something else calls
  // UserLockoutTimeoutFunc for this user and medium.
  if (m.info->lockTime != 0) {
    _lx_TimerChange(&state.unlockTimer, m.info->lockTime, m.info->lockTime);
    _lx_TimerActivate(&state.unlockTimer);
  }
  if (m.info->generateEvent == 1) LogLockoutEvent(index, channel);
  LOG_TRACE(kLogBoth, kLogDebug,
            m.medium == kMediumLan ? "\n#### Lockout UserID %d for LAN channel ####\n"
                                   : "\n#### Lockout UserID %d for Serial channel ####\n",
            index + 1);
}

// Every key is written, also after one failed; the result says whether all four were stored.
bool StorePolicyKeys(const MediumPolicyKeys& keys, const UserLockoutSetting& setting) {
  const int stored[] = {
      yvo_config_set_int(keys.generateEvent, setting.generateEvent, 1),
      yvo_config_set_int(keys.maxFailures, setting.maxFailures, 1),
      yvo_config_set_int(keys.window, setting.window, 1),
      yvo_config_set_int(keys.lockTime, setting.lockTime, 1),
  };
  return std::all_of(std::begin(stored), std::end(stored), [](int result) { return result != 0; });
}

// The keys receive the raw units and the policy in memory the converted ones. The policy takes
// effect even when a key could not be stored.
void LoadPolicyDefaults(const MediumPolicy& policy) {
  uint8_t bytes[kPolicyDefaultBytes] = {};
  RawGetDefault(0, policy.defaultClass, policy.defaultParameter, sizeof bytes, bytes);
  ByteReader in(bytes, sizeof bytes);
  // Braced initialisers are evaluated from left to right, so the reads follow the byte order. The
  // bytes 01 03 06 00 1E 00 give event on, 3 failures, window 6 and lock time 30, that is 60
  // seconds and 30000 ticks.
  const UserLockoutSetting setting{
      .generateEvent = in.U8(), .maxFailures = in.U8(), .window = in.U16Le(), .lockTime = in.U16Le()};
  StorePolicyKeys(policy.keys, setting);
  *policy.info = {setting.generateEvent, setting.maxFailures, setting.window * kSecondsPerUnit,
                  setting.lockTime * kTicksPerUnit};
}

// Reads the four keys of one medium, storing each as it is read; false at the first missing one.
bool ReadPolicyKeys(const MediumPolicy& policy) {
  uint32_t value = 0;
  if (yvo_config_get_int(policy.keys.generateEvent, &value) == 0) return false;
  // A key missing further down leaves the policy half changed; UserAccountLockoutInit then
  // replaces all of it with the defaults.
  policy.info->generateEvent = static_cast<uint8_t>(value);
  if (yvo_config_get_int(policy.keys.maxFailures, &value) == 0) return false;
  policy.info->maxFailures = static_cast<uint8_t>(value);
  if (yvo_config_get_int(policy.keys.window, &value) == 0) return false;
  policy.info->window = value * kSecondsPerUnit;
  if (yvo_config_get_int(policy.keys.lockTime, &value) == 0) return false;
  policy.info->lockTime = value * kTicksPerUnit;
  return true;
}

}  // namespace

// The state is chosen by medium, not by channel, so failures on two LAN channels add up in the
// same ring.
UserLockoutState* UserLockoutStateForChannel(uint8_t index, uint8_t channel) {
  UserRecord* record = UserRecordAt(index);
  if (record == nullptr) return nullptr;
  return StateOf(*record, GetChannelMediumType(channel)).state;
}

UserLockoutState* UserLockoutLANState(uint8_t index) {
  UserRecord* record = UserRecordAt(index);
  return record == nullptr ? nullptr : &record->lanLockout;
}

namespace {

// The state argument selects the LAN or the serial member of each record. Policy and rings change
// under a single hold of the mutex, so no failure is judged by the new limits against old times.
void ApplyPolicy(UserLockoutInfo& info, UserLockoutState UserRecord::*state, const UserLockoutInfo& policy) {
  const std::lock_guard<std::mutex> ring(S_lockoutRingMutex);
  info = policy;
  // UserRecordAt gives null past the last record, which ends the loop, and also before the table
  // has its memory, in which case only the policy is set.
  for (uint8_t index = 0; UserRecord* record = UserRecordAt(index); ++index) {
    UserLockoutState& s = record->*state;
    s.failureCount = 0;
    std::memset(s.failureTimes, 0, sizeof s.failureTimes);
  }
}

}  // namespace

bool UserLockoutStorePolicy(uint8_t medium, const UserLockoutSetting& setting) {
  if (medium == kMediumLan) return StorePolicyKeys(kPolicies[0].keys, setting);
  if (medium == kMediumSerial) return StorePolicyKeys(kPolicies[1].keys, setting);
  return false;
}

void UserLockoutApplyLANPolicy(const UserLockoutInfo& policy) {
  ApplyPolicy(G_sUserLANLockoutInfo, &UserRecord::lanLockout, policy);
}

void UserLockoutApplySerialPolicy(const UserLockoutInfo& policy) {
  ApplyPolicy(G_sUserSERLockoutInfo, &UserRecord::serialLockout, policy);
}

// A channel on another medium or an index outside the table counts as not locked rather than as an
// error.
uint32_t UserLockoutIsLocked(uint8_t index, uint8_t channel) {
  const UserLockoutState* state = UserLockoutStateForChannel(index, channel);
  return state != nullptr && state->locked.load() != 0 ? kUserLocked : kUserNotLocked;
}

uint32_t UserLockoutLoginSucceeded(uint8_t index, uint8_t channel) {
  UserLockoutState* state = UserLockoutStateForChannel(index, channel);
  if (state == nullptr) return kUserNotLocked;
  state->attemptPending = 0;
  // A login that completes while the user is locked neither ends the lock nor forgets the failures.
  if (state->locked.load() != 0) return kUserLocked;
  // Only the write index goes back; the old times stay in the ring and are overwritten from slot 0
  // on.
  state->failureCount = 0;
  return kUserNotLocked;
}

void UserLockoutProcess(uint8_t index, uint8_t channel) {
  UserRecord* record = UserRecordAt(index);
  const uint8_t medium = GetChannelMediumType(channel);
  if (medium != kMediumLan && medium != kMediumSerial) {
    LOG_TRACE(kLogBoth, kLogError, "%s - Invalid Medium Type, return!!!\n", __func__);
    return;
  }
  if (record == nullptr) return;
  const MediumState m = StateOf(*record, medium);
  const std::lock_guard<std::mutex> ring(S_lockoutRingMutex);
  // Failures during a lock are not recorded, so they neither prolong it nor count once it has
  // ended.
  if (m.info->maxFailures == 0 || m.state->locked.load() != 0) return;
  const uint8_t k = m.state->failureCount.load();
  uint32_t now = 0;
  if (SysTimerGetTime(&now) == kSysTimeOk) m.state->failureTimes[k] = now;
  // After slot 255 the index wraps to 0, and the next failure replaces the oldest time.
  m.state->failureCount = static_cast<uint8_t>(k + 1);
  if (ShouldLock(*m.state, k, *m.info)) Lock(*record, index, channel, m);
}

void UserLockoutTimeoutFunc(uintptr_t input) {
  // Bits 8 to 15 hold the medium and the low byte the user index: an input of 258 is 256 + 2, the
  // serial state of index 2.
  const uint32_t selector = (input >> 8) & 0xFF;
  const uint8_t index = static_cast<uint8_t>(input & 0xFF);
  if (selector != kSelectorLAN && selector != kSelectorSerial) {
    LOG_TRACE(kLogBoth, kLogError, "%s - Invalid Medium Type, return!!!\n", __func__);
    return;
  }
  UserRecord* record = UserRecordAt(index);
  if (record == nullptr) return;
  const MediumState m = StateOf(*record, selector == kSelectorLAN ? kMediumLan : kMediumSerial);
  // A timer that cannot be stopped is only logged; the user is unlocked all the same.
  if (_lx_TimerDeactivate(&m.state->unlockTimer) != kLxSuccess) {
    LOG_TRACE(kLogBoth, kLogError, "\n Timer Deactivate failed!!\n");
  }
  // Runs on the timer thread, which may not wait: only the atomic flags change, the access bytes never did.
  m.state->failureCount = 0;
  // The flag falls after the count is cleared. While it is set UserLockoutProcess records nothing,
  // so a failure that arrives right after the unlock cannot have its count wiped. The ring was
  // already emptied by Lock.
  m.state->locked = 0;
  LOG_TRACE(kLogBoth, kLogDebug,
            m.medium == kMediumLan ? "\n#### Unlock UserID %d for LAN channel #### \n"
                                   : "\n#### Unlock UserID %d for Serial channel #### \n",
            index + 1);
}

// In mode 0 one missing key, on either medium, puts both media on the defaults, even a policy that
// was read completely. The defaults are also written to the keys for the next start to read. A
// mode other than 0 and 1 changes nothing and reports success.
uint32_t UserAccountLockoutInit(uint32_t mode) {
  if (mode == 1) {
    for (const MediumPolicy& policy : kPolicies) LoadPolicyDefaults(policy);
    return kLockoutPolicyOk;
  }
  if (mode != 0) return kLockoutPolicyOk;
  bool complete = true;
  for (const MediumPolicy& policy : kPolicies) {
    if (!ReadPolicyKeys(policy)) {
      complete = false;
      break;
    }
  }
  if (complete) return kLockoutPolicyOk;
  for (const MediumPolicy& policy : kPolicies) LoadPolicyDefaults(policy);
  return kLockoutPolicyDefaulted;
}

uint32_t UserLoginFailCount(const char* name) {
  constexpr char kCountFunction[] = "GetLoginfailCount";
  constexpr uint32_t kCountTimeoutMs = 30000;
  // The terminating zero is sent along with the name.
  const auto nameBytes = static_cast<uint32_t>(std::strlen(name) + 1);
  uint32_t count = 0;
  if (yvo_function_execute_with_timeout_setting(kCountFunction, nameBytes, name, sizeof count, &count,
                                                kCountTimeoutMs) < 0) {
    // A failed or timed-out call looks the same to the caller as a user without earlier failures.
    return 0;
  }
  return count;
}

// At most 16 of the 128 zeroed bytes are written, so the text ends in a zero even when the name
// fills all 16 bytes and has no terminator of its own.
std::array<char, kLoginEventDataBytes> LoginEventName(const uint8_t* name, uint32_t bytes) {
  std::array<char, kLoginEventDataBytes> text{};
  const uint32_t n = bytes < kUserNameBytes ? bytes : kUserNameBytes;
  for (uint32_t i = 0; i < n && name[i] != 0; ++i) text[i] = static_cast<char>(name[i]);
  return text;
}
