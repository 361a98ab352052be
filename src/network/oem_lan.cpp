// The OEM LAN parameters' entry in the LAN configuration chain: the family gates, the per-parameter lengths
// and operations of a set and a get, the in-memory OEM byte, and the host name.
#include "network/oem_lan.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "channel/data_access.h"
#include "channel/framework.h"
#include "core/platform_family.h"
#include "ipmistack/command.h"
#include "ipmistack/network.h"
#include "network/delayed_apply.h"
#include "network/lan_adapter.h"
#include "network/lan_cfg_access.h"
#include "network/lan_ip_config.h"
#include "network/lan_ip_params.h"
#include "platform/log_service.h"

extern char** environ;

namespace {

constexpr uint8_t kNoDevice = 0xFF;
constexpr uint8_t kFirstDevice = 0;
constexpr size_t kHostNameChars = 63;
constexpr const char* kNotifierPath = "/bin/cmrc";

ChannelDataAccessNode S_sOEMLANDataAccessNode = {OEMLANDataAccess, nullptr};

// D2h: a byte the requester may leave here; it is gone at the next start.
std::atomic<uint8_t> S_OEMLANConfigParam_210{0};
std::atomic<bool> S_OEMLANConfigParam_210Valid{false};

// Link settings belong to families that have their own network boards.
bool LinkSettingsAllowed() {
  const PlatformFamily family = CurrentPlatformFamily();
  return family != PlatformFamily::kUnset && family != PlatformFamily::kMoj && family != PlatformFamily::kKelvane &&
         family != PlatformFamily::kCorvale;
}

bool IPv6OffRefused() {
  const PlatformFamily family = CurrentPlatformFamily();
  if (family == PlatformFamily::kUnset || family == PlatformFamily::kKelvane) return true;
  return EnvEquals("MOJ_NETWORK_BOARD", "1");
}

// ---- Set ------------------------------------------------------------------------------------------------

using SetOperation = uint32_t (*)(uint8_t parameter, std::span<const uint8_t> data, uint8_t requesterHandle);
struct OemSetRow {
  uint8_t parameter;
  uint8_t lengths[3];  // the accepted lengths; 0 ends the list; {0} = at least 1
  SetOperation operation;
};

uint32_t SetNetIf(uint8_t, std::span<const uint8_t> data, uint8_t) { return OEMLANSetNetIf(0, data); }
uint32_t ExecuteSet(uint8_t parameter, std::span<const uint8_t> data, uint8_t requesterHandle) {
  ByteWriter none(nullptr, 0);
  return OEMLANExecuteCmd(true, parameter, data, requesterHandle, none);
}
uint32_t SetPassthrough(uint8_t, std::span<const uint8_t> data, uint8_t) { return Set_KVRPassthrough(data); }
uint32_t SetOemByte(uint8_t, std::span<const uint8_t> data, uint8_t) { return Set_LANConfigParams_OEM_bytes(data); }
uint32_t SetPackages(uint8_t, std::span<const uint8_t> data, uint8_t) { return OEMLANSetLogicalPkgData(data); }
uint32_t SetSynch(uint8_t, std::span<const uint8_t> data, uint8_t) { return OEMLANSetNetworkSettingSynch(data); }
uint32_t SetNetworkingMode(uint8_t, std::span<const uint8_t> data, uint8_t) { return OEMLANSetNetworkingMode(data); }

constexpr OemSetRow kOemSetRows[] = {
    {kOemNetworkMode, {1, 2, 0}, SetNetIf},
    {kOemInterfaceState, {1, 0, 0}, ExecuteSet},
    {kOemAutoNegotiation, {1, 0, 0}, ExecuteSet},
    {kOemLinkSpeed, {1, 0, 0}, ExecuteSet},
    {kOemDuplex, {1, 0, 0}, ExecuteSet},
    {kOemMtu, {2, 0, 0}, ExecuteSet},
    {kOemMac, {6, 0, 0}, ExecuteSet},
    {kOemIPv6State, {1, 0, 0}, ExecuteSet},
    {kOemPassthrough, {6, 9, 21}, SetPassthrough},
    {kOemIPv4Address, {8, 0, 0}, ExecuteSet},
    {kOemArpEchoFinish, {4, 0, 0}, ExecuteSet},
    {kOemByte, {1, 0, 0}, SetOemByte},
    {kOemPackagePriorities, {0, 0, 0}, SetPackages},
    {kOemSettingSynch, {0, 0, 0}, SetSynch},
    {kOemNetworkingMode, {0, 0, 0}, SetNetworkingMode},
};

bool LengthAccepted(const OemSetRow& row, size_t length) {
  if (row.lengths[0] == 0) return length >= 1;
  return std::find(std::begin(row.lengths), std::end(row.lengths), length) != std::end(row.lengths) && length != 0;
}

// Setting synchronisation: 0 gives every mode one configuration, 1 gives each mode its own, which takes a
// second mode to mean anything; the read-back reports whether the second mode has its own. Any other value
// would change nothing.
bool SynchValueUsable(uint8_t value) {
  constexpr uint8_t kSynchronised = 0;
  constexpr uint8_t kSeparate = 1;
  if (value == kSynchronised) return true;
  uint32_t modes = 0;
  return value == kSeparate && qorv_porlux_netmgetmodemask(&modes) == kNetMgrOk && std::popcount(modes & 0xFFu) >= 2;
}

// A request byte becomes a one-hot bit: only the values that have a bit are taken. A value the interface
// cannot run (a group or zero MAC, which the manager would also read as unchanged; an MTU below what IPv4
// needs, or below what IPv6 needs while IPv6 is on, and IPv6 on below that MTU; an address or mask the IPv4
// parameters refuse; a synchronisation the modes cannot have) is refused here, not answered as set and
// dropped by the apply.
uint8_t ValueRule(uint8_t parameter, std::span<const uint8_t> data) {
  constexpr uint8_t kLastIPv6StateValue = 1;
  constexpr uint8_t kLastLinkValue = 7;
  constexpr uint16_t kMinimumMtu = 68;
  if (parameter == kOemIPv6State && data[0] > kLastIPv6StateValue) return kCcInvalidDataField;
  if ((parameter == kOemAutoNegotiation || parameter == kOemLinkSpeed) && data[0] > kLastLinkValue) {
    return kCcInvalidDataField;
  }
  const bool zeroMAC = std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0; });
  if (parameter == kOemMac && (IsGroupMAC(data.data()) || zeroMAC)) return kCcInvalidDataField;
  if (parameter == kOemMtu && ByteReader(data).U16Le() < kMinimumMtu) return kCcInvalidDataField;
  if ((parameter == kOemMtu || parameter == kOemIPv6State) && !OEMLANIPv6FitsMtu(parameter, data)) {
    return kCcInvalidDataField;
  }
  if (parameter == kOemIPv4Address &&
      (NetIsIPAddrValid(data.data()) == kNetAddressInvalid || NetMaskIsValid(data.data() + 4) == kNetAddressInvalid)) {
    return kCcInvalidDataField;
  }
  if (parameter == kOemSettingSynch && !SynchValueUsable(data[0])) return kCcInvalidDataField;
  return kCcOk;
}

