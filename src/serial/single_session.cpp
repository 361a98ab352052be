// The single-session control: binding a record to its serial channel, the channel's service mode and
// privilege limit, the inactivity timer, the queries of other modules, and closing the session.
#include <openssl/crypto.h>

#include <algorithm>
#include <array>

#include "serial/single_session_internal.h"

namespace {

constexpr char kTimerNamePrefix[] = "SIN";
constexpr uint32_t kTimerChannelShift = 8;
constexpr uint8_t kChannelIdMask = 0xFF;
constexpr uint32_t kNoReschedule = 0;
constexpr uint16_t kNotActivated = 0;

std::array<std::mutex, kMaxSessionChannels> S_aRecordLocks;

// Timer thread: it may not wait, so a close that finds the record in use is left to the next period. The
// user of the record is a message of the session or a command reading it; a message restarts the timer.
void SingleSessTimerExpiry(uintptr_t input) {
  const auto channelId = static_cast<uint8_t>((input >> kTimerChannelShift) & kChannelIdMask);
  SingleSessRecord* record = SingleSessRecordOf(channelId);
  if (record == nullptr) return;
  const std::unique_lock lock(SingleSessLockOf(channelId), std::try_to_lock);
  if (!lock.owns_lock()) return;
  SingleSessCloseLocked(*record);
}

}  // namespace

SingleSessRecord* SingleSessRecordOf(uint8_t channelId) {
  if (channelId >= kMaxSessionChannels) return nullptr;
  return G_asSinSessTables[channelId].load();
}

std::mutex& SingleSessLockOf(uint8_t channelId) { return S_aRecordLocks.at(channelId); }

uint32_t SingleSessCloseLocked(SingleSessRecord& record) {
  if (record.state != kSingleSessStateActive) return kSingleSessNo;
  const std::array<uint8_t, kSingleSessIdBytes> none{};
  if (std::equal(none.begin(), none.end(), record.sessionId)) return kSingleSessNo;
  OPENSSL_cleanse(record.userName, sizeof record.userName);
  OPENSSL_cleanse(record.password, sizeof record.password);
  // A code left behind would let a later Activate Session in without a challenge of its own.
  OPENSSL_cleanse(record.authCode, sizeof record.authCode);
  record.state = kSingleSessStateNone;
  std::fill(std::begin(record.sessionId), std::end(record.sessionId), 0);
  record.authType = 0;
  record.maxPrivilege = 0;
  record.currentPrivilege = 0;
  if (record.onClose != nullptr) record.onClose(record.channelId);
  _lx_TimerDeactivate(&record.inactivityTimer);
  return kSingleSessYes;
}

uint32_t SingleSessRestartTimerLocked(SingleSessRecord& record, uint32_t activate) {
  const uint32_t period = record.inactivityTimeout * kSingleSessTimeoutUnitTicks;
  _lx_TimerDeactivate(&record.inactivityTimer);
  if (period == 0) return kSingleSessOk;
  if (_lx_TimerChange(&record.inactivityTimer, period, period) != kLxSuccess) return kSingleSessTimerRefused;
  if (activate == 0) return kSingleSessOk;
  return _lx_TimerActivate(&record.inactivityTimer) == kLxSuccess ? kSingleSessOk : kSingleSessTimerRefused;
}

uint32_t SingleSessCtrlInit() {
  for (auto& entry : G_asSinSessTables) entry.store(nullptr);
  return kSingleSessOk;
}

uint32_t SingleSessCtrlInitService(SingleSessRecord* record, uint8_t channelId, uint8_t instance, SingleSessSendFn send,
                                   SingleSessAuthTypeEnableFn authTypeEnable) {
  if (record == nullptr || channelId >= kMaxSessionChannels) return kSingleSessNo;
  {
    const std::scoped_lock lock(SingleSessLockOf(channelId));
    record->channelId = channelId;
    record->instance = instance;
    record->send = send;
    record->authTypeEnable = authTypeEnable;
    record->inactivityTimeout = 0;
    record->onClose = nullptr;
    record->privilegeLimit = record->volatilePrivilegeLimit;
  }
  G_asSinSessTables[channelId].store(record);
  return kSingleSessYes;
}

