// The serial channel's side of the shared serial port: its mux service callback, its own requests to move the
// mux, the Set Serial/Modem Mux and Set Serial Routing Mux requests, the configured start position, and the
// Serial/Modem Connection Active ping sent while the port is at the BMC.
#pragma once

#include <cstdint>

#include "ipmistack/os.h"
#include "serial/serial_mux.h"

struct SerChannelInst;
struct GPEventEntry;

// Mux positions, as the mux service numbers them.
inline constexpr uint8_t kSerMuxSystem = kMuxPositionSystem;
inline constexpr uint8_t kSerMuxBmc = kMuxPositionBmc;
inline constexpr uint8_t kSerMuxSol = kMuxPositionSol;
inline constexpr uint8_t kSerMuxNotSet = kMuxPositionNotSet;

// Mux block flags of the instance.
inline constexpr uint8_t kSerMuxBlockToSystem = 0x80;
inline constexpr uint8_t kSerMuxBlockToBmc = 0x40;

// Operations of a Set Serial/Modem Mux record.
inline constexpr uint8_t kSerMuxOpRequest = 0;
inline constexpr uint8_t kSerMuxOpForce = 1;
inline constexpr uint8_t kSerMuxOpBlock = 2;
inline constexpr uint8_t kSerMuxOpAllow = 3;
inline constexpr uint8_t kSerMuxOpStatus = 4;

// Status bits of a Set Serial/Modem Mux response.
inline constexpr uint8_t kSerMuxStatusSession = 0x04;
inline constexpr uint8_t kSerMuxStatusAccepted = 0x02;

// Data access 403h.
struct SerMuxRequest {
  uint8_t channelId;
  uint8_t operation;  // kSerMuxOp*
  uint8_t target;     // kMuxPositionSystem or kMuxPositionBmc
};
struct SerMuxResponse {
  uint8_t completionCode;
  uint8_t blockFlags;
  uint8_t position;
  uint8_t status;
};

// Data access 40Fh.
struct SerRoutingMuxRequest {
  uint8_t channelId;
  uint8_t requestByte2;  // not read
  uint8_t setting;       // 0 query, 1-4 routing settings
};
struct SerRoutingMuxResponse {
  uint8_t completionCode;
  uint8_t setting;
};

// Session state byte of the Connection Active request.
inline constexpr uint8_t kSerPingNoSession = 0;
inline constexpr uint8_t kSerPingSessionActive = 1;
inline constexpr uint8_t kSerPingSwitchingToSystem = 2;

inline constexpr uint32_t kSerPingPeriodTicks = 200;

// The handle the mux service gave the serial channel's node; the service skips it on the channel's own moves.
extern SerialMuxHandle G_u32SerialChannelMuxServiceHandle;
// 1 when the next Connection Active request reports the switch to the system.
extern uint32_t G_bMuxSwitching2System;

// The serial channel's mux service callback: info is {mux port, position}. Notifications (bit 4 of the
// operation) record the position that another service set; questions are answered kMuxAllow or kMuxVeto.
uint32_t SerialChannelMuxCallbackFunc(uint32_t operation, uint8_t* info, uint32_t* scratch);
void SerForceSetMux(uint8_t port, uint8_t position);
void OnSerCmdSetSerMux(SerChannelInst* instance, const SerMuxRequest* request, SerMuxResponse* response);
void OnSerCmdSetSerRoutingMux(SerChannelInst* instance, const SerRoutingMuxRequest* request,
                              SerRoutingMuxResponse* response);
void SerResetMux(SerChannelInst* instance);
void SerInitMux();

// Connection ping.
void SerResetPingTimer(SerChannelInst* instance);
// The timer error, or else the ping event bit (also stored in *pingEvent).
uint32_t SerCreatePingTimer(uint8_t port, LxTimer* timer, uint32_t* pingEvent);
LxStatus EnableSerPing(LxTimer* timer);
LxStatus DisableSerPing(LxTimer* timer);
uint32_t SerPingImp(uint8_t channelId);
void SerPingTimerExpiry(uintptr_t port);
void SerPingEventHandler(uint32_t bit, GPEventEntry* entry, uint32_t mode);
