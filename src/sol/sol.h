// Serial over LAN inside the library: the payload handler and activation, the packet engine that carries the
// console both ways, and the state manager that ties SOL to the host's serial port and runs the SOL task.
#pragma once

#include <atomic>
#include <cstdint>

#include "ipmistack/channel.h"
#include "ipmistack/os.h"
#include "ipmistack/sol.h"

// One payload instance (1), served by SOL identifier 0.
inline constexpr uint8_t kSOLPayloadInstance = 1;
inline constexpr uint8_t kSOLIdentifier = 0;
inline constexpr uint8_t kSOLInstanceCount = 1;
inline constexpr uint8_t kSOLNoIdentifier = 5;       // the instance is not served
inline constexpr uint8_t kSOLIdentifierBusy = 0xFF;  // the mapping's semaphore was not free
inline constexpr ChannelHandle kSOLNoSession = 0xFF;

// Sizes announced at activation and used by the engine.
inline constexpr uint16_t kSOLInboundPayloadSize = 50;
inline constexpr uint16_t kSOLOutboundPayloadSize = 255;
inline constexpr uint16_t kSOLHeaderBytes = 4;
inline constexpr uint16_t kSOLDefaultPayloadPort = 623;
inline constexpr uint16_t kSOLNoVlan = 0xFFFF;
inline constexpr uint8_t kSOLPayloadVersion = 0x10;
inline constexpr uint32_t kSOLShortWaitTicks = 2;

// SOL event flags ("SOLTask0").
inline constexpr uint32_t kSOLEventResend = 0x4;
inline constexpr uint32_t kSOLEventAck = 0x100;
inline constexpr uint32_t kSOLEventNack = 0x200;
inline constexpr uint32_t kSOLEventNackUnavailable = 0x800;
inline constexpr uint32_t kSOLEventOutboundData = 0x1000;
inline constexpr uint32_t kSOLEventNackBreak = 0x2000;
inline constexpr uint32_t kSOLEventRetry = 0x10000;
inline constexpr uint32_t kSOLEventSessionClosed = 0x20000;
inline constexpr uint32_t kSOLEventPowerOn = 0x40000;
inline constexpr uint32_t kSOLEventPowerOff = 0x80000;
inline constexpr uint32_t kSOLEventHardReset = 0x100000;
// A mux switch to the system closed SOL while its semaphore was taken: the task closes it.
inline constexpr uint32_t kSOLEventForcedOut = 0x200000;
inline constexpr uint32_t kSOLAckEventMask = 0x2F00;

// The SOL packet header (wire format).
struct SOLPacketHeader {
  uint8_t sequence;
  uint8_t ackSequence;
  uint8_t acceptedCount;
  uint8_t status;
};
static_assert(sizeof(SOLPacketHeader) == 4, "the SOL header is four bytes on the wire");

// Status bits of the header.
inline constexpr uint8_t kSOLStatusNack = 0x40;
inline constexpr uint8_t kSOLStatusUnavailable = 0x20;
inline constexpr uint8_t kSOLStatusBreak = 0x10;
inline constexpr uint8_t kSOLStatusDeassertCts = 0x08;
inline constexpr uint8_t kSOLStatusDeassertDcdDsr = 0x04;
inline constexpr uint8_t kSOLStatusDropInbound = 0x02;
inline constexpr uint8_t kSOLStatusFlushOutbound = 0x01;
inline constexpr uint8_t kSOLSequenceMask = 0x0F;
inline constexpr uint8_t kSOLMaxSequence = 15;

// Payload flags passed with every packet.
inline constexpr uint8_t kSOLPayloadEncrypt = 0x01;
inline constexpr uint8_t kSOLPayloadAuthenticate = 0x02;

// ---- Packet engine ----

struct SOLOutboundHandler {
  uint8_t retriesLeft;
  uint8_t retryInterval;  // ticks; 0 = no ACK is waited for
  uint8_t sequence;       // of the packet awaiting an ACK, 0 = none
  uint8_t lastSequence;
  uint8_t count;
  uint8_t payloadFlags;
  LxTimer retryTimer;
  uint8_t* data;
  uint8_t packet[kSOLHeaderBytes + kSOLOutboundPayloadSize];
  uint8_t lastCopyRefused;  // 1 when the session layer was too busy to take the packet's last copy
  uint8_t busyCopies;       // copies of the outstanding packet refused as busy that spent no retry
};

