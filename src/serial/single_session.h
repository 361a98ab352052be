// The one session of a serial channel: its record (user, privileges, state, inactivity timer), the table that
// publishes the records by channel ID, the calls the serial channel and the LAN session code make on them,
// and the serial line's session layer (login, privilege, close) in front of the request queue.
#pragma once

#include <atomic>
#include <cstdint>

#include "ipmistack/os.h"
#include "ipmistack/records.h"
#include "session/session_access.h"
#include "session/session_table.h"

inline constexpr uint8_t kSingleSessNameBytes = 16;
inline constexpr uint8_t kSingleSessPasswordBytes = 16;
inline constexpr uint8_t kSingleSessAuthCodeBytes = 16;
inline constexpr uint8_t kSingleSessIdBytes = 4;
// A typed terminal-mode password may be this long; the first 16 bytes are kept.
inline constexpr uint8_t kSingleSessShortcutPasswordBytes = 20;

// States of a record.
inline constexpr uint8_t kSingleSessStateNone = 0;
inline constexpr uint8_t kSingleSessStateChallenge = 1;
inline constexpr uint8_t kSingleSessStateActive = 2;

// Service modes (the serial connection modes).
inline constexpr uint8_t kSingleSessServiceBasic = 1;
inline constexpr uint8_t kSingleSessServiceTerminal = 4;

// The session ID of a serial session: FFh, FFh, instance, channel ID.
inline constexpr uint8_t kSingleSessIdCounter = 0xFF;
inline constexpr uint8_t kSingleSessIdSlot = 0xFF;

// An inactivity-timeout unit in ticks (30 s).
inline constexpr uint32_t kSingleSessTimeoutUnitTicks = 3000;
inline constexpr uint32_t kSingleSessFirstTimerTicks = 6000;

// Results. The calls that bind, create, set the service mode, close or log in, and the questions (is a session
// active, is an ID or a handle this channel's, was a session found) answer kSingleSessYes or kSingleSessNo.
// The settings and the record queries answer kSingleSessOk, or kSingleSessNoRecord for a channel without a
// record; the timer restart answers kSingleSessTimerRefused when the OS layer refused.
inline constexpr uint32_t kSingleSessNo = 0;
inline constexpr uint32_t kSingleSessYes = 1;
inline constexpr uint32_t kSingleSessOk = 0;
inline constexpr uint32_t kSingleSessNoRecord = 1;
inline constexpr uint32_t kSingleSessTimerRefused = 1;
// The state query's answer for a channel without a record.
inline constexpr uint8_t kSingleSessNoState = 0xFF;

// Writes the authentication-type enables (bit 0 none, 1 MD2, 2 MD5, 4 straight password, 5 OEM) of a
// privilege 1-5.
using SingleSessAuthTypeEnableFn = void (*)(uint8_t channelId, uint8_t privilege, uint8_t* enables);
using SingleSessCloseFn = void (*)(uint8_t channelId);
using SingleSessSendFn = uint32_t (*)(uint8_t channelId, uint8_t sessionSlot, IPMIMsg* msg);

struct SingleSessRecord {
  uint8_t channelId;
  uint8_t instance;   // the serial port owning the record; third byte of the session ID
  uint8_t userIndex;  // user ID - 1
  uint8_t serviceMode;
  uint8_t sessionId[kSingleSessIdBytes];
  uint8_t userName[kSingleSessNameBytes];      // zero-padded, not terminated when full
  uint8_t password[kSingleSessPasswordBytes];  // the open session's only; cleared at close
  uint8_t authCode[kSingleSessAuthCodeBytes];  // what Activate Session must present
  uint8_t authType;
  uint8_t privilegeLimit;
  uint8_t maxPrivilege;
  uint8_t currentPrivilege;
  uint8_t state;              // kSingleSessState*
  uint8_t inactivityTimeout;  // 30-s units, 0 never
  LxTimer inactivityTimer;
  uint8_t accessByte;  // the channel's volatile access byte, bits 2:0 the access mode (0 disabled)
  uint8_t volatilePrivilegeLimit;
  SingleSessAuthTypeEnableFn authTypeEnable;
  SingleSessCloseFn onClose;
  SingleSessSendFn send;
};

extern std::atomic<SingleSessRecord*> G_asSinSessTables[kMaxSessionChannels];

// Start and binding, in this order.
uint32_t SingleSessCtrlInit();
// Yes when bound and published.
uint32_t SingleSessCtrlInitService(SingleSessRecord* record, uint8_t channelId, uint8_t instance, SingleSessSendFn send,
                                   SingleSessAuthTypeEnableFn authTypeEnable);
// Yes when created.
uint32_t SingleSessCtrlCreateTimer(uint8_t channelId);

// Configuration from the serial channel: the service mode (yes, or no without a record), then the settings.
uint32_t SingleSessCtrlService(uint8_t channelId, uint8_t serviceMode);
uint32_t SingleSessSetChnlPrivLimit(uint8_t channelId, uint8_t privilege);
uint32_t SingleSessSetInactTimeoutValue(uint8_t channelId, uint8_t timeout);
uint8_t SingleSessGetInactTimeout(uint8_t channelId);
// Ok when restarted or no time-out is configured.
uint32_t SingleSessAPIResetAndActTimer(uint8_t channelId, uint32_t activate);

// Queries.
uint32_t SingleSessCtrlRetrievePrivilege(uint8_t channelId, uint8_t* maximum, uint8_t* current);
uint8_t SingleSessCtrlRetrieveState(uint8_t channelId);
uint32_t SingleSessIsSessionActivated(uint8_t channelId);
// The session's user name as a text of at most 16 characters (out holds 17 bytes).
uint32_t SingleSessGetUserName(uint8_t channelId, char* out);
uint8_t SingleSessGetCustomField(uint8_t channelId);
uint32_t SingleSessIsValidSessionID(uint8_t channelId, const uint8_t sessionId[4]);
uint32_t SingleSessIsValidSessionHandle(uint8_t channelId, uint8_t handle);
// The channels that own a single-session record, and those whose session is active (both counted from 0).
void SingleSessGetCommonSessInfo(uint8_t* possible, uint8_t* active);
// Adds those counts to a Get Session Info answer's LAN counts.
void SingleSessAddCommonSessInfo(SessInfoResponse& response);

// Yes when an active session was closed.
uint32_t SingleSessCtrlCloseSession(uint8_t channelId);

// Answers for the LAN session commands.
uint8_t GetSSChnlAuthCapImp(uint8_t v20, uint8_t privilege, uint8_t channelId, uint8_t* length, uint8_t* data);
// Ok: the answer is the response's completion code.
uint32_t SingleSessGetAuthCode(uint8_t channelId, const SessAuthCodeRequest* request, SessAuthCodeResponse* response);
// The serial part of Get Session Info: fills response (whose counts hold the LAN's), yes when found.
uint32_t SingleSessGetSessInfo(const SessInfoRequest& request, SessInfoResponse& response);

// The serial line's session layer: answers the session commands, queues the rest. Ok.
uint32_t SingleSessCtrlMsgHandle(uint8_t channelId, IPMIMsg* msg);
// Terminal-mode login: yes when a session opened, and when a wrong password closed the session that was
// active (no session is left then); no otherwise.
uint32_t SingleSessCtrlShortcut(uint8_t channelId, const uint8_t userName[kSingleSessNameBytes],
                                const uint8_t* password);
