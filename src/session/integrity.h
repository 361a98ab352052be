// RMCP+ integrity: the session trailer of an authenticated datagram (pad, pad length, next header, integrity
// code) added to outbound and verified on inbound datagrams with the session's integrity algorithm and K1.
#pragma once

#include <cstdint>

struct SessionTable;
struct SessionSlot;

inline constexpr uint8_t kIntegrityNone = 0;
inline constexpr uint8_t kIntegrityHmacSha1_96 = 1;
inline constexpr uint8_t kIntegrityHmacMd5_128 = 2;
inline constexpr uint8_t kIntegrityMd5_128 = 3;
inline constexpr uint8_t kIntegrityHmacSha256_128 = 4;
inline constexpr uint8_t kIntegrityNextHeader = 0x07;
inline constexpr uint8_t kIntegrityPadByte = 0xFF;
inline constexpr uint32_t kHmacOutputMaxBytes = 32;

// The code length of an integrity algorithm (0 for none or an unknown one).
uint8_t IntegrityCodeLength(uint8_t algorithm);

// HMAC of algorithms 1, 2 and 4 into out (room for 32 bytes): kAuthCodeNotComputed for another algorithm or a
// failure. Here 0 is the success; the trailer's functions below answer 1 for theirs.
inline constexpr uint32_t kAuthCodeComputed = 0;
inline constexpr uint32_t kAuthCodeNotComputed = 1;
uint32_t IPMISessionCtrl20GetAuthCode(uint8_t algorithm, const uint8_t* data, uint32_t length, const uint8_t* key,
                                      uint32_t keyLength, uint8_t* out);
inline constexpr uint32_t kTrailerNotAdded = 0;
inline constexpr uint32_t kTrailerAdded = 1;
inline constexpr uint32_t kTrailerInvalid = 0;
inline constexpr uint32_t kTrailerValid = 1;
// Appends the trailer at covered + coveredLength, with room bytes available there: kTrailerAdded with
// *trailerLength (0 without integrity), else kTrailerNotAdded.
uint32_t IPMISessionCtrl20AddAuthCode(const SessionSlot& slot, uint8_t* covered, uint32_t coveredLength, uint32_t room,
                                      uint32_t* trailerLength);
// Pad, pad length and next header of a trailer that starts after lengthBeforePad bytes of the datagram:
// kTrailerValid or kTrailerInvalid.
uint32_t IPMISessionCtrl20VerifySessTrailer(const uint8_t* datagram, uint32_t lengthBeforePad, uint32_t total);
// The datagram (session header on, total bytes) with its trailer of trailerLength bytes: kTrailerValid or
// kTrailerInvalid.
uint32_t IPMISessionCtrl20VerifyAuthCode(const SessionSlot& slot, const uint8_t* datagram, uint32_t total,
                                         uint32_t trailerLength);
