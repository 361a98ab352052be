// The serial channel: one instance per serial port bound to its channel-table row, the five channel
// operations, the channel's data-access answers, the two connection modes behind a table of mode operations,
// and the re-application of the volatile settings after a host power change.
#pragma once

#include <cstdint>

#include "channel/buffered_output.h"
#include "ipmistack/os.h"
#include "ipmistack/records.h"
#include "ipmistack/serial.h"
#include "serial/single_session.h"

struct GPEventEntry;

struct SerNVConfig;

// One output entry: byte 0 the count n, byte 1 the connection mode it was made for, bytes 2..n+1 the bytes.
inline constexpr uint16_t kSerOutputEntryBytes = 250;
inline constexpr uint8_t kSerOutputEntryHeader = 2;
inline constexpr uint8_t kSerOutputMaxBytes = kSerOutputEntryBytes - kSerOutputEntryHeader;
inline constexpr uint8_t kSerOutputDepth = 3;
struct SerOutputEntry {
  uint8_t count;
  uint8_t mode;  // kSerModeBasic or kSerModeTerminal
  uint8_t bytes[kSerOutputMaxBytes];
};
static_assert(sizeof(SerOutputEntry) == kSerOutputEntryBytes, "an output entry fills one queue slot");

// UART modes of RawSerSetMode.
inline constexpr uint32_t kSerUartModeBasic = 1;
inline constexpr uint32_t kSerUartModeTerminal = 2;

// The channel's protocol type while in terminal mode.
inline constexpr uint8_t kSerProtocolTerminal = 9;
inline constexpr uint8_t kSerNoProtocol = 0xFF;
inline constexpr uint8_t kSerNoDevice = 0xFF;

inline constexpr uint8_t kSerNoMemoryId = 0xFF;
inline constexpr uint8_t kSerModeMask = 0x07;  // connection mode bits of the stored mode byte
inline constexpr uint8_t kSerAuthTypeLevels = 5;

// The volatile access byte.
inline constexpr uint8_t kSerAccessModeMask = 0x07;
inline constexpr uint8_t kSerAccessModeDisabled = 0;

// The timer kinds of the channel's timer operation.
inline constexpr uint8_t kSerTimerOutput = 1;
inline constexpr uint8_t kSerTimerPing = 6;
// The ping event of an instance whose ping could not register one (a GP event is a single bit).
inline constexpr uint32_t kNoPingEvent = 0;

// The serial channel's start, its change of mode and a mode's Activate answer kSerOk or kSerFailed.
inline constexpr uint32_t kSerOk = 0;
inline constexpr uint32_t kSerFailed = 1;
// A mode's Encode: the entry is filled (possibly with no bytes), or there is nothing to send.
inline constexpr uint32_t kSerEntryFilled = 1;
inline constexpr uint32_t kSerNothingToSend = 0;

// A mode's ReceiveMsg has one status, which the channel framework does not read.
inline constexpr uint32_t kSerReceived = 0;

// The mode operations, answering as above.
struct SerChannelServiceFuncTable {
  uint32_t (*Activate)(uint8_t channelId);
  uint32_t (*Encode)(uint8_t channelId, uint8_t sessionSlot, IPMIMsg* msg, SerOutputEntry* entry);
  uint32_t (*ReceiveMsg)(uint8_t channelId);
};
extern const SerChannelServiceFuncTable G_aSerChannelBServiceFuncTable;
extern const SerChannelServiceFuncTable G_aSerChannelTServiceFuncTable;

struct SerChannelInst {
  uint8_t channelId;
  uint8_t encodeBufferA[kSerOutputEntryBytes];
  uint8_t encodeBufferB[kSerOutputEntryBytes];
  ChannelBufOutputSM outputSM;
  SerChannelServiceFuncTable modeOps;
  LxTimer pingTimer;
  uint32_t pingEvent;        // kNoPingEvent while the ping has no event
  SingleSessRecord session;  // also holds the volatile access byte and privilege limit
  SerNVConfig* config;
  uint8_t setInProgress;
  uint8_t terminalConfig[2];  // volatile, laid out as the stored one
  uint8_t muxBlockFlags;      // kSerMuxBlockToSystem, kSerMuxBlockToBmc
  uint8_t muxPosition;        // kSerMux* (0 system, 1 BMC, 2 SOL, FFh not set)
  uint8_t previousMuxPosition;
  uint8_t routingMux;
};

