// The management controller's own identity from the host's firmware records, the index table of
// symbolic device numbers, and the cold reset the board does not need.
#include <cstring>

#include "hal/device_rows.h"
#include "ipmistack/hal.h"
#include "platform/host_application.h"

namespace {

constexpr size_t kTOCDeviceIdAddressOffset = 18;
constexpr uint16_t kIndexEntryMask = 0x03FF;
constexpr uint16_t kIndexIdLimit = 1024;
constexpr size_t kIndexCountWord = 1;

}  // namespace

uint32_t RawIOIdxTblGetIdx(uint16_t id, uint16_t classKey, uint16_t* index) {
  if ((id & kIndexTableIdFlag) == 0) {
    *index = id;
    return kRawOk;
  }
  const uint16_t entry = id & kIndexEntryMask;
  if (static_cast<uint16_t>(id & ~kIndexTableIdFlag) >= kIndexIdLimit) return kRawFailure;
  if (G_sIOIdxTblHeaderPtr == nullptr || G_sIOIdxTblPtr == nullptr) return kRawFailure;
  if (entry >= G_sIOIdxTblHeaderPtr[kIndexCountWord]) return kRawFailure;
  if (G_sIOIdxTblPtr[entry].classKey != classKey) return kRawFailure;
  *index = G_sIOIdxTblPtr[entry].index;
  return kRawOk;
}

// Bytes 18 on of the table of contents hold the address of the device ID block, stored there as a pointer
// (bytes 18-21 on the 32-bit target, least significant first).
uint32_t RawMgtCtlrGetDevID(uint8_t* out) {
  if (G_psTOC == nullptr) return kRawFailure;
  const uint8_t* block = nullptr;
  std::memcpy(&block, G_psTOC + kTOCDeviceIdAddressOffset, sizeof(block));
  if (block == nullptr) return kRawFailure;
  std::memcpy(out, block, kDeviceIdBytes);
  return kRawOk;
}

uint32_t RawMgtCtlrGetFWInfo(const uint8_t** info, uint8_t* size) {
  *info = G_psFWInfo;
  *size = kFirmwareInfoBytes;
  return kRawOk;
}

// A board restart goes through "/bin/restart"; the controller itself has nothing to reset here.
void RawColdReset(void) {}
