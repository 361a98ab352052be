// The SOL configuration parameters: the persistent record, the volatile settings and the readers through
// which activation, the packet engine and the serial side see them. The caller holds the SOL semaphore.
#pragma once

#include <cstdint>

// Each (out length, out data) -> 0; lengths 1, 1, 2, 2, 1, 1, 1.
uint32_t GetSOLConfigEnable(uint8_t* length, uint8_t* data);
uint32_t GetSOLConfigAuthentication(uint8_t* length, uint8_t* data);
uint32_t GetSOLConfigCharacterInfo(uint8_t* length, uint8_t* data);
uint32_t GetSOLConfigRetry(uint8_t* length, uint8_t* data);
uint32_t GetSOLConfigNVSerialSettings(uint8_t* length, uint8_t* data);
uint32_t GetSOLConfigVolitaleSerialSettings(uint8_t* length, uint8_t* data);
uint32_t GetSOLConfigSetInProgress(uint8_t* length, uint8_t* data);
// Bits 3:0 of the authentication byte.
uint8_t GetSOLAuthenticationPrivilegeLevel();
// The forcing bits of the authentication byte (bit 7 encryption, bit 6 authentication).
void CheckSOLEncryptStatus(uint32_t* forceEncryption, uint32_t* forceAuthentication);
uint32_t SOLConfigCreate();
uint32_t ResetSOLToDefaultImp();
void SOLPowerOffSetSetInProgress();
