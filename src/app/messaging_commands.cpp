// Global enables, message flags, the receive message queue and the event message buffer as system software
// sees them, and Master Write-Read to the board's I2C devices. All but Get BMC Global Enables and Master
// Write-Read answer only a system interface.
#include <atomic>
#include <cstring>

#include "app/messaging.h"
#include "channel/channel_services.h"
#include "channel/framework.h"
#include "core/byte_io.h"
#include "core/services.h"
#include "core/utils.h"
#include "dispatch/receive_queue.h"
#include "event/event_msg_buf.h"
#include "event/sel_record.h"
#include "firewall/firewall.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"
#include "platform/config_framework.h"
#include "sel/sel.h"
#include "watchdog/watchdog.h"

namespace {

constexpr uint8_t kCcEmpty = 0x80;  // no message, or no buffered event

// Global enables.
constexpr uint8_t kEnableReceiveInterrupt = 0x01;
constexpr uint8_t kEnableBufferFullInterrupt = 0x02;
constexpr uint8_t kEnableEventBuffer = 0x04;
constexpr uint8_t kEnableSELLogging = 0x08;
constexpr uint8_t kEnableReserved = 0x10;
constexpr uint8_t kEnableStoredBits = 0xF0;
constexpr uint8_t kGlobalEnablesAtStart = kEnableSELLogging;
std::atomic<uint8_t> G_u8GlobalEnables{kGlobalEnablesAtStart};

// Message flags to clear.
constexpr uint8_t kClearReceiveQueue = 0x01;
constexpr uint8_t kClearEventBuffer = 0x02;
constexpr uint8_t kClearPreTimeout = 0x08;
constexpr uint8_t kClearReserved = 0xF4;

// Enable Message Channel Receive.
constexpr uint8_t kThisChannel = 0x0E;
constexpr uint8_t kSystemInterfaceChannel = 0x0F;
constexpr uint8_t kIPMBChannel = 0x00;
constexpr uint8_t kChannelReserved = 0xF0;
constexpr uint8_t kOperationReserved = 0xFC;
constexpr uint8_t kOpDisable = 0;
constexpr uint8_t kOpEnable = 1;
constexpr uint8_t kOpQuery = 2;
constexpr const char* kIPMBReceiveKey = "ipmb_channel_receive_state";

// Master Write-Read.
constexpr uint8_t kBusPrivate = 0x01;
constexpr uint8_t kBusIdShift = 1;
constexpr uint8_t kBusIdMask = 0x07;
constexpr uint8_t kBusChannelShift = 4;
constexpr uint8_t kSlaveReadBit = 0x01;
constexpr size_t kMasterWRMaxWriteCount = 31;
constexpr uint8_t kPrivateBusSubFnBase = 8;
constexpr uint8_t kChannelBusSubFnBase = 1;

constexpr uint16_t Key(uint8_t cmd) { return static_cast<uint16_t>(0x06 << 8 | cmd); }
constexpr uint16_t kKeySetGlobalEnables = Key(0x2E);
constexpr uint16_t kKeyClearMsgFlags = Key(0x30);
constexpr uint16_t kKeyEnableMsgChannelRecv = Key(0x32);
constexpr uint16_t kKeyMasterWR = Key(0x52);

uint8_t RequesterChannel(const IPMIMsg& request) { return ChannelHandleToChannelID(request.SrcChn); }

bool SubFnEnabled(const IPMIMsg& request, uint16_t key, uint8_t subFn) {
  return FirewallGetSubFnEnable(RequesterChannel(request), key, subFn) == kFirewallEnabled;
}

// The system-interface test and then the exact length, in that order: a request from elsewhere is refused
// whatever its data.
uint8_t SystemInterfaceRequest(const IPMIMsg& request, size_t length) {
  if (IsMsgFromSystemInterface(request) == 0) return kCcInvalidCommand;
  if (request.CmdDataLen != length) return kCcReqDataLenInvalid;
  return kCcOk;
}

}  // namespace

