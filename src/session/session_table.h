// The session service of a LAN channel: its SessionTable of eight active and eight setup slots, session IDs,
// sequence-number windows, challenges, inactivity timers, idle reclaim, channel settings and close. Every
// field of a table is guarded by its semaphore, except the expired flags (set by timer callbacks) and the keys
// read by IPMISessionCtrlGetSecurityKey.
#pragma once

#include <atomic>
#include <cstdint>

#include "dispatch/bridge_queries.h"  // IPMISessionCtrlGetIPMISessionID
#include "ipmistack/channel.h"
#include "ipmistack/lan_session.h"  // the host's calls and the timing settings
#include "ipmistack/os.h"
#include "rmcp/rmcp.h"
#include "session/confidentiality.h"  // XRC4State
#include "session/v15.h"              // kSlotTypeV15, owned by the v1.5 layer

// The host log category of the session layers' and logins' lines.
inline constexpr uint32_t kSessionLogCategory = 0x1000;

inline constexpr uint8_t kMaxSessionChannels = 16;
inline constexpr uint8_t kActiveSlots = 8;
inline constexpr uint8_t kSetupSlots = 8;
inline constexpr uint8_t kSetupSlotBase = kActiveSlots;  // setup slot k is slots[8 + k]
inline constexpr uint8_t kNoSlot = 0xFF;
inline constexpr uint8_t kNoUser = 0xFF;

inline constexpr uint8_t kSlotTypeFree = 0x00;
inline constexpr uint8_t kSlotTypeV20 = 0x20;

inline constexpr uint8_t kSlotStateFree = 0x00;
inline constexpr uint8_t kSlotStateSetup1 = 0x81;  // v1.5 challenge given; RMCP+ after Open Session
inline constexpr uint8_t kSlotStateSetup2 = 0x82;  // v1.5 activated
inline constexpr uint8_t kSlotStateSetup3 = 0x83;  // RMCP+ after RAKP 2
inline constexpr uint8_t kSlotStateActive = 0xFF;

inline constexpr uint32_t kSessionKeyBytes = 20;
inline constexpr uint32_t kSessionUserNameBytes = 16;
inline constexpr uint32_t kChallengeBytes = 16;
inline constexpr uint32_t kAuthTypeEnableBytes = 5;
inline constexpr uint32_t kTransmitAreaBytes = 341;
inline constexpr uint32_t kSemaphoreTicks = 100;

// Close reasons; the close is the same for every reason.
inline constexpr uint8_t kCloseByCommand = 0;
inline constexpr uint8_t kCloseInactivity = 1;
inline constexpr uint8_t kCloseV15Steps = 2;
inline constexpr uint8_t kCloseCmmSetup5 = 5;
inline constexpr uint8_t kCloseCmmSetup6 = 6;
inline constexpr uint8_t kCloseIdleReclaim = 7;

// The BMC's session ID, also on the wire in v1.5 and v2.0 session headers.
struct IPMISessionID {
  uint8_t slotIndex;   // FFh none
  uint8_t counter;     // 1-255; FFh when slotIndex is FFh
  uint8_t deviceByte;  // the table's device byte
  uint8_t channelId;
};
static_assert(sizeof(IPMISessionID) == 4, "a session ID is 4 bytes on the wire");

// A sequence-number window: bit k of seen is set when the number k + 1 below last has been accepted.
struct SessionSeqWindow {
  uint32_t last;
  uint16_t seen;
};

// What only an IPMI v1.5 slot uses (not overlaid with the v2.0 fields).
struct SessionSlotV15 {
  uint8_t challenge[kChallengeBytes];
  // The code of the last Activate Session refused on this challenge: a console that resends it unanswered has
  // tried no other password.
  uint8_t refusedCode[16];
  uint8_t codeRefused;  // 1 once refusedCode holds one
  uint8_t authType;
  IPMISessionID tempSessionId;
  uint32_t outboundSeq;
  SessionSeqWindow inboundWindow;
};

