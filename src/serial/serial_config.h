// The serial/modem configuration of every serial port: the persistent 19-byte record of each port (kept as
// one persistent record for all ports), its defaults and start-up checks, the parameter table behind Set and
// Get Serial/Modem Configuration, the terminal-mode configuration, and the reset of the serial channels.
#pragma once

#include <cstddef>
#include <cstdint>

struct SerChannelInst;

// The persistent record of one port; byte-exact on disk.
struct SerNVConfig {
  uint8_t authTypeEnables[5];  // callback, user, operator, administrator, OEM
  uint8_t connectionMode;      // bit 7 direct connection, bits 2:0 kSerModeBasic or kSerModeTerminal
  uint8_t inactivityTimeout;   // bits 3:0, units of 30 s, 0 none
  uint8_t sessionTermination;  // bit 1 inactivity time-out enabled
  uint8_t flowControl;         // bits 7:6: 0 none, 1 RTS/CTS, 2 XON/XOFF
  uint8_t bitRate;             // bits 3:0, IPMI bit-rate code 6-10
  uint8_t muxControl1;         // bits 2:1 EMS detection
  uint8_t muxControl2;         // bit 1 connection ping, bit 3 escape switching
  uint8_t terminalConfig[2];   // laid out as kTerm* below
  uint8_t channelAccess;       // non-volatile channel access byte
  uint8_t privilegeLimit;      // bits 3:0, 1-4
  uint8_t param51[3];          // port number, channel and first routing, channel given and second routing
};
inline constexpr uint32_t kSerNVConfigBytes = 19;
static_assert(sizeof(SerNVConfig) == kSerNVConfigBytes, "a port's record is 19 bytes on disk");
static_assert(offsetof(SerNVConfig, terminalConfig) == 12 && offsetof(SerNVConfig, channelAccess) == 14 &&
                  offsetof(SerNVConfig, param51) == 16,
              "the record's layout is fixed");

// Connection modes (bits 2:0 of the connection mode byte).
inline constexpr uint8_t kSerModeBasic = 1;
inline constexpr uint8_t kSerModeTerminal = 4;
inline constexpr uint8_t kSerModeDirect = 0x80;

// Terminal configuration, byte 1.
inline constexpr uint8_t kTermCfgLineEdit = 0x20;
inline constexpr uint8_t kTermCfgDelCtrlMask = 0x0C;
inline constexpr uint8_t kTermCfgDelCtrlShift = 2;
inline constexpr uint8_t kTermCfgEcho = 0x02;
inline constexpr uint8_t kTermCfgHandshake = 0x01;
inline constexpr uint8_t kTermCfgTargetMask = 0xC0;  // parameter 29: which configuration is set
inline constexpr uint8_t kTermCfgTargetVolatile = 0x00;
inline constexpr uint8_t kTermCfgTargetNonVolatile = 0x40;
inline constexpr uint8_t kTermCfgTargetFromNonVolatile = 0x80;
// Terminal configuration, byte 2.
inline constexpr uint8_t kTermCfgOutputNewlineShift = 4;
inline constexpr uint8_t kTermCfgInputNewlineMask = 0x0F;

// Mux switch control byte 2.
inline constexpr uint8_t kSerMuxCtlPing = 0x02;
inline constexpr uint8_t kSerMuxCtlEscape = 0x08;
// Parameter 51 byte 3: the channel number is given (with escape switching: the port is shared).
inline constexpr uint8_t kSerParam51ChannelGiven = 0x80;

// The area of all ports (G_u8SerInstCnt x 19 bytes) and its persistent-storage ID.
extern uint8_t* G_au8SerConfig;
extern uint8_t G_u8PSSerCfgID;

// Serial/Modem Configuration parameters the table serves.
inline constexpr uint8_t kSerParamCount = 55;
inline constexpr uint8_t kSerParamRevision = 0x11;
inline constexpr uint8_t kSerParamMaxData = 18;

// Data access 401h (Set Serial/Modem Configuration).
struct SerConfigSetRequest {
  uint8_t channelId;
  uint8_t parameter;
  uint8_t length;
  uint8_t data[kSerParamMaxData];
};
struct SerConfigSetResponse {
  uint8_t completionCode;
};
// Data access 402h (Get Serial/Modem Configuration).
struct SerConfigGetRequest {
  uint8_t channelId;
  uint8_t reserved;
  uint8_t parameter;
  uint8_t setSelector;
  uint8_t blockSelector;
};
struct SerConfigGetResponse {
  uint8_t completionCode;
  uint8_t revision;
  uint8_t length;
  uint8_t data[kSerParamMaxData];
};
// Data access 40Eh (terminal "TCFG" setting): the two configuration bytes.
struct SerTcfgSetRequest {
  uint8_t length;
  const uint8_t* data;
};
struct SerTcfgSetResponse {
  uint8_t completionCode;
  uint8_t length;
};
// Data access 40Dh (terminal "TCFG" query): buffer receives the volatile, then the non-volatile configuration.
inline constexpr uint8_t kSerTcfgQueryBytes = 4;
struct SerTcfgGetResponse {
  uint8_t completionCode;
  uint8_t length;
  uint8_t* buffer;
};

// The host's persistent-storage row "SerConfig": one record of 19 bytes per serial port.
uint8_t RegisterSerConfigPSID();
// Allocates the area, loads it and checks each port; kSerOk, or kSerFailed when the area cannot be allocated.
uint32_t SerNonVolatileConfigInit();
SerNVConfig* GetSerNonVolatileConfigCache(uint8_t port);
void CopyNonVolatileToVolatile(SerChannelInst* instance);
// kSerOk written or unchanged, kSerFailed the write failed.
uint32_t SerSetNonVolatileChannelAccessMode(SerChannelInst* instance, uint8_t value);
uint32_t SerSetNonVolatileChannelMaxPriv(SerChannelInst* instance, uint8_t value);
// 1 when the port shares the line with the host (escape switching and parameter 51's channel given).
uint32_t SerIsPortSharing(SerChannelInst* instance);
// buffer[index + offset] := (old & ~mask) | value; returns buffer.
uint8_t* SerSetRamConfig(uint8_t* buffer, uint32_t index, uint32_t offset, uint8_t mask, uint8_t value);
// Applies every terminal setting, then copies the two bytes into the volatile configuration.
void SerCmdInitTerminalVolatileConfig(SerChannelInst* instance, uint8_t length, const uint8_t data[2]);
// Applies only the settings that differ, then copies.
void SerCmdSetTerminalVolatileConfig(SerChannelInst* instance, uint8_t length, const uint8_t data[2]);
// Every serial channel back to its defaults (OEM reset to default of the serial module).
void ResetSerChannelToDefault();

// The data-access handlers the serial channel calls.
void OnSerCmdSetSerConfig(SerChannelInst* instance, const SerConfigSetRequest* request, SerConfigSetResponse* response);
void OnSerCmdGetSerConfig(SerChannelInst* instance, const SerConfigGetRequest* request, SerConfigGetResponse* response);
void OnSerTASCSetCmdTCFG(SerChannelInst* instance, const SerTcfgSetRequest* request, SerTcfgSetResponse* response);
void OnSerTASCGetCmdTCFG(SerChannelInst* instance, const void* request, SerTcfgGetResponse* response);
