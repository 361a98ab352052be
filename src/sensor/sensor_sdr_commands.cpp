// The two sensor commands that also consult the SDRs: the reading factors of a non-linear sensor, and Set
// Sensor Reading and Event Status, which only a sensor whose SDR marks it settable accepts.
#include "core/byte_io.h"
#include "ipmistack/command.h"
#include "platform/sensor_manager.h"
#include "sdr/sdr.h"
#include "sensor/sensor_commands.h"
#include "sensor/sensor_request.h"

namespace {

// Results of GetSenReadingFactors.
constexpr uint32_t kFactorsNotFullOrLinear = 1;
constexpr uint32_t kFactorsNoSensor = 2;
constexpr uint32_t kFactorsReadFailed = 0xFF;

uint8_t FactorsCompletionCode(uint32_t result) {
  switch (result) {
    case kFactorsNotFullOrLinear:
      return kCcIllegalForSensor;
    case kFactorsNoSensor:
      return kCcNotPresent;
    case kFactorsReadFailed:
      return kCcTimeout;
    default:
      return kCcUnspecified;
  }
}

// Set Sensor Reading and Event Status operation byte.
constexpr uint8_t kEventDataBits = 0xC0;
constexpr uint8_t kDeassertionBits = 0x0C;
constexpr uint8_t kAssertionBits = 0x30;
constexpr uint8_t kReadingBits = 0x03;
constexpr uint8_t kReadingReserved = 0x03;
constexpr uint8_t kReadingUnused = 0x02;
constexpr uint8_t kClearAllAssertions = 0x30;
constexpr uint8_t kLongestRequest = 10;
constexpr uint8_t kReadingOnlyRequest = 3;
constexpr uint8_t kOneAssertionByteRequest = 4;
constexpr uint8_t kCcSensorNotSettable = 0x80;

// The first rule the request breaks; kCcOk when it breaks none.
uint8_t CheckSetReading(const IPMIMsg* request, uint8_t sensor, uint8_t operation) {
  if (request->CmdDataLen > kLongestRequest) return kCcReqDataLenInvalid;
  // Event data and deassertion bits are not taken: the manager builds the events itself.
  if ((operation & (kEventDataBits | kDeassertionBits)) != 0) return kCcInvalidDataField;
  if ((operation & kAssertionBits) != 0) {
    if ((operation & kReadingBits) != 0 || sensor == kNoSensorNumber) return kCcInvalidDataField;
  } else if (sensor == kNoSensorNumber || (operation & kReadingBits) == kReadingReserved) {
    return kCcInvalidDataField;
  }
  if ((operation & kReadingUnused) != 0) return kCcInvalidDataField;
  if (request->CmdDataLen == kReadingOnlyRequest && (operation & ~kReadingBits) != 0) return kCcInvalidDataField;
  if (!SDRIsSensorSettable(sensor, SensorRequestLun(request))) return kCcSensorNotSettable;
  return kCcOk;
}

}  // namespace

uint8_t CmdGetSensorReadingFactors(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in = SensorRequestData(request);
  const uint8_t sensor = in.U8();
  const uint8_t reading = in.U8();
  if (sensor == kNoSensorNumber) return kCcInvalidDataField;
  SenReadingFactors factors{};
  const uint32_t result = GetSenReadingFactors(sensor, SensorRequestLun(request), &factors);
  if (result != 0) return FactorsCompletionCode(result);
  ByteWriter(respData, 1 + sizeof(SenReadingFactors))
      .U8(static_cast<uint8_t>(reading + 1))
      .U8(factors.u8M)
      .U8(factors.u8MTolerance)
      .U8(factors.u8B)
      .U8(factors.u8BAccuracy)
      .U8(factors.u8AccuracyExp)
      .U8(factors.u8Exponents);
  *respLen = 1 + sizeof(SenReadingFactors);
  return kCcOk;
}

uint8_t CmdSetSensorReading(IPMIMsg* request, uint8_t* respLen, uint8_t*) {
  *respLen = 0;
  ByteReader in = SensorRequestData(request);
  const uint8_t sensor = in.U8();
  const uint8_t operation = in.U8();
  const uint8_t reading = in.U8();
  const uint8_t cc = CheckSetReading(request, sensor, operation);
  if (cc != kCcOk) return cc;

  uint8_t record[4] = {operation, reading, 0x00, 0x00};
  if (request->CmdDataLen == kOneAssertionByteRequest) {
    record[2] = in.U8();
    record[3] = operation == kClearAllAssertions ? 0xFF : 0x00;
  } else if (request->CmdDataLen > kOneAssertionByteRequest) {
    record[2] = in.U8();
    record[3] = in.U8();
  }
  return SenMgrSetSensorReading(sensor, SensorRequestLun(request), record);
}
