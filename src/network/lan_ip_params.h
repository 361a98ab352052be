// The handler of the LAN configuration data-access codes for the IPv4, VLAN and IPv6 parameters, and the
// stores the network-change pull-back shares with it. The handler is asked after the LAN channel's own
// operation; the records behind in and out are LANCfgAccessRequest and LANCfgAccessResponse.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

#include "core/byte_io.h"
#include "network/lan_cfg_access.h"

// Parameters the two halves of the handler share.
inline constexpr uint8_t kLANParamIPv6Address = 28;
inline constexpr uint8_t kLANParamIPv6PrefixLength = 29;
inline constexpr uint8_t kLANParamIPv6First = 50;
inline constexpr uint8_t kLANParamIPv6Last = 80;

uint32_t LANIPConfigDataAccess(uint8_t channelId, uint16_t code, void* in, void* out, uint32_t wait);

// The last Suspend BMC ARPs request; the watchdog reads its bits when it suspends.
struct SuspendARPsRequest {
  uint8_t channelId;
  uint8_t suspendBits;
};
extern SuspendARPsRequest G_sSuspendARPsReq;

// Held by a setter from its look at the delay-apply slot until its value is staged and the apply armed, and
// by the apply while it reads and empties the staged record: a value is either in the apply or refused.
// The apply holds it only to take the staged values and to mark the slot idle, never while it commits.
extern std::mutex G_LANIPCfgStagingLock;

// Stores of a value at once (record and stored module), also used by the pull-back after a commit. Each
// returns the completion code; C0h while the device's apply is running.
uint8_t LANIPCfgSetIPRelativeParam(uint8_t devId, uint8_t parameter, std::span<const uint8_t> value);
uint8_t LANIPCfgSetVLANID(uint8_t devId, uint8_t idLow, uint8_t idHigh);
// Stages the record's address, mask, gateway, address source and VLAN for the delayed apply, so that a record
// rewritten from its defaults reaches the interface; it waits while the device's apply runs.
void LANIPCfgStageRecord(uint8_t devId);
uint8_t LANIPCfgSetVLANPriority(uint8_t devId, uint8_t priority);
// The IPv6 copy in the record (memory only): parameters 28, 29, 51-53 and 65-72.
uint8_t OnSetLANConfigIPRelativeParam_IPv6(uint8_t devId, uint8_t parameter, std::span<const uint8_t> value);

// IPv6 needs an MTU of 1280 at least: the kernel takes IPv6 off an interface whose MTU falls below it, while the
// record would go on reading IPv6 as on. False when the device would run IPv6 below that MTU; a value not given
// is the one staged for the delayed apply, else the one in force.
inline constexpr uint16_t kIPv6MinimumMtu = 1280;
bool LANIPv6FitsMtu(uint8_t devId, std::optional<uint16_t> mtu, std::optional<bool> ipv6On);

// kNetAddressInvalid for ::1 and multicast addresses, kNetAddressValid otherwise (:: is accepted).
uint32_t NetIsIPAddrValid_IPv6(const uint8_t address[16]);
// A group (multicast or broadcast) MAC: the I/G bit of the first byte. No interface or router owns one, and the
// network manager reads a staged MAC that begins with 01h as unchanged.
inline bool IsGroupMAC(const uint8_t* mac) { return (mac[0] & 0x01) != 0; }
uint8_t PORLUXStatusToIPMICompCode(int32_t status);
uint32_t LANEnableRecoverProc(uint32_t value);

// Between the IPv4 and IPv6 halves of the handler; all run under G_txLANIPCfgSemaphore. Data go to
// response.data through out; the completion code is returned.
using LANSetFn = uint8_t (*)(uint8_t devId, const LANCfgAccessRequest& request);
using LANGetFn = uint8_t (*)(uint8_t devId, const LANCfgAccessRequest& request, ByteWriter& out);
// The IPv6 setter or getter of a parameter, null for one the IPv6 half does not serve.
LANSetFn LANIPv6Setter(uint8_t parameter);
LANGetFn LANIPv6Getter(uint8_t parameter);

uint32_t LANConfigGetParam(uint8_t devId, const LANCfgAccessRequest& request, LANCfgAccessResponse& response);
uint32_t LANConfigSuspendARP(uint8_t devId, const LANCfgAccessRequest& request, LANCfgAccessResponse& response);
// The address, mask or gateway in force (parameter 3, 6 or 12), most significant byte first.
uint8_t LANConfigGetCurrentIPParam(uint8_t devId, uint8_t parameter, uint8_t out[4]);
