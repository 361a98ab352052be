// One SDR as the initialization agent takes it: checked against its CRC, then registered with the sensor
// manager when this BMC owns the sensor, or set up over IPMB when another controller does.
#include <cstring>

#include "channel/framework.h"
#include "core/services.h"
#include "core/utils.h"
#include "dispatch/controller_request.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"
#include "platform/device_table.h"
#include "platform/sensor_manager.h"
#include "power/power_manager.h"
#include "sdr/init_agent_internal.h"
#include "sdr/sdr.h"
#include "watchdog/watchdog.h"

namespace {

constexpr uint8_t kCmdSetSensorHysteresis = 0x24;
constexpr uint8_t kCmdSetSensorThresholds = 0x26;
constexpr uint8_t kCmdSetSensorEventEnable = 0x28;
constexpr uint8_t kCmdSetSensorType = 0x2E;
constexpr uint8_t kEventEnableNone = 0x00;
constexpr uint8_t kEventEnableMessages = 0x80;
constexpr uint8_t kThresholdMaskAll = 0x3F;
constexpr uint8_t kHysteresisMaskAll = 0xFF;
constexpr uint8_t kIPMBChannelNumber = 0;
constexpr uint8_t kSoftwareIdBit = 0x01;
constexpr uint8_t kEventControlMask = 0x03;
constexpr uint8_t kEventControlNone = 0x03;
constexpr uint16_t kThresholdEventMask = 0x0FFF;
constexpr uint16_t kDiscreteEventMask = 0x7FFF;
constexpr uint8_t kShareCountMask = 0x0F;
constexpr uint8_t kAnalogFormatShift = 6;
constexpr uint8_t kAnalogFormatNone = 3;

uint8_t LunOf(std::span<const uint8_t> record) { return RecordByte(record, sdrpos::kOwnerLun) & kLunMask; }

// Sends one Sensor/Event request to a controller on IPMB; its answer is not waited for.
void SendSensorRequest(uint8_t owner, uint8_t command, std::span<const uint8_t> data) {
  IPMIMsg request = {};
  request.SrcChn = MakeSessionLessChannelHandle(ChannelNumToChannelID(kIPMBChannelNumber));
  request.RsA = owner;
  request.NetFnLUN = NetFnLUNCoupleConstruct(kNetFnSensorEvent, 0);
  request.RqA = GetControllerIPMBAddress();
  request.RqSeqLUN = 0;
  request.CmdId = command;
  request.CmdDataLen = static_cast<uint8_t>(data.size());
  std::memcpy(request.CmdData, data.data(), data.size());
  SendIPMIRequestToChannel(request.SrcChn, &request, nullptr);
}

void SetupRemoteSensor(std::span<const uint8_t> record) {
  const uint8_t owner = RecordByte(record, sdrpos::kOwnerId);
  const uint8_t number = RecordByte(record, sdrpos::kSensorNumber);
  const uint8_t init = RecordByte(record, sdrpos::kInitialization);
  const uint8_t disable[] = {number, kEventEnableNone};
  SendSensorRequest(owner, kCmdSetSensorEventEnable, disable);
  // The list is bounded by its room; a sensor beyond it is still set up but not re-enabled at the end.
  if (G_u8RemoteSensorIndex + 2u <= SDRRemoteSensorRoomBytes()) {
    G_au8RemoteSensor[G_u8RemoteSensorIndex] = number;
    G_au8RemoteSensor[G_u8RemoteSensorIndex + 1] = owner;
    G_u8RemoteSensorIndex = static_cast<uint8_t>(G_u8RemoteSensorIndex + 2);
  }
  if ((init & kSDRInitSensorType) != 0) {
    const uint8_t type[] = {number, RecordByte(record, sdrpos::kSensorType),
                            RecordByte(record, sdrpos::kEventReadingType)};
    SendSensorRequest(owner, kCmdSetSensorType, type);
  }
  if (RecordByte(record, sdrpos::kEventReadingType) != kEventReadingThreshold) return;
  if ((init & kSDRInitThresholds) != 0) {
    const uint8_t thresholds[] = {number,
                                  kThresholdMaskAll,
                                  RecordByte(record, sdrpos::kLowerNonCritical),
                                  RecordByte(record, sdrpos::kLowerCritical),
                                  RecordByte(record, sdrpos::kLowerNonRecoverable),
                                  RecordByte(record, sdrpos::kUpperNonCritical),
                                  RecordByte(record, sdrpos::kUpperCritical),
                                  RecordByte(record, sdrpos::kUpperNonRecoverable)};
    SendSensorRequest(owner, kCmdSetSensorThresholds, thresholds);
  }
  if ((init & kSDRInitHysteresis) != 0) {
    const uint8_t hysteresis[] = {number, kHysteresisMaskAll, RecordByte(record, sdrpos::kPositiveHysteresis),
                                  RecordByte(record, sdrpos::kNegativeHysteresis)};
    SendSensorRequest(owner, kCmdSetSensorHysteresis, hysteresis);
  }
}

void FillSlot(SensorSlotEntry& slot, std::span<const uint8_t> record, bool threshold) {
  slot = SensorSlotEntry{};
  const uint8_t init = RecordByte(record, sdrpos::kInitialization);
  const uint8_t capabilities = RecordByte(record, sdrpos::kCapabilities);
  slot.u8SensorNum = RecordByte(record, sdrpos::kSensorNumber);
  slot.u8LUN = LunOf(record);
  slot.u8EntityID = RecordByte(record, sdrpos::kEntityId);
  slot.u8EntityInstance = RecordByte(record, sdrpos::kEntityInstance);
  if ((init & kSDRInitSensorType) != 0) {
    slot.u8EventReadingType = RecordByte(record, sdrpos::kEventReadingType);
    slot.u8SensorType = RecordByte(record, sdrpos::kSensorType);
  }
  slot.u8Capabilities = capabilities;
  slot.u16Flags = kSlotFlagNotInHostTable;
  if ((init & kSDRInitScanning) != 0) slot.u16Flags |= kSlotFlagScanning;
  if ((init & kSDRInitEvents) != 0 && (capabilities & kEventControlMask) < kEventControlNone) {
    slot.u16Flags |= kSlotFlagEvents;
  }
  slot.u16ReadingMask = RecordU16(record, sdrpos::kReadingMask);
  slot.u16AssertionMask = RecordU16(record, sdrpos::kAssertionMask);
  slot.u16DeassertionMask = RecordU16(record, sdrpos::kDeassertionMask);
  const uint16_t eventMask = threshold ? kThresholdEventMask : kDiscreteEventMask;
  slot.u16AssertionEnable = slot.u16AssertionMask & eventMask;
  slot.u16DeassertionEnable = slot.u16DeassertionMask & eventMask;
  slot.u8NominalReading = threshold ? RecordByte(record, sdrpos::kNominalReading) : 0;
  slot.u8OEM = RecordByte(record, threshold ? sdrpos::kThresholdOem : sdrpos::kDiscreteOem);
}

void FillThresholdRow(ThresholdSensorExtraInfo& row, std::span<const uint8_t> record) {
  row = ThresholdSensorExtraInfo{};
  const uint8_t init = RecordByte(record, sdrpos::kInitialization);
  row.u8SensorNum = RecordByte(record, sdrpos::kSensorNumber);
  row.u8LUN = LunOf(record);
  row.u8NominalReading = RecordByte(record, sdrpos::kNominalReading);
  if ((init & kSDRInitHysteresis) != 0) {
    row.u8PositiveHysteresis = row.u8DefaultPositiveHysteresis = RecordByte(record, sdrpos::kPositiveHysteresis);
    row.u8NegativeHysteresis = row.u8DefaultNegativeHysteresis = RecordByte(record, sdrpos::kNegativeHysteresis);
  }
  if ((init & kSDRInitThresholds) != 0) {
    row.u8UpperNonRecoverable = RecordByte(record, sdrpos::kUpperNonRecoverable);
    row.u8UpperCritical = RecordByte(record, sdrpos::kUpperCritical);
    row.u8UpperNonCritical = RecordByte(record, sdrpos::kUpperNonCritical);
    row.u8LowerNonCritical = RecordByte(record, sdrpos::kLowerNonCritical);
    row.u8LowerCritical = RecordByte(record, sdrpos::kLowerCritical);
    row.u8LowerNonRecoverable = RecordByte(record, sdrpos::kLowerNonRecoverable);
    const uint8_t defaults[] = {row.u8UpperNonRecoverable, row.u8UpperCritical, row.u8UpperNonCritical,
                                row.u8LowerNonCritical,    row.u8LowerCritical, row.u8LowerNonRecoverable};
    std::memcpy(row.au8DefaultThresholds, defaults, sizeof defaults);
  }
  row.u8AnalogDataFormat = RecordByte(record, sdrpos::kRecordType) == kSDRTypeFullSensor
                               ? static_cast<uint8_t>(RecordByte(record, sdrpos::kUnits1) >> kAnalogFormatShift)
                               : kAnalogFormatNone;
}

void MarkSettable(uint8_t number, uint8_t lun) {
  G_au8SensorSettableTable[lun * kSDRSettableBytesPerLUN + number / 8] |= static_cast<uint8_t>(1u << (number % 8));
}

void NoteSpecialSensor(uint8_t number, uint8_t lun, uint8_t sensorType, uint8_t eventType) {
  if (lun != 0) return;
  if (sensorType == kSensorTypePowerUnit && eventType == kEventReadingSensorSpecific) {
    SetPowerUnitSenNumLUN(number, 0);
    G_sSDRCtrlInfo.u8SensorFlags.fetch_or(kSDRFlagPowerUnitSensor);
  }
  if (sensorType == kSensorTypeWatchdog2) {
    SetWatchdogSenNumLUN(number, 0);
    G_sSDRCtrlInfo.u8SensorFlags.fetch_or(kSDRFlagWatchdogSensor);
  }
}

// A local sensor record (01h, 02h).
void RegisterLocalSensor(uint16_t index, std::span<const uint8_t> record) {
  const uint8_t number = RecordByte(record, sdrpos::kSensorNumber);
  const uint8_t lun = LunOf(record);
  uint16_t tableIndex = 0;
  const SensorTableEntry* entry = nullptr;
  if (RawSensorGetInfo(number, lun, &tableIndex, &entry) != 0) return;
  if ((RecordByte(record, sdrpos::kInitialization) & kSDRInitSettable) != 0) MarkSettable(number, lun);
  if (G_u16SenCount >= G_u16SenCfgNumOfSensorSlots) return;

  const bool threshold = RecordByte(record, sdrpos::kEventReadingType) == kEventReadingThreshold;
  if (threshold && G_u16TBSenCnt >= G_u16SenCfgNumOfTBSlots) return;
  G_au8SDRSenNumList[index] = number;
  G_au8SDRSenLUNList[index] = lun;
  G_sSenMgrProperties.u16NumOfSensors++;
  SensorSlotEntry& first = G_asSensors[G_u16SenCount];
  FillSlot(first, record, threshold);
  if (threshold) {
    FillThresholdRow(G_asTBExtraInfo[G_u16TBSenCnt++], record);
    G_sSenMgrProperties.u16NumOfTBSensors++;
  }
  NoteSpecialSensor(number, lun, RecordByte(record, sdrpos::kSensorType),
                    RecordByte(record, sdrpos::kEventReadingType));
  G_u16SenCount++;

  if (RecordByte(record, sdrpos::kRecordType) != kSDRTypeCompactSensor) return;
  const uint8_t shared = RecordByte(record, sdrpos::kShareCount) & kShareCountMask;
  for (uint8_t k = 1; k < shared && G_u16SenCount < G_u16SenCfgNumOfSensorSlots; ++k) {
    SensorSlotEntry& copy = G_asSensors[G_u16SenCount++];
    copy = first;
    copy.u8SensorNum = static_cast<uint8_t>(number + k);
  }
}

bool CRCMatches(std::span<const uint8_t> record, uint32_t bodyBytes) {
  const uint32_t covered = kSDRRecordHeaderBytes + bodyBytes;
  const uint16_t stored = RecordU16(record, covered);
  return covered + kSDRRecordCRCBytes <= record.size() &&
         CRCCalculation(static_cast<uint16_t>(covered), record.data()) == stored;
}

}  // namespace