// What only an RMCP+ slot uses.
struct SessionSlotV20 {
  uint32_t consoleSessionId;
  uint8_t consoleRandom[16];
  uint8_t bmcRandom[16];  // the RAKP random, then the random of each outbound xRC4 re-key
  uint8_t requestedRole;
  uint8_t userNameLength;
  uint8_t authAlgorithm;
  uint8_t keyLength;  // 20, or 32 for HMAC-SHA256
  uint8_t integrityAlgorithm;
  uint8_t integrityCodeLength;
  uint8_t confidentialityAlgorithm;
  uint8_t ipmiMessagingAllowed;  // 1 when the user's access byte has bit 4 set
  // 1 from a RAKP 2 with the user's code until the console proves its key, or the setup's failure is counted.
  uint8_t keyProofOwed;
  uint8_t sik[32];
  SessionSeqWindow inboundAuthWindow;
  SessionSeqWindow inboundUnauthWindow;
  uint32_t outboundAuthSeq;
  uint32_t outboundUnauthSeq;
  uint8_t k1[32];
  uint8_t k2[16];
  uint32_t xrc4OutboundOffset;
  uint32_t xrc4InboundOffset;
  uint8_t xrc4OutboundRandom[16];
  uint8_t xrc4InboundRandom[16];
  uint8_t xrc4OutboundKey[16];
  uint8_t xrc4InboundKey[16];
  XRC4State xrc4OutboundState;  // the key stream where the last payload each way left it
  XRC4State xrc4InboundState;
  uint32_t setupStampSeconds;  // used on the chassis-manager management port
  uint32_t setupStampMicroseconds;
};

struct SessionSlot {
  uint8_t type;
  uint8_t state;
  uint8_t userIndex;                     // user ID - 1; kNoUser
  char userName[kSessionUserNameBytes];  // not terminated when all 16 are used
  uint8_t key[kSessionKeyBytes];         // wiped at close
  uint8_t slotIndex;
  IPMISessionID sessionId;
  UDPPeerAddress peer;
  uint8_t maxPrivilege;
  uint8_t privilege;
  LxTimer timer;
  uint32_t sessionEvent;
  std::atomic<uint8_t> expired;  // set by the timer callback, cleared only at close
  uint32_t setupStart;           // monotonic seconds (IPMISessionCtrlMonotonicSeconds)
  uint32_t lastActivity;         // monotonic seconds
  SessionSlotV15 v15;
  SessionSlotV20 v20;
};

struct SessionTable {
  uint8_t channelId;
  uint8_t deviceByte;
  uint8_t channelAccess;
  uint8_t privilegeLimit;
  uint8_t trafficFlag;
  uint8_t authTypeEnables[kAuthTypeEnableBytes];
  uint8_t kr[kSessionKeyBytes];
  uint8_t kg[kSessionKeyBytes];  // all zero = not set
  uintptr_t creator;
  SessionSlot slots[kActiveSlots + kSetupSlots];
  uint8_t sessionIdCounter;  // 1-255
  uint8_t activeCount;       // slots in state FFh
  // 4 bytes for the RMCP header, then the datagram being built; scratch for an expected integrity code and a
  // decrypted inbound payload.
  uint8_t transmitArea[kTransmitAreaBytes];
  LxSemaphore semaphore;
  RMCPService rmcp;  // last
};

// Access-byte bits.
inline constexpr uint8_t kAccessModeMask = 0x07;
inline constexpr uint8_t kAccessUserAuthDisabled = 0x08;
inline constexpr uint8_t kAccessPerMsgAuthDisabled = 0x10;
inline constexpr uint8_t kAccessPefAlertingDisabled = 0x20;

// Published tables, one per channel ID; the pointer is stored only once the table is complete.
extern std::atomic<SessionTable*> G_asSessionTables[kMaxSessionChannels];
// The channel's table, or null (no service, or a channel ID above 15).
SessionTable* SessionTableOf(uint8_t channelId);
// Setup slot k (0-7) of a table.
inline SessionSlot& SetupSlot(SessionTable& table, uint8_t k) { return table.slots[kSetupSlotBase + k]; }

// Seconds of the monotonic clock: ages of idle sessions and of setups, which must not move with the wall clock.
uint32_t IPMISessionCtrlMonotonicSeconds(void);

// Service.
void IPMISessionCtrlRecvMsg(RMCPRecvRecord* record);
uint32_t IPMISessionCtrlSendRawData(uint8_t channelId, const UDPPeerAddress* peer, uint32_t length,
                                    const uint8_t* data);