uint8_t OEMLANSetParamCode(const LANCfgAccessRequest& request, std::span<const uint8_t> data) {
  const uint8_t parameter = request.parameter;
  const OemSetRow* row = nullptr;
  for (const OemSetRow& r : kOemSetRows) {
    if (r.parameter == parameter) row = &r;
  }
  if (!LengthAccepted(*row, data.size())) {
    if (parameter == kOemByte) {
      rz_log(kOemLanLogCategory, "CmdSetLANConfigParam() selector 0x%02x length=%d", parameter,
             static_cast<int>(data.size()));
    }
    return kCcReqDataLenInvalid;
  }
  const uint8_t rule = ValueRule(parameter, data);
  if (rule != kCcOk) return rule;
  return row->operation(parameter, data, request.control) == kOemOk ? kCcOk : kCcUnspecified;
}

bool Served(uint8_t parameter) {
  return std::any_of(std::begin(kOemSetRows), std::end(kOemSetRows),
                     [parameter](const OemSetRow& row) { return row.parameter == parameter; });
}

uint32_t OEMLANSetParam(const LANCfgAccessRequest& request, LANCfgAccessResponse& response) {
  const uint8_t parameter = request.parameter;
  if ((parameter == kOemAutoNegotiation || parameter == kOemLinkSpeed || parameter == kOemDuplex) &&
      !LinkSettingsAllowed()) {
    response.completionCode = kCcSubFunctionDisabled;
    return kDataAccessHandled;
  }
  // The length byte is the front end's; data beyond what the record holds cannot have been sent.
  const uint8_t length = std::min<uint8_t>(request.data[0], sizeof request.data - 1);
  const std::span<const uint8_t> data(request.data + 1, length);
  if (parameter == kOemIPv6State && length >= 1 && data[0] == 0 && IPv6OffRefused()) {
    response.completionCode = kCcNotSupportedInPresentState;
    return kDataAccessHandled;
  }
  if (parameter < kOemFirst || parameter > kOemLast || !Served(parameter)) return kDataAccessNotHandled;
  response.completionCode = OEMLANSetParamCode(request, data);
  return kDataAccessHandled;
}

