// RMCP+ session setup: Open Session and RAKP messages 1-4 over the setup slots of a channel's session table,
// the RAKP codes, and the derivation of the session integrity key and K1/K2.
#pragma once

#include <cstdint>

struct RMCPRecvRecord;

// RMCP+ session-setup payload types.
inline constexpr uint8_t kPayloadOpenSessionRequest = 0x10;
inline constexpr uint8_t kPayloadOpenSessionResponse = 0x11;
inline constexpr uint8_t kPayloadRakp1 = 0x12;
inline constexpr uint8_t kPayloadRakp2 = 0x13;
inline constexpr uint8_t kPayloadRakp3 = 0x14;
inline constexpr uint8_t kPayloadRakp4 = 0x15;

// RMCP+ status codes of session setup.
inline constexpr uint8_t kRakpStatusOk = 0x00;
inline constexpr uint8_t kRakpInsufficientResources = 0x01;
inline constexpr uint8_t kRakpInvalidSessionId = 0x02;
inline constexpr uint8_t kRakpInvalidPayloadType = 0x03;
inline constexpr uint8_t kRakpInvalidRole = 0x09;
inline constexpr uint8_t kRakpUnauthorizedRoleOrPrivilege = 0x0A;
inline constexpr uint8_t kRakpInvalidNameLength = 0x0C;
inline constexpr uint8_t kRakpUnauthorizedName = 0x0D;
inline constexpr uint8_t kRakpInvalidIntegrityCheck = 0x0F;
inline constexpr uint8_t kRakpIllegalParameter = 0x12;

// Entry from the RMCP+ receive path for session-less payload types 10h, 12h and 14h, under the session
// semaphore. Every answer is sent from here.
void IPMISessionCtrl20SessionSetupSM(RMCPRecvRecord* record);
// Authentication code length of an authentication algorithm: 0, 20 (HMAC-SHA1), 16 (HMAC-MD5), 32 (HMAC-SHA256).
uint8_t RakpAuthCodeLength(uint8_t algorithm);
// HMAC of algorithm 1-3 with a 20-byte key: kAuthCodeComputed, or kAuthCodeNotComputed for another algorithm or
// a failure (session/integrity.h).
uint32_t IPMISessionCtrl20CalcHMAC(uint8_t algorithm, const uint8_t* data, uint32_t length, const uint8_t key[20],
                                   uint8_t* out);
// True while the DCMI mode refuses the callback privilege at session setup.
bool RakpDcmiOnlyMode();
// Which step refused a login, for the log line.
enum class RakpFailure : uint8_t { kRakp1Client, kRakp3Client, kRakp3Bmc, kSetupTimeout };
// Logs a failed RMCP+ login and sends the login-failure report (count, event, software message 153).
void RakpReportLoginFailure(RakpFailure kind, const uint8_t* name, uint32_t nameBytes, const void* peer);

struct SessionTable;
struct SessionSlot;
// A setup that ends without its key proved, after its RAKP 2 disclosed a code keyed with the user's password,
// counts as one failed login of that user. The session service calls it whenever a setup slot is closed, with
// the reason it closes; the caller holds the table semaphore.
void RakpCountUnprovenSetup(SessionTable& table, SessionSlot& setup, uint8_t closeReason);
