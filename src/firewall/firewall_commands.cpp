// The firmware-firewall App commands. Support masks: 1 = not supported; enable masks: 1 = enabled;
// configurable masks: 1 = configurable. Masks travel least significant byte first.
#include "firewall/firewall_commands.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "channel/data_access.h"
#include "channel/framework.h"
#include "core/byte_io.h"
#include "core/enterprise_numbers.h"
#include "firewall/firewall.h"
#include "firewall/firewall_tables.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"

namespace {

// A change the firewall will not make: an unsupported or a non-configurable command or sub-function.
constexpr uint8_t kCcSettingRefused = 0x80;

constexpr uint8_t kOwnChannelNumber = 0x0E;
constexpr uint8_t kOemGroupResponseNetFn = 0x2F;
constexpr uint8_t kNetFnMask = 0x3F;
constexpr uint8_t kHalfShift = 6;
constexpr uint8_t kEnterpriseBytes = 3;
constexpr uint8_t kSubFnMaskBytes = 4;
constexpr size_t kWideSubFnMaskBytes = 8;  // sub-functions 0-31, then 32-63
constexpr uint8_t kFixedBytes = 3;         // channel, NetFn, LUN
constexpr uint8_t kFixedBytesWithCmd = 4;

constexpr uint8_t kDevIdBytes = 15;
constexpr uint8_t kDevIdIpmiVersion = 4;
constexpr uint8_t kSubFnSupportRevision = 0x10;

// Get NetFn Support: LUN 0 only; the fixed tail describes the other LUNs.
constexpr uint8_t kNetFnLunSupport = 0x12;
constexpr uint8_t kNetFnSupportTail[] = {0x00, 0x00, 0x00, 0x00, 0x7F, 0x00, 0xC0, 0xFF, 0x00, 0x00, 0x00, 0x00};
// Get OEM NetFn IANA Support.
constexpr uint8_t kIanaSupportHeader[] = {0x80, 0x12};

// Commands that are only meaningful on the host interface, with the sub-function support reported for them
// elsewhere.
struct SystemSoftwareRow {
  uint8_t cmd;
  uint8_t supportByte;
};
constexpr SystemSoftwareRow kSystemSoftwareCmds[] = {
    {0x2E, 0xFF}, {0x30, 0xFF}, {0x31, 0x00}, {0x32, 0xFF}, {0x33, 0x00}, {0x35, 0x00},
};

using CommandMask = std::array<uint8_t, kFirewallMaskBytes>;

// The request: channel, NetFn (with the half in bits 7:6 where the command has one), LUN, and the command
// where it asks about one.
struct FirewallRequest {
  uint8_t channelId = 0;
  uint8_t netFn = 0;
  uint8_t half = 0;
  uint8_t cmd = 0;
};

struct RequestForm {
  bool half;         // bits 7:6 of the NetFn byte select the half
  bool command;      // a command byte follows the LUN
  uint8_t body;      // bytes between those and the enterprise number
  bool exactLength;  // the length must be the fixed bytes, the body and, for NetFn 2Eh, the enterprise number
  bool enterprise;   // NetFn 2Eh carries an enterprise number
};
constexpr RequestForm kHalfQuery{true, false, 0, true, true};
constexpr RequestForm kSubFnQuery{false, true, 0, true, true};
constexpr RequestForm kSetCommandEnables{true, false, kFirewallMaskBytes, true, true};
constexpr RequestForm kGetCommandEnables{true, false, 0, false, false};
constexpr RequestForm kSubFnEnables{false, true, 0, false, false};

std::span<const uint8_t> RequestBytes(const IPMIMsg* request) {
  return {request->CmdData, std::min<size_t>(request->CmdDataLen, kIpmiMaxDataLen)};
}

uint8_t ChannelFromByte(const IPMIMsg* request, uint8_t byte, uint8_t* channelId) {
  if ((byte & 0xF0) != 0) return kCcInvalidDataField;
  const uint8_t number = byte & 0x0F;
  const uint8_t id =
      number == kOwnChannelNumber ? ChannelHandleToChannelID(request->SrcChn) : ChannelNumToChannelID(number);
  if (IsChannelExist(id) == 0) return kCcInvalidDataField;
  *channelId = id;
  return kCcOk;
}

bool EnterpriseAccepted(uint32_t number) {
  if (G_u8Cmm_Varrix != 0) return number == kManagementModuleEnterpriseNumber;
  constexpr uint32_t kAccepted[] = {kFirewallOemEnterpriseNumber, kOemCommandSetEnterpriseNumber};
  return std::find(std::begin(kAccepted), std::end(kAccepted), number) != std::end(kAccepted);
}

uint32_t AnsweredEnterpriseNumber() {
  return G_u8Cmm_Varrix != 0 ? kManagementModuleEnterpriseNumber : kFirewallOemEnterpriseNumber;
}

uint8_t ParseRequest(const IPMIMsg* request, const RequestForm& form, FirewallRequest* out) {
  ByteReader in(RequestBytes(request));
  const uint8_t channelByte = in.U8();
  const uint8_t netFnByte = in.U8();
  const uint8_t lun = in.U8();
  const uint8_t cmd = form.command ? in.U8() : 0;
  if (!in.Ok()) return kCcReqDataLenInvalid;

  if (const uint8_t cc = ChannelFromByte(request, channelByte, &out->channelId); cc != kCcOk) return cc;
  const uint8_t selector = netFnByte >> kHalfShift;
  out->netFn = static_cast<uint8_t>(netFnByte & kNetFnMask & ~1u);
  if (out->netFn == kNetFnGroupExtension) return kCcInvalidDataField;
  if (form.half ? selector > kFirewallHalfHigh : selector != 0) return kCcInvalidDataField;
  out->half = form.half ? selector : 0;
  if (lun != 0) return kCcInvalidDataField;
  out->cmd = cmd;

  const bool carriesEnterprise = form.enterprise && out->netFn == kNetFnOemGroup;
  if (form.exactLength) {
    const size_t expected = in.Position() + form.body + (carriesEnterprise ? kEnterpriseBytes : 0);
    if (request->CmdDataLen != expected) return kCcReqDataLenInvalid;
  }
  if (carriesEnterprise) {
    in.Skip(form.body);
    const uint32_t number = in.U24Le();
    if (!in.Ok() || !EnterpriseAccepted(number)) return kCcInvalidDataField;
  }
  return kCcOk;
}

bool SystemSoftwareCommand(const FirewallRequest& target, const SystemSoftwareRow** row = nullptr) {
  if (target.netFn != kNetFnApp || IsSystemChannel(target.channelId) != 0) return false;
  for (const SystemSoftwareRow& candidate : kSystemSoftwareCmds) {
    if (candidate.cmd != target.cmd) continue;
    if (row != nullptr) *row = &candidate;
    return true;
  }
  return false;
}

uint8_t DataAccessFailure(uint32_t result) { return result == kDataAccessBusy ? kCcBusy : kCcUnspecified; }

uint8_t SupportView(const FirewallRequest& target, CommandMask& out) {
  FirewallGetSupportCmd(target.netFn, target.half, out.data());
  return static_cast<uint8_t>(FirewallGetSupportedCmd(target.channelId, target.netFn, target.half, out.data()));
}

uint8_t IpmiVersionByte() {
  std::array<uint8_t, kDevIdBytes> identity{};
  RawMgtCtlrGetDevID(identity.data());
  const uint8_t version = identity[kDevIdIpmiVersion];
  return static_cast<uint8_t>(version << 4 | version >> 4);
}

// Sub-function support of a command: 32 bits, and 32 more when the high support tables know the command.
struct SubFnMasks {
  uint32_t low = 0;
  uint32_t high = 0;
  bool wide = false;
  size_t Bytes() const { return wide ? kWideSubFnMaskBytes : kSubFnMaskBytes; }
};

SubFnMasks SupportTableMasks(const FirewallRequest& target) {
  SubFnMasks masks;
  FirewallGetSupportSubFn(target.netFn, target.cmd, kSubFnPairLow, &masks.low);
  masks.wide = FirewallGetSupportSubFn(target.netFn, target.cmd, kSubFnPairHigh, &masks.high) == kFirewallFound;
  return masks;
}

// The support tables narrowed by the channel's own answer, when it gives one.
uint8_t ChannelSubFnSupport(const FirewallRequest& target, SubFnMasks* masks) {
  *masks = SupportTableMasks(target);
  uint8_t request[2] = {target.netFn, target.cmd};
  std::array<uint8_t, kWideSubFnMaskBytes> answer{};
  const uint32_t result = ChannelDataAccess(target.channelId, kDaSubFunctionSupport, request, answer.data(), 1);
  if (result == kDataAccessNotHandled) return kCcOk;
  if (result != kDataAccessHandled) return DataAccessFailure(result);
  ByteReader in(answer);
  masks->low &= in.U32Le();
  masks->high &= in.U32Le();
  return kCcOk;
}

void WriteMasks(ByteWriter& out, const SubFnMasks& masks) {
  out.U32Le(masks.low);
  if (masks.wide) out.U32Le(masks.high);
}

uint8_t Finish(const ByteWriter& out, uint8_t* respLen) {
  if (!out.Ok()) return kCcUnspecified;
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}

// Get Command Sub-function Enables for a parsed request: the enables of the supported sub-functions.
uint8_t CurrentSubFnEnables(const FirewallRequest& target, SubFnMasks* current, SubFnMasks* support) {
  if (SystemSoftwareCommand(target)) {
    *support = SubFnMasks{};
  } else if (const uint8_t cc = ChannelSubFnSupport(target, support); cc != kCcOk) {
    return cc;
  }
  std::array<uint8_t, kWideSubFnMaskBytes> enables{};
  if (FirewallGetSubFnEnables(target.channelId, target.netFn, target.cmd, support->wide ? 1 : 0, enables.data()) ==
      kFirewallAccessFailed) {
    return kCcUnspecified;
  }
  ByteReader in(enables);
  current->low = in.U32Le() & ~support->low;
  current->high = in.U32Le() & ~support->high;
  current->wide = support->wide;
  return kCcOk;
}

// The support and configurable masks that a Set request of enableBytes mask bytes is held against; a
// system-software command takes only the narrow mask, and its support mask covers all 32 sub-functions.
uint8_t ConfigurableSubFns(const FirewallRequest& target, size_t enableBytes, SubFnMasks* support,
                           SubFnMasks* configurable) {
  if (SystemSoftwareCommand(target)) {
    if (enableBytes != kSubFnMaskBytes) return kCcReqDataLenInvalid;
    *support = SubFnMasks{.low = 0xFFFFFFFFu, .high = 0, .wide = false};
    return kCcOk;
  }
  if (enableBytes != support->Bytes()) return kCcReqDataLenInvalid;
  if (FirewallGetConfigurableSubFn(target.netFn, target.cmd, kSubFnPairLow, &configurable->low) == kFirewallNotFound) {
    return kCcSettingRefused;
  }
  if (support->wide && FirewallGetConfigurableSubFn(target.netFn, target.cmd, kSubFnPairHigh, &configurable->high) ==
                           kFirewallNotFound) {
    return kCcSettingRefused;
  }
  return kCcOk;
}

}  // namespace