struct SOLInboundHandler {
  uint8_t inProgress;     // sequence of the console packet being written to the host, 0 = none
  uint8_t lastAccepted;   // for duplicate detection
  uint8_t acceptedCount;  // the count the ACK carries
  uint8_t nackSequence;
  uint8_t lineState;  // kSOLStatusDeassertCts, kSOLStatusDeassertDcdDsr
  uint8_t hostPoweredOff;
  uint8_t data[kSOLInboundPayloadSize];
  LxTimer breakTimer;
};

inline constexpr uint32_t kSOLBreakTicks = 30;
inline constexpr uint32_t kSOLNackPauseTicks = 10;
inline constexpr uint32_t kSOLDataSendWaitMs = 2;
inline constexpr uint32_t kSOLAckSendWaitMs = 30;
inline constexpr uint32_t kSOLSendAttempts = 5;

extern SOLOutboundHandler G_sSOLOutboundHandler;
extern SOLInboundHandler G_sSOLInboundHandler;

uint32_t SOLInboundHandlerCreate();
uint32_t SOLOutboundHandlerCreate();
uint32_t SOLInboundHandlerInit(uint8_t identifier);
uint32_t SOLOutboundHandlerInit(uint8_t identifier, uint8_t encrypt, uint8_t authenticate);
uint32_t SOLInboundHandlerReset(uint8_t identifier);
uint32_t SOLOutboundHandlerReset(uint8_t identifier);
// The intake of one console packet from the session holding SOL; the caller holds the SOL semaphore.
void SOLInboundIntake(const uint8_t* packet, uint16_t length);
void SOLInboundRecAckNack(uint8_t identifier, uint8_t nack, uint8_t sequence, uint8_t count);
void SOLInboundRecRTS(uint8_t identifier, uint8_t bit);
void SOLInboundRecDCDDSR(uint8_t identifier, uint8_t bit);
void SOLInboundRecDropInbound(uint8_t identifier, uint8_t bit);
void SOLInboundRecFlushOutbound(uint8_t identifier, uint8_t bit);
void SOLInboundRecData(uint8_t identifier, uint8_t sequence, const uint8_t* data, uint8_t count);
// Modes of SOLOutboundSendData.
inline constexpr uint8_t kSOLSendNew = 0;
inline constexpr uint8_t kSOLSendAgain = 1;
// Both answer kSOLSent when the packet, with the answers of ackBits in it, went out (or nothing was due),
// else the failing layer's result; the SOL task keeps the answers of a failed send due for its next tick.
inline constexpr uint32_t kSOLSent = 0;  // the payload manager's "sent"
uint32_t SOLOutboundSendData(uint8_t identifier, uint8_t mode, uint8_t retry, uint32_t ackBits);
uint32_t SOLOutboundSendAckNack(uint8_t identifier, uint32_t ackBits);
void SOLInboundFree(uint8_t identifier);
void SOLOutboundFlush(uint8_t identifier);
void SOLOutboundHandlerSetAuthConfig(uint8_t identifier, uint8_t authentication);
void SOLOutboundHandlerSuspResumeEncrypt(uint8_t identifier, uint8_t suspend);
void SetInBoundNackSeq(uint8_t identifier, uint8_t sequence);
void SOLSetPowerStatus(uint8_t identifier, uint8_t off);
uint8_t* GetInBoundBuffer(uint8_t identifier);
uint8_t* GetOutboundBuffer(uint8_t identifier);
LxTimer* GetSerBreakTimer(uint8_t identifier);
void SOLUnsetBreak(uintptr_t identifier);
void SOLOutboundTimerExpiry(uintptr_t identifier);

// ---- Payload handler and activation ----

extern LxSemaphore G_txSOLSemaphore;
extern LxEventFlags G_txSOLEvent;
extern LxSemaphore G_txSOLPayloadInstSemaphore;
extern LxSemaphore G_inst2SOLIdSemaphore;
extern uint8_t G_au8ReqIdentifier2SOLIdentifier[kSOLInstanceCount];
extern int32_t G_ActivatedChannelNumber[kSOLInstanceCount];

