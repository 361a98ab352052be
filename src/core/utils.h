// Pure helpers of the IPMI code: NetFn/LUN and sequence/LUN packing, byte order, bit and byte compares,
// the two CRCs and hex text. None keeps state, takes a lock or fails.
#pragma once

#include <cstdint>
#include <span>

#include "ipmistack/api.h"
#include "ipmistack/records.h"

// Packing: the value in bits 7:2, the LUN in bits 1:0.
uint8_t NetFnLUNCoupleConstruct(uint8_t netFn, uint8_t lun);
uint8_t NetFnLUNCoupleGetNetFn(uint8_t packed);
// Writes only where the pointer is not null.
void NetFnLUNCoupleDecouple(uint8_t packed, uint8_t* netFn, uint8_t* lun);
uint8_t SeqNoLUNCoupleConstruct(uint8_t seq, uint8_t lun);
uint8_t SeqNoLUNCoupleGetSeqNo(uint8_t packed);
void SeqNoLUNCoupleDecouple(uint8_t packed, uint8_t* seq, uint8_t* lun);

// The same fields read straight from a message record. Bit 2 of the NetFn/LUN byte is the NetFn's low bit,
// set for a response (odd NetFn).
inline constexpr uint8_t kLunMask = 0x03;
inline constexpr uint8_t kResponseNetFnBit = 0x04;
constexpr uint8_t NetFnOf(const IPMIMsg& msg) { return msg.NetFnLUN >> 2; }
constexpr uint8_t RsLunOf(const IPMIMsg& msg) { return msg.NetFnLUN & kLunMask; }
constexpr uint8_t RqSeqOf(const IPMIMsg& msg) { return msg.RqSeqLUN >> 2; }
constexpr uint8_t RqLunOf(const IPMIMsg& msg) { return msg.RqSeqLUN & kLunMask; }
constexpr bool IsResponseMsg(const IPMIMsg& msg) { return (msg.NetFnLUN & kResponseNetFnBit) != 0; }
// A message's data, bounded by the record so that a wrong length cannot reach past it.
inline std::span<const uint8_t> MsgData(const IPMIMsg& msg) {
  return {msg.CmdData, msg.CmdDataLen < sizeof msg.CmdData ? msg.CmdDataLen : sizeof msg.CmdData};
}

// Byte order: MSB = network order, LSB = IPMI field order.
void HtoMSB32(uint32_t value, uint8_t out[4]);
void HtoLSB32(uint32_t value, uint8_t out[4]);
void HtoMSB16(uint16_t value, uint8_t out[2]);
uint16_t HtoLSB16(uint16_t value, uint8_t out[2]);  // returns value
uint8_t GetMSB16(uint16_t value);
uint8_t GetLSB16(uint16_t value);
uint16_t MakeUINT16(uint8_t msb, uint8_t lsb);

// Memory areas are carved in whole 32-bit words, so that every record placed in one stays aligned.
constexpr uint32_t RoundUp4(uint32_t bytes) { return (bytes + 3u) & ~3u; }
constexpr uint32_t RoundDown4(uint32_t bytes) { return bytes & ~3u; }

inline constexpr uint8_t kNoBitSet = 0xFF;
// The number of the lowest set bit, or kNoBitSet for 0.
uint8_t GetBitIndex32(uint32_t value);

inline constexpr uint8_t kMemCmpEqual = 0;
inline constexpr uint8_t kMemCmpGreater = 1;
inline constexpr uint8_t kMemCmpLess = 0xFF;
// Three-way compare of the first n bytes, as seen from a.
uint8_t MemCmp(const uint8_t* a, const uint8_t* b, uint8_t n);

// Two's complement of the byte sum, seed counted in: the bytes, the seed and the checksum add up to 0 modulo 256.
// IPMB, the mailbox and the persistent records all close their frames with it.
uint8_t ZeroSumChecksum(std::span<const uint8_t> bytes, uint8_t seed = 0);

// CRC-16/XMODEM (polynomial 1021h, initial 0, no final XOR) and the SMBus PEC CRC-8 (polynomial 07h).
uint16_t CRCCalculation(uint16_t n, const uint8_t* data);
uint8_t CRC8Calculation(uint8_t n, const uint8_t* data);

// out[0], out[1] := the upper-case hex digits of the high and low nibble; returns out[1].
char DigitToASCII(uint8_t value, char out[2]);
// Two digits per byte with one blank between pairs and no terminator; returns 3n - 1 (0 for n = 0).
// Keep n at most 85 so that the count fits in a byte; out must hold 3n - 1 characters.
uint8_t BinToHex(const uint8_t* data, uint8_t n, char* out);

// A hook for error logging that records nothing.
void EmptyErrorLogFun();
// Runs a command line with a time limit through the platform services; offered to customer code.
IPMI_API int SystemWTimeout(const char* command, uint32_t timeout);
