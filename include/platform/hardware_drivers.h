// The driver library: device drivers reached through the device table, and its driver event callbacks.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"
#include "ipmistack/os.h"

// Hands the driver library an event-flag group whose bits it sets for driver callbacks; 0 on success.
IPMI_API int vrelEventHandlerRegister(LxEventFlags* group, uint16_t* eventId);

// The crypto node and memory services of the driver library; two words each, 0 on success.
IPMI_API int vrelCryptoOpenNode(uintptr_t a, uintptr_t b);
IPMI_API int vrelCryptoCloseNode(uintptr_t a, uintptr_t b);
IPMI_API int vrelCryptoEncrypt(uintptr_t a, uintptr_t b);
IPMI_API int vrelCryptoDecrypt(uintptr_t a, uintptr_t b);
IPMI_API int vrelMemoryRead(uintptr_t a, uintptr_t b);
IPMI_API int vrelMemoryWrite(uintptr_t a, uintptr_t b);
IPMI_API int vrelMemRequest(uintptr_t a, uintptr_t b);
IPMI_API int vrelMemRelease(uintptr_t a, uintptr_t b);

// The status register of an interrupt line, named by its device row's three parameters; 0 on success.
IPMI_API int vrelIRQGetStatusReg(uint16_t param1, uint16_t param2, uint32_t param3, uint32_t* status);

// One I2C master write-read; *mode is 0 for a stop between the phases, 1 for a repeated start. A non-zero
// low byte of the result is an IPMI completion code.
inline constexpr uint8_t kIICModeStop = 0;
inline constexpr uint8_t kIICModeRepeatedStart = 1;
IPMI_API int MasterIICBusMasterWriteRead(uint8_t bus, uint8_t slaveAddress, uint8_t* mode, uint32_t writeCount,
                                         uint16_t readCount, uint8_t* writeData, uint8_t* readData);
// The same write-read for the OEM command: status receives the driver's own bus status. A non-zero low byte
// of the result is the completion code; on 0, readData holds readCount bytes.
IPMI_API int MasterIICBusMasterWriteReadOem(uint8_t bus, uint8_t slaveAddress, uint8_t* status, uint32_t writeCount,
                                            uint16_t readCount, const uint8_t* writeData, uint8_t* readData);

// The I2C controllers that carry the IPMB; `channel` is the controller's number, the low byte of the IPMB
// device row's first parameter. A controller serves one slave address of its own and moves whole IPMB frames.
inline constexpr uint32_t kI2CMessageMaxBytes = 255;
// I2CGetStatus.
inline constexpr uint32_t kI2CStatusReady = 0;
inline constexpr uint32_t kI2CStatusBusy = 1;
inline constexpr uint32_t kI2CStatusNotStarted = 2;
inline constexpr uint32_t kI2CStatusAbsent = 5;
// Results of the I2C calls.
inline constexpr uint32_t kI2COk = 0;
inline constexpr uint32_t kI2CFailure = 1;
inline constexpr uint32_t kI2CBusy = 2;
inline constexpr uint32_t kI2CNak = 3;
inline constexpr uint32_t kI2CLostArbitration = 4;
inline constexpr uint32_t kI2CEmpty = 6;  // I2CReadMsg: no frame waits

// Starts the controller as the slave `ownAddress`. An asynchronous send raises transmitDoneMask or
// transmitFailedMask in *events when it ends; receiveMask is the caller's receive bit, which a controller
// whose frames are counted by hal_get_msg_count (PlatformHAL) leaves to the caller's poll. buffer holds the
// bytes I2CGetInfo asked for (null when it asked for none).
IPMI_API uint32_t I2CInit(uint8_t channel, uint8_t ownAddress, LxEventFlags* events, uint32_t receiveMask,
                          uint32_t transmitDoneMask, uint32_t transmitFailedMask, uint8_t* buffer);
// The bytes of buffer the controller needs from its caller.
IPMI_API uint32_t I2CGetInfo(uint8_t channel, uint16_t* bufferSize, uintptr_t value);
IPMI_API uint32_t I2CGetStatus(uint8_t channel, uint16_t param);
// Puts one frame on the bus. Synchronous non-zero: the result tells how it went (kI2CNak when no member took
// it). Otherwise the result only tells whether it was started; the outcome comes as an event.
IPMI_API uint32_t I2CStart(uint8_t channel, uint8_t synchronous, uint8_t length, const uint8_t* data);
// Takes the oldest received frame (at most kI2CMessageMaxBytes) into buffer.
IPMI_API uint32_t I2CReadMsg(uint8_t channel, uint8_t* length, uint8_t* buffer, uint32_t flags);