// Software messages about console sessions.
inline constexpr uint32_t kSwMsgConsoleSessionCreated = 317;
inline constexpr uint32_t kSwMsgConsoleSessionTimeout = 318;
inline constexpr uint32_t kSwMsgConsoleSessionTerminated = 319;
inline constexpr uint32_t kSOLMessageNameBytes = 64;
struct SOLSessionMessage {
  char userName[kSOLMessageNameBytes];
  char interfaceName[kSOLMessageNameBytes];
};
static_assert(sizeof(SOLSessionMessage) == 128, "the console-session message is 128 bytes");

uint32_t SOLPayloadHandlerCallBackFunc(uint32_t operation, void* request, void* response, uint32_t context,
                                       uint32_t wait);
uint32_t SOLForceOutSOL(uint8_t identifier);
LxStatus ResetSOLToDefault();
uint8_t SOLGetIdentifier(uint8_t instance);
uint8_t IsValidPayloadInstance(uint8_t instance);
LxStatus SetChannelHandleByPayloadIdentifier(uint8_t identifier, ChannelHandle handle, LxWaitOption wait);
uint8_t IsDuplicateChannelHandle(ChannelHandle handle);
uint8_t IsForeignChannelHandle(ChannelHandle handle);
void SOLPowerChangeServiceFunc(uint8_t change);
uint32_t SOLLoadIdentifier();
// The software message of a console session's start, time-out or end; one the dispatcher refuses is logged.
void SOLSendSessionMessage(uint32_t number, const char* userName, const char* interfaceName);

// ---- State manager and serial side ----

inline constexpr uint8_t kSOLStateIdle = 0;
inline constexpr uint8_t kSOLStateActive = 1;
inline constexpr uint8_t kSOLStateCli = 2;

// Written by the payload commands and the SOL task, read from any thread (IsInSOLAPI).
struct SOLStateManager {
  std::atomic<uint8_t> state;
  std::atomic<ChannelHandle> sessionHandle;
};
extern SOLStateManager G_sSOLStateManager;

// Modes of SOLSwitchSerMode.
inline constexpr uint8_t kSOLSerModeToSol = 0;
inline constexpr uint8_t kSOLSerModeToSerial = 2;
// Handshake argument: 0 asserts RTS; Deactivate Payload passes 2.
inline constexpr uint8_t kSOLHandshakeDeactivate = 2;

struct SOLSerMuxInfo {
  uint8_t currentPosition;
  uint8_t previousPosition;
  uint8_t muxFlags;  // bit (7 - position) blocks a switch there; bit 0 the initial position is applied
  uintptr_t serviceHandle;
  SOLMuxPositionHook currentHook;
  SOLMuxNotifyHook enteredHook;
  SOLMuxNotifyHook leavingHook;
  SOLMuxNotifyHook leftHook;
};
extern SOLSerMuxInfo G_sSOLSer;
inline constexpr uint8_t kSOLMuxFlagInitialised = 0x01;

void SOLStateManagerCreate();
uint8_t IsInSOL(uint8_t identifier);
uint8_t IsInCLI(uint8_t identifier);
ChannelHandle SOLGetSessionHandle(uint8_t identifier);
uint8_t SOLIntoSOL(uint8_t identifier, ChannelHandle handle, uint8_t handshake, uint8_t encrypt, uint8_t authenticate);
uint8_t SOLOutSOL(uint8_t identifier, uint8_t handshake);
uint8_t SOLForceOutSOLImpl(uint8_t identifier);
uint32_t SOLTimeOutOutSOL(uint8_t identifier);
uint8_t SOLSwitchSerMode(uint8_t identifier, uint8_t mode, uint8_t handshake);
uint32_t SOLSerCreate();
uint32_t SOLInitMux();
// kSOLMuxSwitched, also when the port is there already, or kSOLMuxNotSwitched when the mux service refused.
inline constexpr uint8_t kSOLMuxSwitched = 0;
inline constexpr uint8_t kSOLMuxNotSwitched = 1;
uint8_t SOLForceSetMux(uint8_t muxPort, uint8_t position);
uint32_t SOLMuxCallBackFunc(uint32_t operation, uint8_t* info, uint32_t* scratch);
// The serial port the SOL port shares: kSOLOwnUART when it has a UART of its own.
inline constexpr uint8_t kSOLInfoUnknown = 0xFE;  // the driver could not say
uint8_t SOLSharedSerialPort();
