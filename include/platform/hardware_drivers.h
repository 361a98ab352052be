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
