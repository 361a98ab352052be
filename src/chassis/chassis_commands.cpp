// The chassis commands that read or set the chassis record and the power history: capabilities, status,
// restart cause, power-cycle interval and the power-on hours counter.
#include "channel/framework.h"
#include "chassis/chassis.h"
#include "chassis/chassis_internal.h"
#include "core/byte_io.h"
#include "core/utils.h"
#include "ipmistack/command.h"
#include "ipmistack/power.h"
#include "ipmistack/storage.h"
#include "platform/sensor_manager.h"
#include "power/power_manager.h"

namespace {

constexpr size_t kSetCapabilitiesMaxBytes = 6;
constexpr size_t kSetCapabilitiesWithBridge = 6;
constexpr uint8_t kLastPowerEventViaCommand = 0x10;
constexpr uint8_t kPowerStateOn = 0x01;
constexpr uint8_t kHealthFault = 1;  // a health byte above this is a fault
constexpr uint8_t kMinutesPerPOHCount = 0x3C;

// Health summary bytes and the miscellaneous chassis state bits they raise.
struct HealthBit {
  size_t healthByte;
  uint8_t stateBit;
};
constexpr HealthBit kHealthBits[] = {
    {5, 0x08},  // cooling or fan fault
    {6, 0x04},  // drive fault
    {7, 0x01},  // chassis intrusion
};

uint8_t Answer(ByteWriter& out, uint8_t* respLen) {
  *respLen = static_cast<uint8_t>(out.Size());
  return out.Ok() ? kCcOk : kCcUnspecified;
}

uint8_t MiscChassisState() {
  uint8_t health[kSysHealthBytes] = {};
  SenMgrGetSysHealth(health);
  uint8_t state = 0;
  for (const HealthBit& row : kHealthBits) {
    if (health[row.healthByte] > kHealthFault) state |= row.stateBit;
  }
  return state;
}

struct Capabilities {
  uint8_t flags;
  uint8_t addresses[4];
  bool hasBridge;
  uint8_t bridge;
};

void StoreCapabilities(ChassisRecord& record, const void* context) {
  const Capabilities& c = *static_cast<const Capabilities*>(context);
  record.capabilities = c.flags;
  record.fruDeviceAddress = c.addresses[0];
  record.sdrDeviceAddress = c.addresses[1];
  record.selDeviceAddress = c.addresses[2];
  record.smDeviceAddress = c.addresses[3];
  // Without a sixth byte the bridge address is not part of the request and stays as it was.
  if (c.hasBridge) record.bridgeDeviceAddress = c.bridge;
}

void StoreInterval(ChassisRecord& record, const void* context) {
  record.powerCycleInterval = *static_cast<const uint8_t*>(context);
}

// A setting the record could not keep is refused: busy storage can be asked again, a failed write cannot.
uint8_t StoredAnswer(PSResult written) {
  if (written == kPSOk) return kCcOk;
  return written == kPSBusy ? kCcBusy : kCcUnspecified;
}

}  // namespace

uint8_t CmdGetChassisCapabilities(IPMIMsg* /*request*/, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  const ChassisRecord record = ChassisRecordGet();
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U8(record.capabilities)
      .U8(record.fruDeviceAddress)
      .U8(record.sdrDeviceAddress)
      .U8(record.selDeviceAddress)
      .U8(record.smDeviceAddress)
      .U8(record.bridgeDeviceAddress);
  return Answer(out, respLen);
}

uint8_t CmdSetChassisCapabilities(IPMIMsg* request, uint8_t* respLen, uint8_t* /*respData*/) {
  *respLen = 0;
  if (request->CmdDataLen > kSetCapabilitiesMaxBytes) return kCcReqDataLenInvalid;
  ByteReader in(MsgData(*request));
  Capabilities c{};
  c.flags = in.U8();
  if (!in.CopyTo(c.addresses)) return kCcReqDataLenInvalid;
  c.hasBridge = request->CmdDataLen >= kSetCapabilitiesWithBridge;
  if (c.hasBridge) c.bridge = in.U8();
  if (!in.Ok()) return kCcReqDataLenInvalid;
  if ((c.flags & static_cast<uint8_t>(~kChassisCapabilityValidBits)) != 0) return kCcInvalidDataField;
  return StoredAnswer(ChassisRecordUpdate(StoreCapabilities, &c));
}

uint8_t CmdGetChassisStatus(IPMIMsg* /*request*/, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U8(GetSystemPowerStatus() == kHostPowerOn ? kPowerStateOn : 0)
      .U8(G_u8LastPowerOnStateViaIPMICmd.load() == 1 ? kLastPowerEventViaCommand : 0)
      .U8(MiscChassisState());
  return Answer(out, respLen);
}

uint8_t CmdGetSystemRestartCause(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U8(GetRestartReason()).U8(ChannelIDToChannelNum(ChannelHandleToChannelID(request->SrcChn)));
  return Answer(out, respLen);
}

uint8_t CmdSetPowerCycleInterval(IPMIMsg* request, uint8_t* respLen, uint8_t* /*respData*/) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t requested = in.U8();
  if (!in.Ok()) return kCcReqDataLenInvalid;
  const uint8_t seconds = requested == 0 ? 1 : requested;
  if (const uint8_t code = StoredAnswer(ChassisRecordUpdate(StoreInterval, &seconds)); code != kCcOk) return code;
  SetPowerCycleInterval(seconds);
  return kCcOk;
}

uint8_t CmdGetPOHCounter(IPMIMsg* /*request*/, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  uint32_t hours = 0;
  GetPOHValue(&hours);
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U8(kMinutesPerPOHCount).U32Le(hours);
  return Answer(out, respLen);
}
