// The single-session records of serial channels, as the LAN session code sees them: one pointer per channel ID,
// null until a serial channel publishes its record, and the calls that let close, session info, authentication
// capabilities and the session-user lookup reach a serial session.
#pragma once

#include <atomic>
#include <cstdint>

#include "session/session_access.h"
#include "session/session_table.h"

inline constexpr uint8_t kSingleSessNameBytes = 16;
inline constexpr uint8_t kSingleSessPasswordBytes = 16;
inline constexpr uint8_t kSingleSessStateActive = 2;
inline constexpr uint8_t kSingleSessIdCounter = 0xFF;

// What the serial channel's single-session record offers to others; the serial channel owns the rest.
struct SingleSessRecord {
  uint8_t state;  // kSingleSessStateActive while a session is open
  uint8_t userName[kSingleSessNameBytes];
  uint8_t password[kSingleSessPasswordBytes];
  uint8_t instance;         // device byte of the session ID
  uint8_t authTypeSupport;  // authentication types the serial login offers (bit n = type n)
};

extern std::atomic<SingleSessRecord*> G_asSinSessTables[kMaxSessionChannels];

uint8_t GetSSChnlAuthCapImp(uint8_t v20, uint8_t privilege, uint8_t channelId, uint8_t* length, uint8_t* data);
uint32_t SingleSessIsValidSessionID(uint8_t channelId, const uint8_t sessionId[4]);
uint32_t SingleSessIsValidSessionHandle(uint8_t channelId, uint8_t handle);
uint32_t SingleSessCtrlCloseSession(uint8_t channelId);
void SingleSessGetCommonSessInfo(uint8_t* possible, uint8_t* active);
void SingleSessGetSessInfo(const SessInfoRequest& request, SessInfoResponse& response);
