// User lockout: failed logins recorded per user and medium (LAN, serial), the lock that masks the user's
// privilege on every channel of that medium, and the timer that ends it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "channel/channel_info.h"  // kMediumLan, kMediumSerial
#include "ipmistack/os.h"

inline constexpr uint32_t kLockoutRingSize = 256;

// The framework events of a login; their data is the user's name as a NUL-padded text of this size.
inline constexpr int kLoginEventType = 4;
inline constexpr uint32_t kLoginEventDataBytes = 128;
inline constexpr char kEventLoginSuccess[] = "event_login_success";
inline constexpr char kEventLoginFail[] = "event_login_fail";
// The unlock timer's input: index + kLockoutSerialSelector for the serial state.
inline constexpr uint32_t kLockoutSerialSelector = 256;

// One user's lockout state on one medium. The flags and the count are touched by receive threads, the timer
// thread and command handlers without the table lock, hence atomic.
struct UserLockoutState {
  LxTimer unlockTimer;
  std::atomic<uint8_t> failureCount;  // also the ring's write index
  std::atomic<uint8_t> locked;
  // 1 while a login attempt of this user is under way: a failure is reported only then, once per attempt.
  std::atomic<uint8_t> attemptPending;
  uint8_t spare;
  uint32_t failureTimes[kLockoutRingSize];  // seconds of local time; 0 = empty
  uint8_t savedPrivilege;
};

struct UserLockoutInfo {
  uint8_t generateEvent;  // 1 = Session Audit event at a lock
  uint8_t maxFailures;    // 0 = lockout off on this medium
  uint32_t window;        // seconds; 0 = no limit
  uint32_t lockTime;      // ticks; 0 = no automatic unlock
};

extern UserLockoutInfo G_sUserLANLockoutInfo;
extern UserLockoutInfo G_sUserSERLockoutInfo;

// Records one failed login of the user on the channel's medium; may lock the user.
void UserLockoutProcess(uint8_t index, uint8_t channel);
// Unlock timer expiry (input = index + 256 x medium selector, 0 LAN, 1 serial); Set User Access calls it too.
void UserLockoutTimeoutFunc(uintptr_t input);
// mode 0: policy from the configuration keys (kLockoutPolicyDefaulted when a key could not be read and the
// defaults had to be used); mode 1: defaults.
inline constexpr uint32_t kLockoutPolicyOk = 0;
inline constexpr uint32_t kLockoutPolicyDefaulted = 1;
uint32_t UserAccountLockoutInit(uint32_t mode);

// The lockout state of the user for the channel's medium (LAN or serial); null for another medium or an
// index outside the table.
UserLockoutState* UserLockoutStateForChannel(uint8_t index, uint8_t channel);
// The user's LAN lockout state, null for an index outside the table.
UserLockoutState* UserLockoutLANState(uint8_t index);
// A lockout policy as a manager sets it: the intervals in the 10-second units of the request.
struct UserLockoutSetting {
  uint8_t generateEvent;
  uint8_t maxFailures;
  uint16_t window;
  uint16_t lockTime;
};
// Writes the policy to the four configuration keys of its medium (LAN or serial); true only when every key
// was stored, so that a command never answers success for a policy that a restart would not bring back.
bool UserLockoutStorePolicy(uint8_t medium, const UserLockoutSetting& setting);
// Puts a new LAN policy in force and forgets every user's LAN failures (count and ring), under the lock the
// recording of failures takes; a lock in force and its unlock timer stay.
void UserLockoutApplyLANPolicy(const UserLockoutInfo& policy);
// The same for the serial medium.
void UserLockoutApplySerialPolicy(const UserLockoutInfo& policy);
// The answers of the two checks below.
inline constexpr uint32_t kUserNotLocked = 0;
inline constexpr uint32_t kUserLocked = 1;
// kUserLocked when the user is locked on the channel's medium. Session layers check it again when a login
// completes: a lock that fell while the attempt ran still refuses it.
uint32_t UserLockoutIsLocked(uint8_t index, uint8_t channel);
// A successful login on the channel: ends the attempt and, only when the user is not locked, clears its
// failure count. kUserNotLocked: the login may proceed; kUserLocked: refuse the login.
uint32_t UserLockoutLoginSucceeded(uint8_t index, uint8_t channel);
// A user name of at most 16 bytes (or fewer, ended by a zero byte) as a login event's data.
std::array<char, kLoginEventDataBytes> LoginEventName(const uint8_t* name, uint32_t bytes);
// The failed logins the board has counted for the user (a terminated name) before this one; 0 when it cannot
// tell in time.
uint32_t UserLoginFailCount(const char* name);
