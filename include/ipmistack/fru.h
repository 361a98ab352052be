// What a host calls of the FRU inventory: the start function and two operations that find and read the areas
// of a FRU image (common header, internal use, chassis, board, product and multi-record areas).
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

// Area numbers: an area's offset is byte <area> of the common header, in multiples of 8 bytes.
inline constexpr uint8_t kFRUAreaCommonHeader = 0;
inline constexpr uint8_t kFRUAreaInternalUse = 1;
inline constexpr uint8_t kFRUAreaChassis = 2;
inline constexpr uint8_t kFRUAreaBoard = 3;
inline constexpr uint8_t kFRUAreaProduct = 4;
inline constexpr uint8_t kFRUAreaMultiRecord = 5;

struct FRUInfoAreaSizeRequest {
  uint8_t u8FRUDeviceID;
  uint8_t u8Area;
  uint16_t u16Size;  // written
};
struct FRUInfoAreaReadRequest {
  uint8_t u8FRUDeviceID;
  uint8_t u8Area;
  uint16_t u16BytesToRead;
  uint16_t u16BufferSize;
  uint8_t* pu8Buffer;
};

// Results of the two area operations.
inline constexpr uint32_t kFRUAreaOk = 0;
inline constexpr uint32_t kFRUAreaNoDevice = 1;
inline constexpr uint32_t kFRUAreaBadArea = 2;
inline constexpr uint32_t kFRUAreaBadBuffer = 4;
inline constexpr uint32_t kFRUAreaNotGiven = 5;  // size: the internal use area; read: nothing to read
inline constexpr uint32_t kFRUAreaBadFormat = 6;
inline constexpr uint32_t kFRUAreaAbsent = 7;  // the common header holds no offset for the area
inline constexpr uint32_t kFRUAreaFailed = 0xFF;

// Initialises every FRU device: 0, or FBh when the last device's NVRAM is disabled.
IPMI_API uint8_t FRUCmdsInit(void);
IPMI_API uint32_t FRUInfoAreaSizeGet(FRUInfoAreaSizeRequest* request);
IPMI_API uint32_t FRUInfoAreaRead(FRUInfoAreaReadRequest* request);