uint8_t CmdGetNetFnSupport(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(RequestBytes(request));
  const uint8_t channelByte = in.U8();
  if (!in.Ok()) return kCcReqDataLenInvalid;
  uint8_t channelId = 0;
  if (const uint8_t cc = ChannelFromByte(request, channelByte, &channelId); cc != kCcOk) return cc;

  uint32_t pairs = 0;
  FirewallGetSupportNetFn(&pairs);
  std::array<uint8_t, 4> channelPairs{};
  const uint32_t result = ChannelDataAccess(channelId, kDaNetFnSupport, nullptr, channelPairs.data(), 1);
  if (result == kDataAccessHandled) {
    pairs |= ByteReader(channelPairs).U32Le();
  } else if (result != kDataAccessNotHandled) {
    return DataAccessFailure(result);
  }
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U8(kNetFnLunSupport).U32Le(pairs).Bytes(kNetFnSupportTail);
  return Finish(out, respLen);
}

uint8_t CmdGetCommandSupport(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  FirewallRequest target;
  if (const uint8_t cc = ParseRequest(request, kHalfQuery, &target); cc != kCcOk) return cc;
  CommandMask support{};
  if (const uint8_t cc = SupportView(target, support); cc != kCcOk) return cc;
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.Bytes(support);
  return Finish(out, respLen);
}

