// The SOL configuration parameters: the persistent record with its defaults and start-up checks, the
// set-in-progress and volatile bit-rate settings, the Set and Get SOL Configuration Parameters commands, and
// the readers the rest of SOL uses. Everything here is read and written under the SOL semaphore.
#pragma once

#include <cstdint>

#include "ipmistack/records.h"

// The persistent record, byte-exact on disk.
struct SOLPSConfig {
  uint8_t enable;              // bit 0
  uint8_t authentication;      // bit 7 force encryption, bit 6 force authentication, bits 3:0 privilege
  uint8_t accumulateInterval;  // 5 ms units
  uint8_t sendThreshold;       // characters
  uint8_t retryCount;          // bits 2:0
  uint8_t retryInterval;       // 10 ms units
  uint8_t nonVolatileBitRate;  // bits 3:0
};
static_assert(sizeof(SOLPSConfig) == 7, "the SOL record is 7 bytes on disk");

inline constexpr uint8_t kSOLParamSetInProgress = 0;
inline constexpr uint8_t kSOLParamEnable = 1;
inline constexpr uint8_t kSOLParamAuthentication = 2;
inline constexpr uint8_t kSOLParamCharacterInfo = 3;
inline constexpr uint8_t kSOLParamRetry = 4;
inline constexpr uint8_t kSOLParamNonVolatileBitRate = 5;
inline constexpr uint8_t kSOLParamVolatileBitRate = 6;
inline constexpr uint8_t kSOLParamActivatingChannel = 7;
inline constexpr uint8_t kSOLParamPayloadPort = 8;
inline constexpr uint8_t kSOLParamRevision = 0x11;

inline constexpr uint8_t kSOLAuthForceEncryption = 0x80;
inline constexpr uint8_t kSOLAuthForceAuthentication = 0x40;
inline constexpr uint8_t kSOLAuthPrivilegeMask = 0x0F;

// Bit-rate codes.
inline constexpr uint8_t kSOLBitRateShared = 0;  // the shared serial channel's rate
inline constexpr uint8_t kSOLBitRate9600 = 6;
inline constexpr uint8_t kSOLBitRate115200 = 0x0A;

inline constexpr uint16_t kSOLMaxTransmitPacketLen = 700;
inline constexpr uint16_t kSOLPacketOverhead = 119;

extern SOLPSConfig G_au8PSSOLConfig;
extern uint8_t G_au8VolatileSOLConfig[2];
extern uint8_t G_u8PSSOLConfigId;
extern uint16_t G_u16MaxTransmitPacketLen;

// The host's persistent-storage row.
uint8_t RegisterSOLConfigPSId();
uint32_t SOLConfigCreate();
uint32_t ResetSOLToDefaultImp();
void SOLPowerOffSetSetInProgress();

// Readers: (out length, out data) -> 0. Lengths 1, 1, 2, 2, 1, 1, 1.
uint32_t GetSOLConfigEnable(uint8_t* length, uint8_t* data);
uint32_t GetSOLConfigAuthentication(uint8_t* length, uint8_t* data);
uint32_t GetSOLConfigCharacterInfo(uint8_t* length, uint8_t* data);
uint32_t GetSOLConfigRetry(uint8_t* length, uint8_t* data);
uint32_t GetSOLConfigNVSerialSettings(uint8_t* length, uint8_t* data);
uint32_t GetSOLConfigVolitaleSerialSettings(uint8_t* length, uint8_t* data);
uint32_t GetSOLConfigSetInProgress(uint8_t* length, uint8_t* data);
uint8_t GetSOLAuthenticationPrivilegeLevel();
uint32_t CheckSOLEncryptStatus(uint32_t* forceEncryption, uint32_t* forceAuthentication);

// Setters: (data length, parameter data) -> completion code.
uint8_t SetSOLConfigSetInProgress(uint8_t length, const uint8_t* data);
uint8_t SetSOLConfigEnable(uint8_t length, const uint8_t* data);
uint8_t SetSOLConfigAuthentication(uint8_t length, const uint8_t* data, uint8_t* changed);
uint8_t SetSOLConfigCharacterInfo(uint8_t length, const uint8_t* data);
uint8_t SetSOLConfigRetry(uint8_t length, const uint8_t* data);
uint8_t SetSOLConfigNVSerialSettings(uint8_t length, const uint8_t* data);
uint8_t SetSOLConfigVolitaleSerialSettings(uint8_t length, const uint8_t* data);

uint8_t CmdSetSOLConfiguration(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetSOLConfiguration(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