uint32_t SDRParse(uint16_t index) {
  uint8_t buffer[kSDRParseBufferBytes] = {};
  if (qorv_sdr_get_entry_byindex(0, index, sizeof buffer, buffer) != 0) return kSDRFailed;
  const uint8_t body = buffer[sdrpos::kLength];
  if (body > kSDRMaxBodyBytes) return kSDRFailed;
  const std::span<const uint8_t> record(buffer, kSDRRecordHeaderBytes + body + kSDRRecordCRCBytes);
  if (!CRCMatches(record, body)) return kSDRFailed;
  InitAgentCallRecordHook(record);

  const uint8_t type = RecordByte(record, sdrpos::kRecordType);
  const uint8_t owner = RecordByte(record, sdrpos::kOwnerId);
  const bool sensorRecord = type == kSDRTypeFullSensor || type == kSDRTypeCompactSensor;
  if (owner == GetControllerAddress()) {
    if (sensorRecord) RegisterLocalSensor(index, record);
    if (type == kSDRTypeMgtCtrlLocator) {
      G_sSDRCtrlInfo.u8DeviceSupport.store(RecordByte(record, sdrpos::kDeviceSupport));
      G_u8DeviceAvailable.store(1);
    }
    return kSDROk;
  }
  if (sensorRecord && (owner & kSoftwareIdBit) == 0) SetupRemoteSensor(record);
  return kSDROk;
}

void EnableAllEventGenerator() {
  for (uint32_t i = 0; i + 2u <= G_u8RemoteSensorIndex; i += 2) {
    const uint8_t enable[] = {G_au8RemoteSensor[i], kEventEnableMessages};
    SendSensorRequest(G_au8RemoteSensor[i + 1], kCmdSetSensorEventEnable, enable);
  }
}