uint8_t CmdGetConfigurableCommands(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  FirewallRequest target;
  if (const uint8_t cc = ParseRequest(request, kHalfQuery, &target); cc != kCcOk) return cc;
  CommandMask configurable{};
  FirewallGetChannelConfigurableCmd(target.channelId, target.netFn, target.half, configurable.data());
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.Bytes(configurable);
  return Finish(out, respLen);
}

uint8_t CmdGetCommandSubFnSupport(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  FirewallRequest target;
  if (const uint8_t cc = ParseRequest(request, kSubFnQuery, &target); cc != kCcOk) return cc;
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U8(0x00).U8(IpmiVersionByte()).U8(kSubFnSupportRevision);
  const SystemSoftwareRow* row = nullptr;
  if (SystemSoftwareCommand(target, &row)) {
    out.Fill(kSubFnMaskBytes, row->supportByte);
    return Finish(out, respLen);
  }
  SubFnMasks support;
  if (const uint8_t cc = ChannelSubFnSupport(target, &support); cc != kCcOk) return cc;
  WriteMasks(out, support);
  return Finish(out, respLen);
}

uint8_t CmdGetConfigurableCommandSubFn(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  FirewallRequest target;
  if (const uint8_t cc = ParseRequest(request, kSubFnQuery, &target); cc != kCcOk) return cc;
  SubFnMasks configurable;
  configurable.wide = SupportTableMasks(target).wide;
  if (!SystemSoftwareCommand(target)) {
    FirewallGetConfigurableSubFn(target.netFn, target.cmd, kSubFnPairLow, &configurable.low);
    FirewallGetConfigurableSubFn(target.netFn, target.cmd, kSubFnPairHigh, &configurable.high);
  }
  ByteWriter out(respData, kIpmiMaxDataLen);
  WriteMasks(out, configurable);
  return Finish(out, respLen);
}