uint32_t SingleSessCtrlCreateTimer(uint8_t channelId) {
  SingleSessRecord* record = SingleSessRecordOf(channelId);
  if (record == nullptr) return kSingleSessNo;
  const std::array<char, sizeof kTimerNamePrefix + 1> name{'S', 'I', 'N', static_cast<char>('0' + channelId), 0};
  static_assert(sizeof kTimerNamePrefix == 4, "the timer is named SIN and one character");
  const LxStatus status = _lx_TimerCreate(&record->inactivityTimer, name.data(), SingleSessTimerExpiry,
                                          static_cast<uintptr_t>(channelId) << kTimerChannelShift,
                                          kSingleSessFirstTimerTicks, kNoReschedule, kNotActivated);
  return status == kLxSuccess ? kSingleSessYes : kSingleSessNo;
}

uint32_t SingleSessCtrlService(uint8_t channelId, uint8_t serviceMode) {
  SingleSessRecord* record = SingleSessRecordOf(channelId);
  if (record == nullptr) return kSingleSessNo;
  const std::scoped_lock lock(SingleSessLockOf(channelId));
  record->serviceMode = serviceMode;
  record->privilegeLimit = record->volatilePrivilegeLimit;
  return kSingleSessYes;
}

uint32_t SingleSessSetChnlPrivLimit(uint8_t channelId, uint8_t privilege) {
  SingleSessRecord* record = SingleSessRecordOf(channelId);
  // Answered ok without a record too: the channel has nothing to apply it to.
  if (record == nullptr) return kSingleSessOk;
  const std::scoped_lock lock(SingleSessLockOf(channelId));
  record->privilegeLimit = privilege;
  return kSingleSessOk;
}

uint32_t SingleSessSetInactTimeoutValue(uint8_t channelId, uint8_t timeout) {
  SingleSessRecord* record = SingleSessRecordOf(channelId);
  if (record == nullptr) return kSingleSessOk;
  const std::scoped_lock lock(SingleSessLockOf(channelId));
  record->inactivityTimeout = timeout;
  return kSingleSessOk;
}

uint8_t SingleSessGetInactTimeout(uint8_t channelId) {
  const SingleSessRecord* record = SingleSessRecordOf(channelId);
  if (record == nullptr) return 0;
  const std::scoped_lock lock(SingleSessLockOf(channelId));
  return record->inactivityTimeout;
}

uint32_t SingleSessAPIResetAndActTimer(uint8_t channelId, uint32_t activate) {
  SingleSessRecord* record = SingleSessRecordOf(channelId);
  if (record == nullptr) return kSingleSessOk;
  const std::scoped_lock lock(SingleSessLockOf(channelId));
  return SingleSessRestartTimerLocked(*record, activate);
}

uint32_t SingleSessCtrlRetrievePrivilege(uint8_t channelId, uint8_t* maximum, uint8_t* current) {
  const SingleSessRecord* record = SingleSessRecordOf(channelId);
  if (record == nullptr) return kSingleSessNoRecord;
  const std::scoped_lock lock(SingleSessLockOf(channelId));
  if (maximum != nullptr) *maximum = record->maxPrivilege;
  if (current != nullptr) *current = record->currentPrivilege;
  return kSingleSessOk;
}

uint8_t SingleSessCtrlRetrieveState(uint8_t channelId) {
  const SingleSessRecord* record = SingleSessRecordOf(channelId);
  if (record == nullptr) return kSingleSessNoState;
  const std::scoped_lock lock(SingleSessLockOf(channelId));
  return record->state;
}

uint32_t SingleSessIsSessionActivated(uint8_t channelId) {
  return SingleSessCtrlRetrieveState(channelId) == kSingleSessStateActive ? kSingleSessYes : kSingleSessNo;
}

uint32_t SingleSessGetUserName(uint8_t channelId, char* out) {
  const SingleSessRecord* record = SingleSessRecordOf(channelId);
  if (record == nullptr || out == nullptr) return kSingleSessNoRecord;
  const std::scoped_lock lock(SingleSessLockOf(channelId));
  // A full name field has no terminator, and the password follows it.
  uint8_t i = 0;
  for (; i < kSingleSessNameBytes && record->userName[i] != 0; ++i) out[i] = static_cast<char>(record->userName[i]);
  out[i] = '\0';
  return kSingleSessOk;
}

uint8_t SingleSessGetCustomField(uint8_t channelId) {
  const SingleSessRecord* record = SingleSessRecordOf(channelId);
  if (record == nullptr) return 0;
  const std::scoped_lock lock(SingleSessLockOf(channelId));
  return record->serviceMode;
}

uint32_t SingleSessCtrlCloseSession(uint8_t channelId) {
  SingleSessRecord* record = SingleSessRecordOf(channelId);
  if (record == nullptr) return kSingleSessNo;
  const std::scoped_lock lock(SingleSessLockOf(channelId));
  return SingleSessCloseLocked(*record);
}
