// RMCP+ confidentiality: AES-CBC-128 and xRC4 payload encryption of an established session, and the RC4
// primitive that xRC4 is built on.
#pragma once

#include <cstdint>

struct SessionSlot;

inline constexpr uint8_t kConfidentialityNone = 0;
inline constexpr uint8_t kConfidentialityAesCbc128 = 1;
inline constexpr uint8_t kConfidentialityXrc4_128 = 2;
inline constexpr uint8_t kConfidentialityXrc4_40 = 3;
inline constexpr uint32_t kAesOutputRoom = 292;
inline constexpr uint32_t kXrc4OutputRoom = 280;

// The RC4 permutation and its two indexes.
struct XRC4State {
  uint8_t s[256];
  uint8_t i;
  uint8_t j;
};

void XRC4KeyPrepare(const uint8_t* key, uint32_t keyLength, XRC4State* state);
void XRC4Imp(uint8_t* data, uint32_t length, XRC4State* state);
void XRC4(const uint8_t* key, uint32_t keyLength, uint8_t* data, uint32_t length);

// Clears both xRC4 data offsets when the algorithm is an xRC4 one; called when a session becomes active.
void IPMISessionCtrl20EncryptParamInit(uint8_t algorithm, SessionSlot& slot);

// Results of the payload encryption and decryption, where 1 is the success.
inline constexpr uint32_t kPayloadCryptFailed = 0;
inline constexpr uint32_t kPayloadCryptOk = 1;
// Encrypts length bytes of data into out (room bytes): kPayloadCryptOk with *outLength, kPayloadCryptFailed
// (*outLength 0).
uint32_t IPMISessionCtrl20EncryptPayload(SessionSlot& slot, const uint8_t* data, uint32_t length, uint8_t* out,
                                         uint32_t room, uint32_t* outLength);
// Decrypts a payload of length bytes into out (room bytes): kPayloadCryptOk with *outLength, kPayloadCryptFailed
// (*outLength 0).
uint32_t IPMISessionCtrl20DecryptPayload(SessionSlot& slot, const uint8_t* payload, uint32_t length, uint8_t* out,
                                         uint32_t room, uint32_t* outLength);
