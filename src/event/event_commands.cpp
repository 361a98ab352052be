// Set Event Receiver, Get Event Receiver and Platform Event. A Platform Event from the system interface
// names its software generator; one from any other channel takes its generator ID from the channel.
#include "event/event_commands.h"

#include <optional>

#include "channel/channel_info.h"
#include "channel/channel_services.h"
#include "channel/framework.h"
#include "core/byte_io.h"
#include "core/utils.h"
#include "event/sel_record.h"
#include "ipmistack/command.h"
#include "platform/sensor_manager.h"

namespace {

constexpr uint8_t kReceiverDisabled = 0xFF;
constexpr uint8_t kReservedLunBits = 0xFC;
constexpr uint8_t kSoftwareIDBit = 0x01;
constexpr uint8_t kEvMRevision3 = 0x03;
constexpr uint8_t kEventBodyMinBytes = 4;  // sensor type, sensor number, direction/type, event data 1
constexpr uint8_t kEventBodyMaxBytes = 6;  // ... event data 2 and 3
constexpr uint8_t kEventDataAbsent = 0xFF;

bool IsEvMRevision(uint8_t value) { return value == kEvMRevision3 || value == kEvMRevision; }

// Channels that carry no requester address of their own report a fixed generator ID.
struct ChannelGenerator {
  uint8_t medium;
  uint8_t protocol;
  uint8_t generatorId;
};
constexpr ChannelGenerator kChannelGenerators[] = {
    {kMediumLan, kProtocolIpmb, 0x81},
    {kMediumSerial, kProtocolIpmb, 0x8F},
};

uint16_t ChannelGeneratorID(const IPMIMsg& request) {
  const uint8_t channel = ChannelHandleToChannelID(request.SrcChn);
  const uint8_t channelBits = static_cast<uint8_t>(ChannelIDToChannelNum(channel) << 4);
  const uint8_t medium = GetChannelMediumType(channel);
  const uint8_t protocol = GetChannelProtocolType(channel);
  for (const ChannelGenerator& row : kChannelGenerators) {
    if (row.medium == medium && row.protocol == protocol) return MakeUINT16(row.generatorId, channelBits);
  }
  return MakeUINT16(request.RqA, static_cast<uint8_t>(channelBits | RqLunOf(request)));
}

struct EventBody {
  uint8_t sensorType;
  uint8_t sensorNum;
  uint8_t eventAttr;
  uint8_t eventData[3];
};

// Sensor type onward; event data 2 and 3 are optional and read FFh when absent.
std::optional<EventBody> ParseEventBody(std::span<const uint8_t> bytes) {
  if (bytes.size() < kEventBodyMinBytes || bytes.size() > kEventBodyMaxBytes) return std::nullopt;
  ByteReader in(bytes);
  EventBody body{.sensorType = in.U8(),
                 .sensorNum = in.U8(),
                 .eventAttr = in.U8(),
                 .eventData = {kEventDataAbsent, kEventDataAbsent, kEventDataAbsent}};
  for (uint8_t& data : body.eventData) {
    if (in.AtEnd()) break;
    data = in.U8();
  }
  return body;
}

uint8_t LogPlatformEvent(uint8_t source, uint16_t generatorId, std::span<const uint8_t> bodyBytes) {
  const std::optional<EventBody> body = ParseEventBody(bodyBytes);
  if (!body) return kCcReqDataLenInvalid;
  return EventRcvr(source, generatorId, body->sensorType, body->sensorNum, body->eventAttr, body->eventData);
}

}  // namespace

uint8_t CmdSetEventReceiver(IPMIMsg* request, uint8_t* respLen, uint8_t*) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t address = in.U8();
  const uint8_t lun = in.U8();
  if ((lun & kReservedLunBits) != 0) return kCcInvalidDataField;
  if (address == kReceiverDisabled) {
    G_u8DisableEventGen = 1;
    return kCcOk;
  }
  if ((address & kSoftwareIDBit) != 0) return kCcInvalidDataField;
  G_u8DisableEventGen = 0;
  G_u8EventReceiverID = address;
  G_u8EventReceiverLUN = lun;
  // Present event conditions are reported again, now to the new receiver.
  SenMgrRearmAllSensors();
  return kCcOk;
}

uint8_t CmdGetEventReceiver(IPMIMsg*, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  const uint8_t address = G_u8DisableEventGen == 1 ? kReceiverDisabled : G_u8EventReceiverID.load();
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U8(address).U8(G_u8EventReceiverLUN);
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}

uint8_t CmdPlatformEvent(IPMIMsg* request, uint8_t* respLen, uint8_t*) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const bool fromSystemInterface = IsSystemInterface(ChannelHandleToChannelID(request->SrcChn)) != 0;
  // Over a channel the request starts with the revision; a system interface puts its generator ID first.
  const uint8_t first = in.U8();
  if (in.Ok() && IsEvMRevision(first)) {
    if (fromSystemInterface) return kCcReqDataLenInvalid;
    return LogPlatformEvent(kEventSourceChannel, ChannelGeneratorID(*request), in.Rest());
  }
  const uint8_t revision = in.U8();
  if (!in.Ok() || !IsEvMRevision(revision) || !fromSystemInterface) return kCcReqDataLenInvalid;
  const uint8_t generator = first;
  if ((generator & kSoftwareIDBit) == 0) return kCcInvalidDataField;
  return LogPlatformEvent(kEventSourceSystemInterface, MakeUINT16(generator, 0), in.Rest());
}