// ---- Get ------------------------------------------------------------------------------------------------

using GetOperation = uint32_t (*)(uint8_t parameter, uint8_t setSelector, uint8_t* completionCode, ByteWriter& out);
struct OemGetRow {
  uint8_t parameter;
  GetOperation operation;
};

uint32_t GetNetIf(uint8_t, uint8_t, uint8_t*, ByteWriter& out) { return OEMLANGetNetIf(out); }
uint32_t ExecuteGet(uint8_t parameter, uint8_t, uint8_t*, ByteWriter& out) {
  return OEMLANExecuteCmd(false, parameter, {}, 0, out);
}
uint32_t GetPassthrough(uint8_t, uint8_t, uint8_t*, ByteWriter& out) { return Get_KVRPassthrough(out); }
uint32_t GetOemByte(uint8_t parameter, uint8_t, uint8_t* completionCode, ByteWriter& out) {
  if (Get_LANConfigParams_OEM_bytes(out) == kOemOk) return kOemOk;
  rz_log(kOemLanLogCategory, "OEMLANGetParam() selector 0x%02x not valid", parameter);
  *completionCode = kCcInvalidDataField;
  return kOemOk;
}
uint32_t GetInventory(uint8_t, uint8_t, uint8_t*, ByteWriter& out) { return OEMLANGetLogicalPkgInventory(out); }
uint32_t GetPackages(uint8_t, uint8_t, uint8_t*, ByteWriter& out) { return OEMLANGetLogicalPkgData(out); }
uint32_t GetSynch(uint8_t, uint8_t, uint8_t*, ByteWriter& out) { return OEMLANGetNetworkSettingSynch(out); }
uint32_t GetNetworkingMode(uint8_t, uint8_t setSelector, uint8_t* completionCode, ByteWriter& out) {
  return OEMLANGetNetworkingMode(setSelector, completionCode, out);
}

constexpr OemGetRow kOemGetRows[] = {
    {kOemNetworkMode, GetNetIf},
    {kOemInterfaceState, ExecuteGet},
    {kOemDuid, ExecuteGet},
    {kOemAutoNegotiation, ExecuteGet},
    {kOemLinkSpeed, ExecuteGet},
    {kOemDuplex, ExecuteGet},
    {kOemMtu, ExecuteGet},
    {kOemMac, ExecuteGet},
    {kOemIPv6LinkLocal, ExecuteGet},
    {kOemIPv6State, ExecuteGet},
    {kOemPassthrough, GetPassthrough},
    {kOemIPv4Address, ExecuteGet},
    {kOemArpEchoFinish, ExecuteGet},
    {kOemByte, GetOemByte},
    {kOemPackageInventory, GetInventory},
    {kOemPackagePriorities, GetPackages},
    {kOemSettingSynch, GetSynch},
    {kOemNetworkingMode, GetNetworkingMode},
};

const OemGetRow* FindGetRow(uint8_t parameter) {
  for (const OemGetRow& row : kOemGetRows) {
    if (row.parameter == parameter) return &row;
  }
  return nullptr;
}

// The data follow a length byte: data[0] is the length, data[1..] the bytes.
uint32_t OEMLANGetParam(const LANCfgAccessRequest& request, LANCfgAccessResponse& response) {
  const uint8_t parameter = request.parameter;
  const OemGetRow* row = parameter >= kOemFirst && parameter <= kOemLast ? FindGetRow(parameter) : nullptr;
  if (row == nullptr) return kDataAccessNotHandled;
  response.completionCode = kCcOk;
  response.revision = kOemLanRevision;
  if ((request.control & kLANCfgRevisionOnly) != 0) return kDataAccessHandled;
  const uint8_t blockSelector = request.data[0];
  if (parameter != kOemNetworkingMode && (request.setSelector != 0 || blockSelector != 0)) {
    response.completionCode = kCcInvalidDataField;
    return kDataAccessHandled;
  }
  ByteWriter out(response.data + 1, sizeof response.data - 1);
  uint8_t code = kCcOk;
  if (row->operation(parameter, request.setSelector, &code, out) != kOemOk || !out.Ok()) code = kCcUnspecified;
  response.completionCode = code;
  response.data[0] = code == kCcOk ? static_cast<uint8_t>(out.Size()) : 0;
  return kDataAccessHandled;
}

}  // namespace