uint8_t CmdSetBMCGlobalEnable(IPMIMsg* request, uint8_t* respLen, uint8_t* /*respData*/) {
  *respLen = 0;
  if (const uint8_t cc = SystemInterfaceRequest(*request, 1); cc != kCcOk) return cc;
  const uint8_t enables = ByteReader(MsgData(*request)).U8();
  if ((enables & (kEnableReceiveInterrupt | kEnableBufferFullInterrupt | kEnableReserved)) != 0) {
    return kCcInvalidDataField;
  }
  if (!SubFnEnabled(*request, kKeySetGlobalEnables, 2) || !SubFnEnabled(*request, kKeySetGlobalEnables, 3)) {
    return kCcSubFunctionDisabled;
  }
  if ((enables & kEnableSELLogging) != 0) {
    EnableSELLogging();
  } else {
    DisableSELLogging();
  }
  if ((enables & kEnableEventBuffer) != 0) {
    EnableEventMsgBuf();
  } else {
    DisableEventMsgBuf();
  }
  G_u8GlobalEnables.store(enables);
  return kCcOk;
}

uint8_t CmdGetBMCGlobalEnable(IPMIMsg* /*request*/, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  uint8_t enables = G_u8GlobalEnables.load() & kEnableStoredBits;
  if (!IsDisabledSELLogging()) enables |= kEnableSELLogging;
  if (IsDisabledEventMsgBuf() == 0) enables |= kEnableEventBuffer;
  respData[0] = enables;
  *respLen = 1;
  return kCcOk;
}

uint8_t CmdClearMsgFlags(IPMIMsg* request, uint8_t* respLen, uint8_t* /*respData*/) {
  *respLen = 0;
  if (const uint8_t cc = SystemInterfaceRequest(*request, 1); cc != kCcOk) return cc;
  const uint8_t flags = ByteReader(MsgData(*request)).U8();
  if ((flags & kClearReserved) != 0) return kCcInvalidDataField;
  struct FlagSubFn {
    uint8_t flag;
    uint8_t subFn;
  };
  constexpr FlagSubFn kSubFns[] = {{kClearReceiveQueue, 0}, {kClearEventBuffer, 1}, {kClearPreTimeout, 3}};
  for (const FlagSubFn& f : kSubFns) {
    if ((flags & f.flag) != 0 && !SubFnEnabled(*request, kKeyClearMsgFlags, f.subFn)) return kCcSubFunctionDisabled;
  }
  // Every clear asked for is carried out, even after one has failed.
  uint8_t cc = kCcOk;
  if ((flags & kClearReceiveQueue) != 0 && ReceiveMessageQueueClear() == 0) cc = kCcBusy;
  if ((flags & kClearEventBuffer) != 0 && EventMsgBufClear() != 0) cc = kCcBusy;
  if ((flags & kClearPreTimeout) != 0) ClearPreTimeOutFlag();
  return cc;
}

uint8_t CmdGetMsgFlags(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (const uint8_t cc = SystemInterfaceRequest(*request, 0); cc != kCcOk) return cc;
  uint8_t flags[kSMSFlagCount] = {};
  GetSMSMessageFlags(flags);
  uint8_t bits = 0;
  for (uint8_t n = 0; n < kSMSFlagCount; ++n) {
    if (flags[n] != 0) bits |= static_cast<uint8_t>(1u << n);
  }
  respData[0] = bits;
  *respLen = 1;
  return kCcOk;
}