// Channel settings (the setters are in ipmistack/lan_session.h).
uint32_t IPMISessionCtrlGetChannelAccess(uint8_t channelId, uint8_t* access, uint8_t* privilegeLimit);
uint32_t IPMISessionCtrlGetAuthTypeEnables(uint8_t channelId, uint8_t enables[kAuthTypeEnableBytes]);
// Without the semaphore; either output may be null.
uint32_t IPMISessionCtrlGetSecurityKey(uint8_t channelId, uint8_t* kr, uint8_t* kg);

// The services answer ipmistack/lan_session.h's kSessionOk, kSessionNoTable, kSessionBusy and kSessionSendFailed;
// kSessionFailed is their same 1 where the cause is not a missing table (no such active session, a timer the OS
// refused, a datagram that could not be built or sent).
inline constexpr uint32_t kSessionFailed = kSessionNoTable;

// The checks below (session ID, session handle, RMCP+ support, sequence number) answer kSessionYes or kSessionNo:
// their 1 is a yes, where the services' 1 is a failure.
inline constexpr uint32_t kSessionNo = 0;
inline constexpr uint32_t kSessionYes = 1;

// Session IDs. The ID check takes only slots of the given type that are not free (fault of mixing layers).
void IPMISessionCtrlGenIPMISessionID(uint8_t channelId, uint8_t deviceByte, uint8_t slotIndex, uint8_t out[4]);
uint32_t IPMISessionCtrlIsValidIPMISessionID(uint8_t channelId, uint8_t* slot, uint8_t sessionType,
                                             const uint8_t id[4]);
uint32_t IPMISessionCtrlIsValidIPMISessionHandle(uint8_t channelId, ChannelHandle handle);
uint32_t IPMISessionCtrlIsChannelSupportRMCPPlus(uint8_t channelId);
uint8_t IPMISessionCtrlFindFreeSessionSlot(uint8_t channelId);
uint32_t IPMISessionCtrlGetActSessionNum(uint8_t channelId, uint8_t* count);
uint32_t IPMISessionCtrlGetCommonSessInfo(uint8_t* possible, uint8_t* active);

// Random bytes: a 16-byte challenge, or at most 16 random bytes.
void IPMISessionCtrlGenChallengeStr(uint8_t out[kChallengeBytes]);
void IPMISessionCtrlGenerateRandomNum(uint8_t* out, uint32_t length);

// Sequence windows.
void IPMISessionCtrlInitSessionSeqNo(uint32_t first, SessionSeqWindow* window);
uint32_t IPMISessionCtrlIsValidSessionSeqNo(uint32_t number, const SessionSeqWindow* window);
void IPMISessionCtrlUpdateSessionSeqNo(uint32_t number, SessionSeqWindow* window);

// Inactivity timers of active slots (0-7): kSessionOk, kSessionNoTable for no table or a slot above 7, kSessionFailed
// when the OS refused the timer.
uint32_t IPMISessionCtrlStopInactTimer(uint8_t channelId, uint8_t slot);
uint32_t IPMISessionCtrlModifyInactTimer(uint8_t channelId, uint8_t slot, uint32_t ms);
uint32_t IPMISessionCtrlStartInactTimer(uint8_t channelId, uint8_t slot);
uint32_t IPMISessionCtrlResetInactTimer(uint8_t channelId, uint8_t slot, uint32_t ms);

// Close; the caller holds the table semaphore.
void IPMISessionCtrlCloseSession(uint8_t channelId, uint8_t slot, uint8_t reason);
void IPMISessionCtrl20CloseSession(uint8_t channelId, uint8_t slot);
void IPMISessionCtrlCloseTempSession(uint8_t channelId, uint8_t k, uint8_t reason);
// The number of active slots in state FFh, stored in the table's active count (after any close or activation).
uint8_t IPMISessionCtrlRecountActive(SessionTable& table);

// Get Channel Authentication Capabilities of a LAN channel: the completion code, 8 bytes of data.
uint8_t GetMSChnlAuthCapImp(uint8_t v20, uint8_t privilege, uint8_t channelId, uint8_t* length, uint8_t* data);

// Callbacks registered by the service.
void IPMISessionCtrlOnSessionTimerExpiry(uintptr_t input);
void IPMISessionCtrlOnTempSessionsTimerExpiry(uintptr_t input);
void IPMISessionCtrlOnSessionTimeout(uint32_t eventNumber);
void IPMISessionCtrlOnTempSessionTimeout(uint32_t eventNumber);
