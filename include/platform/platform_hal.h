// The platform's hardware abstraction: its hardware start and the platform-identity test.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

// The selector the firmware passes to the platform-identity test.
inline constexpr uint32_t kHalPlatformIdentitySelector = 0x0C;

IPMI_API int HWInit(void);
// Non-zero when the platform is the one the selector names.
IPMI_API int hal_is_iana(uint32_t selector);

// A value of the board's configuration: the value of key in section, as text of at most *valueLength bytes
// (in: the buffer's size; out: the text's length, no terminator counted). 0 when found, 1 otherwise.
IPMI_API int HWGetConfigureValue(const char* section, uint32_t sectionLength, const char* key, uint32_t keyLength,
                                 char* value, uint32_t* valueLength);

// Message counting on the I2C controllers, which lets the IPMB listen task poll without reading. The caller
// owns a context block of kHalI2CContextBytes; hal_get_msg_count writes the number of frames waiting for
// the controller into its count field (u16, least significant byte first). Both return 0 on success.
inline constexpr uint32_t kHalI2CContextBytes = 16396;
inline constexpr uint32_t kHalI2CContextCountOffset = 3;
IPMI_API int hal_init_i2c(uint8_t* context, uintptr_t reserved, uint8_t* option, uint32_t optionBytes);
IPMI_API int hal_get_msg_count(uint8_t* context);

// One write to a register of the platform's FPGA, as the HAL takes it: three selector bytes that name the
// register, the data length and up to four data bytes. 0 when written.
inline constexpr uint32_t kHalFPGAWriteMaxData = 4;
struct HalFPGAWriteRequest {
  uint8_t selector[3];
  uint8_t length;
  uint8_t data[kHalFPGAWriteMaxData];
};
static_assert(sizeof(HalFPGAWriteRequest) == 8, "an FPGA write request is 8 bytes on every target");
IPMI_API int hal_write_fpga_register(const HalFPGAWriteRequest* request);

// Named GPIO bits of the platform. A bit is opened by its name, configured, then read; each call answers 0
// on success.
using CioBitHandle = int32_t;
inline constexpr uint32_t kCioBitDirectionInput = 0;
IPMI_API int cio_bit_open(const char* name, CioBitHandle* handle);
IPMI_API int cio_bit_config(CioBitHandle handle, uint32_t direction);
IPMI_API int cio_bit_get(CioBitHandle handle, uint8_t* value);
