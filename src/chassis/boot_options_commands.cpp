// Set and Get System Boot Options over the parameter table: each parameter has its request length, its
// checks and its store, and its answer. Every check comes before any store, so a refusal changes nothing.
#include <algorithm>
#include <span>

#include "channel/framework.h"
#include "chassis/boot_options_internal.h"
#include "chassis/chassis.h"
#include "chassis/chassis_internal.h"
#include "core/byte_io.h"
#include "core/utils.h"
#include "firewall/firewall.h"
#include "ipmistack/command.h"
#include "ipmistack/storage.h"

namespace {

constexpr uint16_t kSetBootOptionsKey = 0x0008;
constexpr uint8_t kParamMask = 0x7F;
constexpr uint8_t kFirstOutOfRange = 8;
constexpr uint8_t kFirstUnsupported = 96;
constexpr uint8_t kMaxSelector = 127;
constexpr uint8_t kParameterVersion = 0x01;

enum BootParam : uint8_t {
  kParamSetInProgress = 0,
  kParamServicePartitionSelector = 1,
  kParamServicePartitionScan = 2,
  kParamValidBitClearing = 3,
  kParamBootInfoAck = 4,
  kParamBootFlags = 5,
  kParamInitiatorInfo = 6,
  kParamInitiatorMailbox = 7,
};

// A Set request after its selector byte; length counts the selector too.
struct SetRequest {
  ByteReader data;
  uint8_t length;
};

// Boot flags: data 1 bits 0-4 reserved; device selector data 2 bits 2-5; data 5 instance bits 0-4.
constexpr uint8_t kFlags1Reserved = 0x1F;
constexpr uint8_t kBiosBootTypeBit = 0x20;
constexpr uint8_t kValidBit = 0x80;
constexpr uint8_t kSelectorShift = 2;
constexpr uint8_t kSelectorMask = 0x0F;
constexpr uint8_t kSelectorNoOverride = 0x0;
constexpr uint8_t kSelectorDiagnostic = 0x4;
constexpr uint8_t kSelectorBiosSetup = 0x6;
constexpr uint8_t kReservedSelectors[] = {0xA, 0xC, 0xD, 0xE};
constexpr uint8_t kData5Reserved = 0xE0;
constexpr uint8_t kData5Refused = 0x10;
constexpr const char* kNotifyUefi = "1,s,ipmi,s,setting_changed,s,forceboottouefi";
constexpr const char* kNotifyBootMode = "1,s,sp,s,setting_changed,s,systemnextbootmode";

constexpr bool BothSet(uint8_t value, uint8_t bits) { return (value & bits) == bits; }
constexpr uint8_t DeviceSelector(uint8_t data2) { return (data2 >> kSelectorShift) & kSelectorMask; }

struct BootFlags {
  uint8_t data[kBootFlagsBytes];
};

bool BootFlagsValid(const BootFlags& f) {
  if ((f.data[0] & kFlags1Reserved) != 0) return false;
  if (std::ranges::find(kReservedSelectors, DeviceSelector(f.data[1])) != std::end(kReservedSelectors)) return false;
  if (BothSet(f.data[2], 0x03) || BothSet(f.data[2], 0x60)) return false;
  if ((f.data[3] & 0xF0) != 0 || BothSet(f.data[3], 0x03)) return false;
  if ((f.data[4] & kData5Reserved) != 0 || f.data[4] == kData5Refused) return false;
  return true;
}

void StoreFlagsData2(ChassisRecord& record, const void* context) {
  record.bootFlagsData2 = *static_cast<const uint8_t*>(context);
}

uint8_t SetBootFlags(SetRequest& r) {
  BootFlags f{};
  if (!r.data.CopyTo(f.data)) return kCcReqDataLenInvalid;
  if (!BootFlagsValid(f)) return kCcInvalidDataField;
  const uint8_t selector = DeviceSelector(f.data[1]);
  if (selector == kSelectorNoOverride || selector == kSelectorDiagnostic || selector == kSelectorBiosSetup) {
    f.data[4] = 0;
  }
  const uint8_t storedSelector = DeviceSelector(G_sBootOption.bootFlags2to5[0]);
  if ((selector == kSelectorNoOverride || selector == kSelectorBiosSetup) && selector != storedSelector) {
    BootOptionsNotify(kNotifyUefi);
  }
  if (((f.data[0] ^ G_sBootOption.bootFlags1.load()) & kBiosBootTypeBit) != 0) BootOptionsNotify(kNotifyBootMode);

  G_sBootOption.bootFlags1.store(f.data[0]);
  std::copy(std::begin(f.data) + 1, std::end(f.data), G_sBootOption.bootFlags2to5.begin());
  ChassisRecordUpdate(StoreFlagsData2, &f.data[1]);
  if ((f.data[0] & kValidBit) != 0) BootOptionsRestartWithdrawal();
  return kCcOk;
}

uint8_t SetSetInProgress(SetRequest& r) {
  const uint8_t value = r.data.U8();
  if (value > kBootSetInProgress) return kCcInvalidDataField;
  if (value == kBootSetInProgress && G_sBootOption.setInProgress.load() != kBootSetComplete) return kCcSetInProgress;
  G_sBootOption.setInProgress.store(value);
  return kCcOk;
}

uint8_t SetServicePartitionSelector(SetRequest& r) {
  G_sBootOption.servicePartitionSelector = r.data.U8();
  return kCcOk;
}

uint8_t SetServicePartitionScan(SetRequest& r) {
  const uint8_t value = r.data.U8();
  if ((value & 0xFC) != 0) return kCcInvalidDataField;
  G_sBootOption.servicePartitionScan = value;
  return kCcOk;
}

uint8_t SetValidBitClearing(SetRequest& r) {
  const uint8_t value = r.data.U8();
  if ((value & 0xE0) != 0) return kCcInvalidDataField;
  G_sBootOption.validBitClearing.store(value);
  return kCcOk;
}

constexpr uint8_t kAckBits = 0x1F;

uint8_t SetBootInfoAck(SetRequest& r) {
  const uint8_t mask = r.data.U8();
  const uint8_t data = r.data.U8();
  const uint8_t copied = mask & kAckBits;
  G_sBootOption.ackMask = mask;
  G_sBootOption.ackData = static_cast<uint8_t>((G_sBootOption.ackData & ~copied) | (data & copied));
  return kCcOk;
}

constexpr uint8_t kChannelNumberReserved = 0xF0;

uint8_t SetInitiatorInfo(SetRequest& r) {
  std::array<uint8_t, kBootInitiatorInfoBytes> info{};
  if (!r.data.CopyTo(info)) return kCcReqDataLenInvalid;
  if ((info[0] & kChannelNumberReserved) != 0 || IsChannelExist(ChannelNumToChannelID(info[0])) == 0) {
    return kCcInvalidDataField;
  }
  G_sBootOption.initiatorInfo = info;
  return kCcOk;
}

uint8_t SetInitiatorMailbox(SetRequest& r) {
  const uint8_t block = r.data.U8();
  if (block >= kBootMailboxBlocks) return kCcInvalidDataField;
  const std::span<const uint8_t> bytes = r.data.Rest();
  std::copy(bytes.begin(), bytes.end(), G_sBootOption.mailbox[block].begin());
  return kCcOk;
}

// Request lengths, counting the selector byte.
struct LengthRule {
  uint8_t exact;    // 0: not an exact length
  uint8_t maximum;  // with exact 0: at most this many
  uint8_t refusal;
};

struct BootParamRow {
  uint8_t param;
  bool firewalled;
  LengthRule length;
  uint8_t (*set)(SetRequest&);
};

constexpr BootParamRow kBootParams[kBootParameters] = {
    {kParamSetInProgress, false, {2, 0, kCcReqDataLenInvalid}, SetSetInProgress},
    {kParamServicePartitionSelector, true, {2, 0, kCcReqDataLenInvalid}, SetServicePartitionSelector},
    {kParamServicePartitionScan, true, {2, 0, kCcReqDataLenInvalid}, SetServicePartitionScan},
    {kParamValidBitClearing, true, {2, 0, kCcReqDataLenInvalid}, SetValidBitClearing},
    {kParamBootInfoAck, true, {3, 0, kCcReqDataLenInvalid}, SetBootInfoAck},
    {kParamBootFlags, true, {6, 0, kCcReqDataLenInvalid}, SetBootFlags},
    {kParamInitiatorInfo, true, {10, 0, kCcReqDataLenInvalid}, SetInitiatorInfo},
    {kParamInitiatorMailbox, true, {0, 18, kCcReqDataLenExceeded}, SetInitiatorMailbox},
};

bool LengthAdmits(const LengthRule& rule, uint8_t length) {
  return rule.exact != 0 ? length == rule.exact : length <= rule.maximum;
}

bool SubFunctionDisabled(const IPMIMsg& request, uint8_t param) {
  return FirewallGetSubFnEnable(ChannelHandleToChannelID(request.SrcChn), kSetBootOptionsKey, param) ==
         kFirewallDisabled;
}

constexpr uint8_t kAckLengthShort = 1;
constexpr uint8_t kAckLengthFull = 3;

}  // namespace