uint8_t CmdGetCommandEnables(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  FirewallRequest target;
  if (const uint8_t cc = ParseRequest(request, kGetCommandEnables, &target); cc != kCcOk) return cc;
  CommandMask support{};
  if (const uint8_t cc = SupportView(target, support); cc != kCcOk) return cc;
  CommandMask enables{};
  if (FirewallGetCmdEnables(target.channelId, target.netFn, target.half, enables.data()) == kFirewallAccessFailed)
    return kCcUnspecified;

  ByteWriter out(respData, kIpmiMaxDataLen);
  for (size_t i = 0; i < enables.size(); ++i) out.U8(static_cast<uint8_t>(enables[i] & ~support[i]));
  if (target.netFn == kNetFnOemGroup) {
    const uint32_t number = AnsweredEnterpriseNumber();
    out.U16Le(static_cast<uint16_t>(number)).U8(static_cast<uint8_t>(number >> 16));
  }
  return Finish(out, respLen);
}

uint8_t CmdSetCommandEnables(IPMIMsg* request, uint8_t* respLen, uint8_t*) {
  *respLen = 0;
  FirewallRequest target;
  if (const uint8_t cc = ParseRequest(request, kSetCommandEnables, &target); cc != kCcOk) return cc;
  CommandMask requested{};
  ByteReader(RequestBytes(request).subspan(kFixedBytes)).CopyTo(requested);

  CommandMask support{};
  if (const uint8_t cc = SupportView(target, support); cc != kCcOk) return cc;
  CommandMask configurable{};
  FirewallGetChannelConfigurableCmd(target.channelId, target.netFn, target.half, configurable.data());
  CommandMask enables{};
  if (FirewallGetCmdEnables(target.channelId, target.netFn, target.half, enables.data()) == kFirewallAccessFailed)
    return kCcUnspecified;

  for (size_t i = 0; i < requested.size(); ++i) {
    const uint8_t change = (enables[i] & ~support[i]) ^ requested[i];
    if ((change & support[i]) != 0 || (change & ~configurable[i]) != 0) return kCcSettingRefused;
  }
  return FirewallSetCmdEnables(target.channelId, target.netFn, target.half, requested.data()) == kFirewallAccessOk
             ? kCcOk
             : kCcUnspecified;
}