uint8_t OEMLANInit(void) {
  RegisterChannelDataAccessHandler(kDaSetLanConfigParam, &S_sOEMLANDataAccessNode);
  return 0;
}

uint32_t OEMLANDataAccess(uint8_t channelId, uint16_t code, void* in, void* out, uint32_t /*wait*/) {
  if (ChannelIDToDevID(channelId) == kNoDevice) return kDataAccessNotHandled;
  if (in == nullptr || out == nullptr) return kDataAccessNotHandled;
  const auto& request = *static_cast<const LANCfgAccessRequest*>(in);
  auto& response = *static_cast<LANCfgAccessResponse*>(out);
  if (code == kDaSetLanConfigParam) return OEMLANSetParam(request, response);
  if (code == kDaGetLanConfigParam) return OEMLANGetParam(request, response);
  return kDataAccessNotHandled;
}

uint32_t Set_LANConfigParams_OEM_bytes(std::span<const uint8_t> data) {
  S_OEMLANConfigParam_210.store(data[0]);
  S_OEMLANConfigParam_210Valid.store(true);
  return kOemOk;
}

uint32_t Get_LANConfigParams_OEM_bytes(ByteWriter& out) {
  if (!S_OEMLANConfigParam_210Valid.load()) return kOemFailed;
  out.U8(S_OEMLANConfigParam_210.load());
  return kOemOk;
}

uint32_t NetSetHostName(const char* name, uint8_t requesterHandle) {
  if (name == nullptr || IsValidHostname(name) == 0) return kOemFailed;
  const std::lock_guard staging(G_LANIPCfgStagingLock);
  if (DelayApplyRunning(kFirstDevice)) return kOemFailed;
  NetGlobalConfig& global = G_network_config[kFirstDevice].global;
  std::memset(global.hostName, 0, sizeof global.hostName);
  std::memcpy(global.hostName, name, strnlen(name, kHostNameChars));
  RecordRequester(requesterHandle, global.requester);
  return LANIPCfgSetDirtyFlag(kFirstDevice, kDirtyGlobal) == kDelayedApplyOk ? kOemOk : kOemFailed;
}

uint32_t NetGetHostName(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return kOemFailed;
  NetGlobalConfig global{};
  if (qorv_porlux_glbconfget(&global) != kNetMgrOk) return kOemFailed;
  const size_t length = std::min<size_t>(strnlen(global.hostName, sizeof global.hostName), size - 1);
  std::memcpy(buffer, global.hostName, length);
  buffer[length] = '\0';
  return kOemOk;
}

bool EnvEquals(const char* name, const char* value) {
  const char* text = std::getenv(name);
  return text != nullptr && std::strcmp(text, value) == 0;
}

bool DelayApplyRunning(uint8_t devId) {
  if (G_asDelayApplySM == nullptr || devId >= LANGetChannelInstNum()) return true;
  return G_asDelayApplySM[devId].state.load() == kDelayApplyApplying;
}

void RecordRequester(uint8_t requesterHandle, char (&out)[kNetRequesterBytes]) {
  char user[kChannelUserIdBytes] = {};
  std::memset(out, 0, sizeof out);
  if (GetChannelUserID(requesterHandle, user) != kChannelUserIdOk) return;
  std::memcpy(out, user, strnlen(user, sizeof out - 1));
}

void NotifySettingChanged(const char* argument) {
  char program[] = "/bin/cmrc";
  char* const argv[] = {program, const_cast<char*>(argument), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, kNotifierPath, nullptr, nullptr, argv, environ) != 0) {
    rz_log(kOemLanLogCategory, "%s: cannot run %s\n", __func__, kNotifierPath);
    return;
  }
  int status = 0;
  waitpid(child, &status, 0);
}