uint8_t CmdSetSystemBootOptions(IPMIMsg* request, uint8_t* respLen, uint8_t* /*respData*/) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t selector = in.U8();
  if (!in.Ok()) return kCcReqDataLenInvalid;
  const uint8_t param = selector & kParamMask;
  const uint8_t invalidFlag = selector & kBootParamInvalid;
  const uint8_t length = request->CmdDataLen;

  if (param == kParamBootInfoAck && length != kAckLengthShort && length != kAckLengthFull) {
    return kCcReqDataLenInvalid;
  }
  if (param < kBootParameters && kBootParams[param].firewalled && SubFunctionDisabled(*request, param)) {
    return kCcSubFunctionDisabled;
  }
  if (param >= kFirstUnsupported) return kCcParameterNotSupported;
  if (param >= kFirstOutOfRange) return kCcParameterOutOfRange;

  if (length > 1) {
    const BootParamRow& row = kBootParams[param];
    if (!LengthAdmits(row.length, length)) return row.length.refusal;
    SetRequest r{in, length};
    const uint8_t result = row.set(r);
    if (result != kCcOk) return result;
  }
  G_sBootOption.invalid[param].store(invalidFlag);
  SetUpdateConfigTime();
  return kCcOk;
}

namespace {

void WriteParamData(uint8_t param, uint8_t setSelector, ByteWriter& out) {
  switch (param) {
    case kParamSetInProgress:
      out.U8(G_sBootOption.setInProgress.load());
      break;
    case kParamServicePartitionSelector:
      out.U8(G_sBootOption.servicePartitionSelector);
      break;
    case kParamServicePartitionScan:
      out.U8(G_sBootOption.servicePartitionScan);
      break;
    case kParamValidBitClearing:
      out.U8(G_sBootOption.validBitClearing.load());
      break;
    case kParamBootInfoAck:
      out.U8(0).U8(G_sBootOption.ackData & kAckBits);
      break;
    case kParamBootFlags:
      out.U8(G_sBootOption.bootFlags1.load()).Bytes(G_sBootOption.bootFlags2to5);
      break;
    case kParamInitiatorInfo:
      out.Bytes(G_sBootOption.initiatorInfo);
      break;
    default:
      out.U8(setSelector).Bytes(G_sBootOption.mailbox[setSelector]);
      break;
  }
}

}  // namespace

uint8_t CmdGetSystemBootOptions(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t param = in.U8();
  const uint8_t setSelector = in.U8();
  const uint8_t blockSelector = in.U8();
  if (!in.Ok()) return kCcReqDataLenInvalid;
  if (param > kMaxSelector) return kCcInvalidDataField;
  if (param >= kFirstUnsupported) return kCcParameterNotSupported;
  if (param >= kFirstOutOfRange) return kCcParameterOutOfRange;
  const uint8_t maxSet = param == kParamInitiatorMailbox ? kBootMailboxBlocks - 1 : 0;
  if (blockSelector != 0 || setSelector > maxSet) return kCcInvalidDataField;

  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U8(kParameterVersion).U8(static_cast<uint8_t>(param | G_sBootOption.invalid[param].load()));
  WriteParamData(param, setSelector, out);
  *respLen = static_cast<uint8_t>(out.Size());
  return out.Ok() ? kCcOk : kCcUnspecified;
}