// Words passed through the crypto and memory services.
// vrelCryptoOpenNode(uint32_t* node, const uint8_t key[16]) opens an AES-128-CBC node;
// vrelCryptoEncrypt / vrelCryptoDecrypt(node, CryptoNodeRequest*); vrelCryptoCloseNode(node, 0).
struct CryptoNodeRequest {
  const uint8_t* in;
  uint8_t* out;
  uint32_t length;  // a multiple of 16
  uint8_t iv[16];   // moves on to the last cipher-text block
};
// vrelMemRequest(bytes, uintptr_t* handle) gives a zeroed block; vrelMemRelease(handle, 0);
// vrelMemoryRead / vrelMemoryWrite(handle, DriverMemoryAccess*) copy inside the block.
struct DriverMemoryAccess {
  uint32_t offset;
  uint32_t length;
  uint8_t* data;
};

// The KCS host interfaces, named by their hardware channel (the low byte of the device row's first
// parameter). A message is NetFn/LUN, command, data and one tag byte of the driver's own, which the driver
// appends to each message it delivers and expects back as the last byte of the answer; without the tag a
// message holds at most kHIFMaxMessageBytes - 1 bytes. Each returns 0 on success.
inline constexpr uint16_t kHIFMaxMessageBytes = 255;
inline constexpr uint8_t kHIFWriteMessage = 0;
inline constexpr uint8_t kHIFWriteSMSAttention = 1;  // one byte: 1 raises SMS_ATN, 0 clears it
// Starts a channel: its receive bit goes up in the event group once per message waiting to be read; the
// buffer holds the size HIFGetInfo gave.
IPMI_API int HIFInit(uint8_t channel, uint8_t param2, uint16_t param3, LxEventFlags* events, uint32_t receiveMask,
                     uint32_t transmitDoneMask, uint32_t transmitFailedMask, uint8_t* buffer);
// The bytes of driver buffer the channel needs.
IPMI_API int HIFGetInfo(uint8_t channel, uint16_t* bufferSize, uintptr_t value);
// Takes the waiting message into buffer (kHIFMaxMessageBytes); non-zero when none is waiting.
IPMI_API int HIFReadMsg(uint8_t channel, uint8_t* length, uint8_t* buffer, uint32_t flags);
// mode kHIFWriteMessage: an answer ending in the tag of its request; kHIFWriteSMSAttention: the SMS_ATN byte.
// Non-zero when the message could not be delivered, to a client that has gone for instance.
IPMI_API int HIFWriteMsg(uint8_t channel, uint8_t mode, uint8_t length, const uint8_t* data);
IPMI_API int HIFGetBAR(uint8_t channel, uint32_t* address);
IPMI_API int HIFSetBAR(uint8_t channel, uint32_t address);
// Bit 0: a message is waiting; bit 1: SMS_ATN is raised.
inline constexpr uint32_t kHIFStatusMessageWaiting = 0x01;
inline constexpr uint32_t kHIFStatusSMSAttention = 0x02;
IPMI_API int HIFGetStatus(uint8_t channel, uint32_t* status);
// Waits for traffic on every started KCS channel and raises the receive bits; returns after each wake, and
// never returns while no channel has started.
IPMI_API void KCSDrvSelect(void);

// The mailbox interface. A read delivers one or more whole frames and a sequence number naming the sender,
// which the answer's write carries back.
// 0 when the device is open; its receive event is that of the channel ID in "IPMIMsgEvent".
IPMI_API int MBoxDrvInit(uint8_t channelId);
// The bytes read into buffer (at most size), 0 when nothing is waiting.
IPMI_API uint32_t MBoxDrvRead(uint8_t* buffer, uint32_t size, uint32_t* driverSeq);
// 0 when the frame went to the sender of driverSeq.
IPMI_API int MBoxDrvWrite(const uint8_t* frame, uint32_t length, uint32_t driverSeq);
// Waits for mailbox traffic and raises the channel's receive event; returns after each wake, and never
// returns while the device is not open.
IPMI_API void MBoxDrvSelect(uint8_t channelId);
