// Finding and reading the areas of a FRU image through its common header: an area's offset is a header byte
// in multiples of 8, and 0 there means the image has no such area.
#include <algorithm>
#include <array>

#include "core/byte_io.h"
#include "fru/fru_nvram.h"
#include "ipmistack/fru.h"

namespace {

constexpr uint16_t kCommonHeaderBytes = 8;
constexpr uint16_t kHeaderOffsetBytes = 6;  // format version and the five area offsets
constexpr uint16_t kAreaOffsetUnit = 8;
constexpr uint8_t kAreaFormatVersion = 1;
constexpr uint16_t kMultiRecordHeaderBytes = 5;
constexpr uint8_t kMultiRecordEndOfList = 0x80;
constexpr uint8_t kAbsentAreaOffset = 0;

using CommonHeader = std::array<uint8_t, kCommonHeaderBytes>;

uint32_t AreaResult(NVRAMResult result) {
  if (result == kNVRAMOk) return kFRUAreaOk;
  return result == kNVRAMBadDevice ? kFRUAreaNoDevice : kFRUAreaFailed;
}

uint32_t CheckDevice(uint8_t device) {
  uint8_t info[kNVRAMInfoBytes] = {};
  return AreaResult(RawNVRAMGetInfo(FRUNVRAMDevice(device), info));
}

uint32_t ReadCommonHeader(uint8_t device, CommonHeader& header) {
  return AreaResult(RawNVRAMRead(FRUNVRAMDevice(device), kCommonHeaderBytes, 0, header.data()));
}

uint32_t AreaStart(const CommonHeader& header, uint8_t area) {
  return static_cast<uint32_t>(header[area]) * kAreaOffsetUnit;
}

// Chassis, board and product areas carry their format version and their length in multiples of 8.
uint32_t SizeOfInfoArea(uint8_t device, uint32_t start, uint16_t* size) {
  uint8_t head[2] = {};
  const uint32_t result =
      AreaResult(RawNVRAMRead(FRUNVRAMDevice(device), sizeof(head), static_cast<uint16_t>(start), head));
  if (result != kFRUAreaOk) return result;
  if (head[0] != kAreaFormatVersion) return kFRUAreaBadFormat;
  *size = static_cast<uint16_t>(head[1] * kAreaOffsetUnit);
  return kFRUAreaOk;
}

// The multi-record area is a list of records, each a 5-byte header and its data; the size is up to and
// including the record marked end of list. A list that runs past the 16-bit offsets of the device fails.
uint32_t SizeOfMultiRecordArea(uint8_t device, uint32_t start, uint16_t* size) {
  uint32_t position = start;
  for (;;) {
    if (position + kMultiRecordHeaderBytes > UINT16_MAX) return kFRUAreaFailed;
    uint8_t head[kMultiRecordHeaderBytes] = {};
    const uint32_t result = AreaResult(
        RawNVRAMRead(FRUNVRAMDevice(device), kMultiRecordHeaderBytes, static_cast<uint16_t>(position), head));
    if (result != kFRUAreaOk) return result;
    ByteReader record(head, sizeof(head));
    record.U8();  // type
    const uint8_t format = record.U8();
    const uint8_t length = record.U8();
    position += kMultiRecordHeaderBytes + length;
    if ((format & kMultiRecordEndOfList) != 0) break;
  }
  if (position - start > UINT16_MAX) return kFRUAreaFailed;
  *size = static_cast<uint16_t>(position - start);
  return kFRUAreaOk;
}

}  // namespace

uint32_t FRUInfoAreaSizeGet(FRUInfoAreaSizeRequest* request) {
  if (request == nullptr) return kFRUAreaBadBuffer;
  const uint32_t device = CheckDevice(request->u8FRUDeviceID);
  if (device != kFRUAreaOk) return device;
  const uint8_t area = request->u8Area;
  if (area > kFRUAreaMultiRecord) return kFRUAreaBadArea;
  if (area == kFRUAreaInternalUse) return kFRUAreaNotGiven;
  if (area == kFRUAreaCommonHeader) {
    request->u16Size = kCommonHeaderBytes;
    return kFRUAreaOk;
  }

  CommonHeader header{};
  const uint32_t read = ReadCommonHeader(request->u8FRUDeviceID, header);
  if (read != kFRUAreaOk) return read;
  if (header[area] == kAbsentAreaOffset) return kFRUAreaAbsent;
  const uint32_t start = AreaStart(header, area);
  if (area == kFRUAreaMultiRecord) return SizeOfMultiRecordArea(request->u8FRUDeviceID, start, &request->u16Size);
  return SizeOfInfoArea(request->u8FRUDeviceID, start, &request->u16Size);
}

uint32_t FRUInfoAreaRead(FRUInfoAreaReadRequest* request) {
  if (request == nullptr) return kFRUAreaBadBuffer;
  const uint32_t device = CheckDevice(request->u8FRUDeviceID);
  if (device != kFRUAreaOk) return device;
  const uint8_t area = request->u8Area;
  if (area > kFRUAreaMultiRecord) return kFRUAreaBadArea;
  if (request->pu8Buffer == nullptr || request->u16BufferSize == 0) return kFRUAreaBadBuffer;
  if (request->u16BytesToRead == 0) return kFRUAreaNotGiven;
  if (request->u16BufferSize < request->u16BytesToRead) return kFRUAreaBadBuffer;

  CommonHeader header{};
  const uint32_t read = ReadCommonHeader(request->u8FRUDeviceID, header);
  if (read != kFRUAreaOk) return read;
  if (area == kFRUAreaCommonHeader) {
    const uint16_t count = std::min(kHeaderOffsetBytes, request->u16BufferSize);
    std::copy_n(header.begin(), count, request->pu8Buffer);
    return kFRUAreaOk;
  }
  // Without this the header itself would be answered as the area.
  if (header[area] == kAbsentAreaOffset) return kFRUAreaAbsent;
  return AreaResult(RawNVRAMRead(FRUNVRAMDevice(request->u8FRUDeviceID), request->u16BytesToRead,
                                 static_cast<uint16_t>(AreaStart(header, area)), request->pu8Buffer));
}