uint8_t CmdGetCommandSubFnEnables(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  FirewallRequest target;
  if (const uint8_t cc = ParseRequest(request, kSubFnEnables, &target); cc != kCcOk) return cc;
  if (request->CmdDataLen != kFixedBytesWithCmd) return kCcReqDataLenInvalid;
  SubFnMasks current;
  SubFnMasks support;
  if (const uint8_t cc = CurrentSubFnEnables(target, &current, &support); cc != kCcOk) return cc;
  ByteWriter out(respData, kIpmiMaxDataLen);
  WriteMasks(out, current);
  return Finish(out, respLen);
}

uint8_t CmdSetCommandSubFnEnables(IPMIMsg* request, uint8_t* respLen, uint8_t*) {
  *respLen = 0;
  FirewallRequest target;
  if (const uint8_t cc = ParseRequest(request, kSubFnEnables, &target); cc != kCcOk) return cc;
  SubFnMasks current;
  SubFnMasks support;
  // An error of the current state is the answer: nothing was read, so nothing can be compared or changed.
  if (const uint8_t cc = CurrentSubFnEnables(target, &current, &support); cc != kCcOk) return cc;

  const std::span<const uint8_t> enableBytes = RequestBytes(request).subspan(kFixedBytesWithCmd);
  ByteReader in(enableBytes);
  SubFnMasks requested;
  requested.wide = current.wide;
  requested.low = in.U32Le();
  if (requested.wide) requested.high = in.U32Le();
  if (enableBytes.size() == current.Bytes() && requested.low == current.low && requested.high == current.high) {
    return kCcOk;
  }

  SubFnMasks configurable;
  if (const uint8_t cc = ConfigurableSubFns(target, enableBytes.size(), &support, &configurable); cc != kCcOk) {
    return cc;
  }

  const uint32_t changeLow = requested.low ^ current.low;
  const uint32_t changeHigh = requested.high ^ current.high;
  if ((changeLow & (support.low | ~configurable.low)) != 0) return kCcSettingRefused;
  if (support.wide && (changeHigh & (support.high | ~configurable.high)) != 0) return kCcSettingRefused;

  // Supported sub-functions that cannot be configured stay enabled.
  requested.low |= ~support.low & ~configurable.low;
  requested.high |= ~support.high & ~configurable.high;
  std::array<uint8_t, kWideSubFnMaskBytes> bits{};
  ByteWriter(bits).U32Le(requested.low).U32Le(requested.high);
  return FirewallSetSubFnEnables(target.channelId, target.netFn, target.cmd, requested.wide ? 1 : 0, bits.data()) ==
                 kFirewallAccessOk
             ? kCcOk
             : kCcUnspecified;
}

uint8_t CmdGetOEMNetFnIANASupport(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(RequestBytes(request));
  const uint8_t channelByte = in.U8();
  const uint8_t netFn = in.U8();
  const uint8_t lun = in.U8();
  if (!in.Ok()) return kCcReqDataLenInvalid;
  uint8_t channelId = 0;
  if (const uint8_t cc = ChannelFromByte(request, channelByte, &channelId); cc != kCcOk) return cc;
  if ((netFn != kNetFnOemGroup && netFn != kOemGroupResponseNetFn) || lun != 0) return kCcInvalidDataField;

  // Only the two low bytes of the enterprise number are reported.
  const uint32_t number = AnsweredEnterpriseNumber();
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.Bytes(kIanaSupportHeader).U16Le(static_cast<uint16_t>(number)).U8(0x00);
  return Finish(out, respLen);
}