extern uint8_t G_u8SerInstCnt;
extern uint8_t G_u8SerMemID;

// The channel operations (rows of the channel table).
void SerChannelReceiveMsg(uint8_t channelId);
// 0 accepted, 3 session slot not 0, 6 channel not usable, else the buffered output's result.
uint32_t SerChannelSendMsg(uint8_t channelId, uint8_t sessionSlot, IPMIMsg* msg);
void SerChannelAsynchronousTransmitReport(uint8_t channelId, uint8_t failed);
void SerChannelTimerExpiry(uint8_t channelId, uint8_t kind);
uint32_t SerChannelDataAccess(uint8_t channelId, uint16_t code, void* in, void* out);

// The buffered output's callbacks.
uint32_t SerChannelEncodeEntry(uint8_t channelId, uint8_t sessionSlot, IPMIMsg* msg, uint8_t* entry);
uint32_t SerChannelTransmitEntry(uint8_t channelId, uint8_t* entry);

SerChannelInst* SerGetInstanceByChannelID(uint8_t channelId);
SerChannelInst* SerGetInstanceByDevID(uint8_t port);
SerChannelInst* SerGetInstanceByTimerEventID(uint32_t eventBit);
uint8_t SerChannelIDToDevID(uint8_t channelId);
uint16_t SerGetDevIDByInstance(const SerChannelInst* instance);
uint8_t SerialChannelNumber();
uint8_t GetSerChannelProtocolType(uint8_t channelId);
void OnSerChannelGetAuthTypeEnable(uint8_t channelId, uint8_t privilege, uint8_t* enables);
// kSerOk, or kSerFailed.
uint32_t SerResetMode(SerChannelInst* instance, uint8_t connectionMode);
void SerResetSessTimeout(SerChannelInst* instance, uint32_t start);

// The host power change: the callback records the code, the work runs on the low-speed event task.
void SerChannelOnPowerStateChange(uint8_t code);
void SerChannelPowerChangeImp(uint32_t bit, GPEventEntry* entry, uint32_t mode);

// The command-support answer (602h): one bit per command.
inline constexpr uint8_t kSerCommandMaskBytes = 16;

// Basic mode (framing and parser).
inline constexpr uint8_t kSerBStart = 0xA0;
inline constexpr uint8_t kSerBStop = 0xA5;
inline constexpr uint8_t kSerBHandshake = 0xA6;
inline constexpr uint8_t kSerBEscape = 0xAA;
inline constexpr uint8_t kSerBEscapeChar = 0x1B;
inline constexpr uint8_t kSerBMaxFrame = 82;  // start and stop included

inline constexpr uint8_t kSerBIdle = 0;
inline constexpr uint8_t kSerBStartSeen = 1;
inline constexpr uint8_t kSerBInFrame = 2;
inline constexpr uint8_t kSerBComplete = 4;

struct BasicCmdHandlerState {
  uint8_t state;
  uint8_t length;
  uint8_t* frame;  // at least kSerBMaxFrame bytes
};
void BasicCmdHandlerInit(BasicCmdHandlerState* state, uint8_t* frame);
void BasicCmdHandlerReset(BasicCmdHandlerState* state);
uint8_t BasicCmdHandlerParse(BasicCmdHandlerState* state, uint8_t byte);

uint32_t SerBChannelActivate(uint8_t channelId);
uint32_t SerBChannelEncode(uint8_t channelId, uint8_t sessionSlot, IPMIMsg* msg, SerOutputEntry* entry);
uint32_t SerBChannelReceiveMsg(uint8_t channelId);
// kSerBDecoded, or kSerBRefused.
inline constexpr uint32_t kSerBDecoded = 1;
inline constexpr uint32_t kSerBRefused = 0;
uint32_t SerBDecodeFrame(const uint8_t* frame, uint16_t length, IPMIMsg* msg);
