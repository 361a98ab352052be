// Common services shared by many modules: the controller's own system parameters (its slave address and
// the system GUID, kept in one persistent record), the results of Get Self Test Results, the
// manufacturing-test mode, and the SMS message flags with the SMS_ATN signal of the system interface.
// The host's rows and the customer wrappers are in ipmistack/common.h.
#pragma once

#include <cstdint>

#include "core/deferred.h"
#include "ipmistack/common.h"

// The persistent record of the system parameters, byte-exact in the NVRAM.
inline constexpr uint8_t kDefaultBMCSlaveAddress = 0x20;
inline constexpr uint32_t kSysGUIDBytes = 16;
inline constexpr uint32_t kSystemPSRecordBytes = 1 + kSysGUIDBytes;  // slave address, GUID in stored order
inline constexpr uint8_t kIPMBAddressNotSet = 0xFF;

// Results of the record's own calls.
inline constexpr uint32_t kCommonOk = 0;
inline constexpr uint32_t kCommonFailed = 1;

uint8_t GetControllerAddress();
void SetControllerAddress(uint8_t address);  // the RAM copy only
// The controller address until an IPMB address has been set.
uint8_t GetControllerIPMBAddress();
void SetControllerIPMBAddress(uint8_t address);
// The stored slave address; 1 when the record cannot be loaded.
uint32_t GetBMCSA(uint8_t* address);
// Stores {address, RAM GUID} and then takes the address into RAM; kCommonOk, or kCommonFailed when the write failed.
uint32_t SetBMCSA(uint8_t address);
// The GUID as reported: stored order on a platform that passes the identity test, otherwise with its first
// three fields byte-reversed.
void GetSysGUID(uint8_t guid[kSysGUIDBytes]);
// Stores {RAM address, guid} and takes it into RAM; nothing is written when it is unchanged. kCommonOk, or
// kCommonFailed.
uint32_t SetSysGUID(const uint8_t guid[kSysGUIDBytes]);

// Standard self-test codes.
inline constexpr uint8_t kSelfTestNoError = 0x55;
inline constexpr uint8_t kSelfTestCorruptedDevice = 0x57;
inline constexpr uint8_t kSelfTestFatalHardware = 0x58;
// Detail bits of code 57h.
inline constexpr uint8_t kSelfTestSelDevice = 0x80;
inline constexpr uint8_t kSelfTestSdrDevice = 0x40;
inline constexpr uint8_t kSelfTestFruDevice = 0x20;
inline constexpr uint8_t kSelfTestInternalUseArea = 0x04;
// Kinds of the extended self-test masks, each a pair of words.
inline constexpr uint32_t kSelfTestKindDevice = 0x80;
inline constexpr uint32_t kSelfTestKindExtended = 0xC0;
inline constexpr uint32_t kSelfTestWordsPerKind = 2;
// Bits of word 0 of the device kind.
inline constexpr uint32_t kSelfTestDiscreteInitFailed = 0x1000;
inline constexpr uint32_t kSelfTestFanCtrlInitFailed = 0x400;

// 58h replaces what was stored; 57h accumulates detail bits; other codes are refused with a log line.
void SetStdSelfTestError(uint8_t code, uint8_t detail);
void GetStdSelfTestError(uint8_t* code, uint8_t* detail);
// ORs bits into word `index` (0 or 1) of the kind's pair; other kinds and indexes are ignored.
void SetSelfTestError(uint32_t kind, uint32_t index, uint32_t bits);
// Copies the kind's pair; for another kind `out` is left as it is.
void GetSelfTestError(uint32_t kind, uint32_t out[kSelfTestWordsPerKind]);

void SetManufacturingTestMode(uint32_t mode);
uint32_t IsInManufacturingTestMode();

// SMS message flags, indexed by their bit in the Get Message Flags response.
inline constexpr uint8_t kSMSFlagCount = 8;
inline constexpr uint8_t kSMSFlagReceiveMessage = 0;
inline constexpr uint8_t kSMSFlagEventBufferFull = 1;
inline constexpr uint8_t kSMSFlagWatchdogPreTimeout = 3;

// The system interface's SMS_ATN switch: 1 sets, 0 clears.
using SMSATNService = void (*)(uint32_t state);

// Clears the flags and registers the persistent high-speed event that brings SMS_ATN in line; 0.
uint32_t InitSMSAPI();
void Register_SMS_ATN_Service(SMSATNService service);
void SetSMSMessageFlag(uint8_t index);
void ClearSMSMessageFlag(uint8_t index);
// Clears every flag whose mask byte is non-zero.
void ClearSMSMessageFlagEx(const uint8_t mask[kSMSFlagCount]);
void GetSMSMessageFlags(uint8_t out[kSMSFlagCount]);
// Raises the SMS event; the result of SetGPTaskEvent.
uint32_t SyncSMS_ATN_Status();
// The event's callback on the high-speed event task: SMS_ATN := any flag set.
void SMSATNEventHandler(uint32_t bit, GPEventEntry* entry, uint32_t mode);
void SMSUpdateATNStatus();
