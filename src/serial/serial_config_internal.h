// What the serial configuration's store and its parameter table share: the checks a stored or requested
// value must pass, the writes to persistent storage, and the port facts the checks need.
#pragma once

#include <cstdint>
#include <mutex>

#include "serial/serial_config.h"

// The authentication types each privilege level (callback, user, operator, administrator, OEM) may enable:
// none, MD2, MD5, straight password and OEM.
inline constexpr uint8_t au8SerConfigAuthTypeEnableMask[5] = {0x37, 0x37, 0x37, 0x37, 0x37};
inline constexpr uint8_t kSerCallbackAuthRefused = 0xC8;  // bits 7, 6 and 3
inline constexpr uint8_t kSerModeReservedBits = 0x78;
inline constexpr uint8_t kSerTimeoutMask = 0x0F;
inline constexpr uint8_t kSerTerminationInactivity = 0x02;
inline constexpr uint8_t kSerFlowShift = 6;
inline constexpr uint8_t kSerFlowMask = 0xC0;
inline constexpr uint8_t kSerBitRateMask = 0x0F;
inline constexpr uint8_t kSerMuxCtl1Mask = 0x06;
inline constexpr uint8_t kSerMuxCtl2Mask = 0x0A;
inline constexpr uint8_t kSerAccessMask = 0x07;
inline constexpr uint8_t kSerPrivilegeMask = 0x0F;

// What the UART driver tells of a port; a port it does not know has neither flow control nor a mux.
struct SerPortFacts {
  uint8_t flowControl;  // 0 none, 1 RTS/CTS only, 2 XON/XOFF only, 3 both
  bool multiplexable;
};
SerPortFacts SerGetPortFacts(uint8_t port);

// The value checks, shared by the parameters and the start-up check of a stored record.
bool SerCommSettingsValid(uint8_t flowByte, uint8_t bitRateByte, const SerPortFacts& port);
bool SerMuxControlValid(uint8_t control1, uint8_t control2, const SerPortFacts& port);
bool SerTerminalConfigValid(uint8_t byte1, uint8_t byte2);

// Held from a change of the area to the end of its write: the checksum of a partial write covers every port,
// so a change of another port must not fall between the two. Taken after the channel's lock.
std::mutex& SerConfigAreaLock();

// The area of port p begins at byte 19 x p.
uint16_t SerConfigAreaOffset(uint8_t port);
// Writes length bytes of the area from offset: the whole area instead while an earlier write failed.
bool SerConfigWriteBytes(uint16_t offset, uint16_t length);
bool SerConfigWriteAll();
// Every port's record from its defaults, in memory only.
void SerFillAllDefaults();

// The port index of an instance, as a byte.
uint8_t SerPortOf(SerChannelInst* instance);
