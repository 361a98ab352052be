// OEM sub-commands of sensors and power supplies: the scanner's test mode and test readings, power-supply
// information and the present sensors.
#include <array>

#include "core/byte_io.h"
#include "core/utils.h"
#include "hal/device_rows.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"
#include "oem/oem_commands.h"
#include "platform/device_table.h"
#include "platform/sensor_manager.h"

namespace {

enum SensorTestOperation : uint8_t { kEnterTestMode = 0, kSetReading = 1, kExitTestMode = 2 };
constexpr uint8_t kSetReadingMinBytes = 3;  // operation, sensor number, one reading byte
constexpr uint8_t kSetReadingMaxBytes = 6;  // up to four reading bytes
constexpr uint8_t kMaxReadingBytes = 4;

constexpr uint8_t kPSUCountQuery = 0xFF;
constexpr uint8_t kPSUItemBytes = 8;
struct PSUItem {
  uint8_t item;
  uint8_t answerBytes;    // bytes of the answer taken from the item's buffer
  bool byReportedLength;  // only as many as the driver reports, the rest zero
};
constexpr std::array<PSUItem, 4> kPSUItems = {{{0, 1, false}, {2, 2, false}, {3, 2, false}, {4, kPSUItemBytes, true}}};
constexpr uint8_t kPSUInfoBytes = 13;
constexpr uint8_t kNoSensorNumber = 0xFF;

bool Done(uint8_t* code, uint8_t cc) {
  *code = cc;
  return false;
}

bool OneByte(uint8_t* respLen, uint8_t* respData, uint8_t* code, uint8_t byte) {
  respData[0] = byte;
  *respLen = 1;
  *code = kCcOk;
  return true;
}

bool SetTestReading(const IPMIMsg& request, uint8_t dataLen, const uint8_t* data, uint8_t* code) {
  if (dataLen < kSetReadingMinBytes || dataLen > kSetReadingMaxBytes) return Done(code, kCcReqDataLenInvalid);
  ByteReader in(data, dataLen);
  in.U8();  // the operation
  const uint8_t sensorNumber = in.U8();
  const std::span<const uint8_t> reading = in.Rest();
  const uint16_t slot = SenMgrSensorNumToSlotIndex(sensorNumber, RsLunOf(request));
  if (slot == kSenMgrNoSlot) return Done(code, kCcNotPresent);
  std::array<uint8_t, 1 + kMaxReadingBytes> record{};
  record[0] = static_cast<uint8_t>(reading.size());
  std::copy(reading.begin(), reading.end(), record.begin() + 1);
  return Done(code, SenScnSetSensorReading(slot, record.data()) == 0 ? kCcOk : kCcInvalidDataField);
}

// One item of a power supply into its place of the answer, zero-filled to its size.
bool ReadPSUItem(uint8_t index, PSUItem item, ByteWriter& out) {
  std::array<uint8_t, kPSUItemBytes> buffer{};
  PSURequest request{.data = buffer.data(), .item = item.item, .length = kPSUItemBytes, .reserved = 0};
  if (RawPSURead(index, 0, &request) != kRawOk) return false;
  if (item.byReportedLength) {
    for (uint8_t i = request.length; i < item.answerBytes; ++i) buffer[i] = 0;
  }
  out.Bytes({buffer.data(), item.answerBytes});
  return true;
}

}  // namespace

bool CmdSensorTest(IPMIMsg* request, uint8_t dataLen, const uint8_t* data, uint8_t*, uint8_t*, uint8_t* code) {
  ByteReader in(data, dataLen);
  const uint8_t operation = in.U8();
  if (!in.Ok()) return Done(code, kCcReqDataLenInvalid);
  switch (operation) {
    case kEnterTestMode:
    case kExitTestMode:
      if (!in.AtEnd()) return Done(code, kCcReqDataLenInvalid);
      operation == kEnterTestMode ? SenScnEnterSensorTestMode() : SenScnExitSensorTestMode();
      return Done(code, kCcOk);
    case kSetReading:
      return SetTestReading(*request, dataLen, data, code);
    default:
      return Done(code, kCcInvalidDataField);
  }
}

bool CmdGetPowerSupplyInfo(IPMIMsg*, uint8_t dataLen, const uint8_t* data, uint8_t* respLen, uint8_t* respData,
                           uint8_t* code) {
  ByteReader in(data, dataLen);
  const uint8_t index = in.U8();
  if (!in.Ok()) return Done(code, kCcReqDataLenInvalid);
  const uint16_t count = RawPSUGetNumber();
  if (index == kPSUCountQuery) return OneByte(respLen, respData, code, static_cast<uint8_t>(count));
  if (index >= count) return Done(code, kCcInvalidDataField);
  ByteWriter out(respData, kPSUInfoBytes);
  for (const PSUItem item : kPSUItems) {
    if (!ReadPSUItem(index, item, out)) return Done(code, kCcNotPresent);
  }
  *respLen = static_cast<uint8_t>(out.Size());
  *code = kCcOk;
  return true;
}

bool CmdGetPresentSensorCount(IPMIMsg*, uint8_t, const uint8_t*, uint8_t* respLen, uint8_t* respData, uint8_t* code) {
  return OneByte(respLen, respData, code, static_cast<uint8_t>(SenMgrGetNumOfSensors(0)));
}

bool CmdGetPresentSensorNumber(IPMIMsg*, uint8_t dataLen, const uint8_t* data, uint8_t* respLen, uint8_t* respData,
                               uint8_t* code) {
  ByteReader in(data, dataLen);
  const uint16_t slot = in.U8();
  if (!in.Ok()) return Done(code, kCcReqDataLenInvalid);
  const bool known = SenMgrGetVRELSensorTblIndex(slot) != kSenMgrNoSlot;
  return OneByte(respLen, respData, code, known ? SenMgrSlotIndexToSensorNum(slot) : kNoSensorNumber);
}
