// The cipher-suite manager: which RMCP+ cipher suites the controller offers, the highest privilege each suite
// allows per LAN channel, the records of Get Channel Cipher Suites and the matching of an Open Session Request.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

inline constexpr uint8_t kCipherSuiteStandardRows = 20;
inline constexpr uint8_t kCipherSuiteUnused = 0xFF;   // ID of a row that is not offered; ends an OEM table
inline constexpr uint8_t kCipherAlgorithmAny = 0xFF;  // a matching request that takes any algorithm
inline constexpr uint8_t kCipherSuiteRecordBytes = 16;

// One cipher-suite row; the numbering of the algorithms is that of IPMI v2.0.
struct CipherSuiteEntry {
  uint8_t id;
  uint8_t authentication;   // 0 none, 1 HMAC-SHA1, 2 HMAC-MD5, 3 HMAC-SHA256
  uint8_t integrity;        // 0 none, 1 HMAC-SHA1-96, 2 HMAC-MD5-128, 3 MD5-128, 4 HMAC-SHA256-128
  uint8_t confidentiality;  // 0 none, 1 AES-CBC-128, 2 xRC4-128, 3 xRC4-40
};
static_assert(sizeof(CipherSuiteEntry) == 4, "a cipher-suite row is 4 bytes");

// One privilege byte (1-5) per supported suite, standard suites first, in supported-list order.
using CipherSuiteChannelPriv = uint8_t[kCipherSuiteStandardRows];

// Data access 108h: the request and the answer.
struct CipherSuiteRecordRequest {
  uint8_t channelId;
  uint8_t listIndex;  // bit 7: list by cipher suite; bits 5-0: index of the 16-byte block
};
struct CipherSuiteRecordResponse {
  uint8_t completionCode;
  uint8_t channelNumber;
  uint8_t length;  // record bytes + 1
  uint8_t records[kCipherSuiteRecordBytes];
};

// RMCP+ status codes that matching answers.
inline constexpr uint8_t kRmcpStatusInvalidAuthAlgorithm = 0x04;
inline constexpr uint8_t kRmcpStatusInvalidIntegrityAlgorithm = 0x05;
inline constexpr uint8_t kRmcpStatusInvalidConfAlgorithm = 0x10;
inline constexpr uint8_t kRmcpStatusNoCipherSuiteMatch = 0x11;

// Results of the manager's services; matching answers kCipherSuiteOk or an RMCP+ status code (above).
// kCipherSuiteFailed: a bad channel or table, no privilege table, the level unreadable or "ciphert" not got;
// kCipherSuiteBusy: the privilege read did not get "ciphert" within a tick.
inline constexpr uint32_t kCipherSuiteOk = 0;
inline constexpr uint32_t kCipherSuiteFailed = 1;
inline constexpr uint32_t kCipherSuiteBusy = 2;

IPMI_API uint32_t CipherSuiteMgrInit();
IPMI_API uint32_t CipherSuiteMgrRenew();
// standard: 20 rows; oem: rows up to the first ID FFh. Either may be null. kCipherSuiteOk, or
// kCipherSuiteFailed for a standard row ID 20-254.
IPMI_API uint32_t CipherSuiteMgrRegisterSuiteTable(const CipherSuiteEntry* standard, const CipherSuiteEntry* oem);
IPMI_API uint32_t CipherSuiteMgrRegisterChannelPriv(uint8_t channelId, uint8_t* table);
uint32_t CipherSuiteMgrSetChannelPriv(uint8_t channelId, const uint8_t privileges[kCipherSuiteStandardRows]);
uint32_t CipherSuiteMgrGetChannelPriv(uint8_t channelId, uint8_t privileges[kCipherSuiteStandardRows]);
uint32_t CipherSuiteMgrGetCipherSuiteSupportNum(uint8_t channelId, uint8_t unused);
uint32_t CipherSuiteMgrGetCipherSuiteSupportEntry(uint8_t channelId, uint8_t ids[kCipherSuiteStandardRows]);
// kCipherSuiteOk with the Get Channel Cipher Suites data of the list index (at most 16 bytes), or
// kCipherSuiteFailed without a privilege table.
uint32_t CipherSuiteMgrGetRecord(uint8_t channelId, uint8_t listIndex, uint8_t* length, uint8_t* data);
// request: algorithms asked (FFh = any), its ID ignored; privilege: asked (0 = the highest allowed), and the
// privilege of the matched suite when 0 was asked. kCipherSuiteOk with the matched algorithms in request, or a
// status code.
uint32_t CipherSuiteMgrFindMatchedCipherSuite(uint8_t channelId, CipherSuiteEntry* request, uint8_t* privilege);
uint32_t CipherSuiteMgrAccessHandleFunction(uint8_t channelId, uint16_t code, void* in, void* out, uint32_t wait);
// 1 when the platform identity offers suite 0, else 0.
uint32_t CipherSuiteMgrIsSuite0Enabled();