uint8_t CmdEnableMsgChannelRecv(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (const uint8_t cc = SystemInterfaceRequest(*request, 2); cc != kCcOk) return cc;
  ByteReader in(MsgData(*request));
  const uint8_t channelByte = in.U8();
  const uint8_t operation = in.U8();
  if ((channelByte & kChannelReserved) != 0 || (operation & kOperationReserved) != 0) return kCcInvalidDataField;
  const uint8_t channelId =
      channelByte == kThisChannel ? RequesterChannel(*request) : ChannelNumToChannelID(channelByte);
  const uint8_t number = channelByte == kThisChannel ? ChannelIDToChannelNum(channelId) : channelByte;
  if ((operation == kOpDisable || operation == kOpEnable) && number != kIPMBChannel &&
      IsSystemInterface(channelId) == 0 && !SubFnEnabled(*request, kKeyEnableMsgChannelRecv, number)) {
    return kCcSubFunctionDisabled;
  }
  if (IsChannelExist(channelId) == 0) return kCcInvalidDataField;
  switch (operation) {
    case kOpEnable:
      if (number == kIPMBChannel) yvo_config_set_bool(kIPMBReceiveKey, 1, 1);
      ChannelEnableInReceiveMessageQueue(channelId, 1);
      break;
    case kOpDisable:
      if (number == kSystemInterfaceChannel) return kCcInvalidDataField;
      if (number == kIPMBChannel) yvo_config_set_bool(kIPMBReceiveKey, 0, 1);
      ChannelEnableInReceiveMessageQueue(channelId, 0);
      break;
    case kOpQuery:
      break;
    default:
      return kCcInvalidDataField;
  }
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U8(number).U8(IsChannelEnableInReceiveMessageQueue(channelId) != 0 ? 1 : 0);
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}

uint8_t CmdGetMsg(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (const uint8_t cc = SystemInterfaceRequest(*request, 0); cc != kCcOk) return cc;
  RecvMsgQueueItem item{};
  const uint32_t result = ReceiveMessageQueueGet(&item);
  if (result == kRecvMsgNone) return kCcEmpty;
  if (result != kRecvMsgTaken) return kCcUnspecified;
  ByteWriter out(respData, kIpmiMaxDataLen);
  const size_t length = item.length < sizeof item.message ? item.length : sizeof item.message;
  out.U8(static_cast<uint8_t>((item.privilege & 0x0F) << 4 | (item.channelNumber & 0x0F)))
      .Bytes({item.message, length});
  if (!out.Ok()) return kCcCannotReturnBytes;
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}

uint8_t CmdReadEventMsgBuf(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (const uint8_t cc = SystemInterfaceRequest(*request, 0); cc != kCcOk) return cc;
  SELRecord record{};
  if (EMBRead(&record) != kEMBOk) return kCcEmpty;  // empty, or busy
  const auto bytes = SELRecordToBytes(record);
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.Bytes(bytes);
  *respLen = static_cast<uint8_t>(out.Size());
  EMBDeleteFirstRecord();
  return kCcOk;
}

uint8_t CmdMasterWR(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t bus = in.U8();
  const uint8_t slave = in.U8();
  const uint8_t readCount = in.U8();
  if (!in.Ok()) return kCcReqDataLenInvalid;
  const std::span<const uint8_t> toWrite = in.Rest();
  if ((slave & kSlaveReadBit) != 0) return kCcInvalidDataField;
  if (toWrite.size() > kMasterWRMaxWriteCount) return kCcReqDataLenExceeded;
  // The answer carries the read bytes behind its completion code; more would run past the response.
  if (readCount > kMasterWRMaxReadCount) return kCcReqDataLenInvalid;
  const uint8_t busId = (bus >> kBusIdShift) & kBusIdMask;
  if ((bus & kBusPrivate) != 0) {
    if (!SubFnEnabled(*request, kKeyMasterWR, static_cast<uint8_t>(kPrivateBusSubFnBase + busId))) {
      return kCcSubFunctionDisabled;
    }
  } else {
    if (busId != 0) return kCcInvalidDataField;
    const uint8_t channel = bus >> kBusChannelShift;
    if (!SubFnEnabled(*request, kKeyMasterWR, static_cast<uint8_t>(kChannelBusSubFnBase + channel))) {
      return kCcSubFunctionDisabled;
    }
  }
  uint8_t writeData[kMasterWRMaxWriteCount] = {};
  if (!toWrite.empty()) std::memcpy(writeData, toWrite.data(), toWrite.size());
  uint8_t status = kCcOk;
  if (RawIICBusMasterWriteReadWRS(bus, slave, &status, static_cast<uint32_t>(toWrite.size()), readCount,
                                  toWrite.empty() ? nullptr : writeData, respData) != 0) {
    return status;
  }
  *respLen = readCount;
  return kCcOk;
}
