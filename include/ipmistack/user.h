// What a host calls of the user module: its start, memory size and persistent-record rows, the whole-record
// write of a user's stored settings, the encryption of stored user data and the OEM user-change hook.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

struct UserRecord;

// Results of the start, the whole-record write and the encryption of stored user data.
inline constexpr uint32_t kUserInfoOk = 0;
inline constexpr uint32_t kUserInfoFailed = 1;

// Start row: builds the user table from the account store and persistent storage; kUserInfoOk when ready.
IPMI_API uint32_t UserInfoInit(void);
// Size row: bytes the user table needs; keeps the memory ID.
IPMI_API uint32_t UserInfoCalcMemSize(uint8_t memoryId);
// Persistent-record rows; each returns the PS ID, FFh when the registration was refused.
IPMI_API uint8_t RegisterUserInfoPSID(void);
IPMI_API uint8_t RegisterUserEncryptIVKeyPSID(void);
// Writes the user's whole stored record (access and payload bytes) from the record; kUserInfoOk written,
// kUserInfoFailed when three writes failed. A reset to default changes the table only: the host stores the marked
// records with it.
IPMI_API uint32_t UserInfoUpdateUserConfig(uint8_t index, const UserRecord* record);

// One AES-128-CBC block of stored user data (length 16 or 20) under a fresh random key and iv, both handed
// back; kUserInfoOk done, kUserInfoFailed on a cipher failure (out untouched).
IPMI_API uint32_t UserInfoEncryptData(uint32_t length, const uint8_t* in, uint8_t* out, uint8_t iv[16],
                                      uint8_t key[16]);
// The reverse; mode 0 reads data stored before encryption existed (XOR with the stored-data pass phrase).
IPMI_API uint32_t UserInfoDecryptData(uint32_t length, const uint8_t* in, uint8_t* out, const uint8_t iv[16],
                                      const uint8_t key[16], uint8_t mode);

// Called with the user ID after each user-change event has been applied; null removes the hook.
using OemUserChangeFn = void (*)(uint8_t userId);
IPMI_API void OemUserChangeFnCallback(OemUserChangeFn fn);
