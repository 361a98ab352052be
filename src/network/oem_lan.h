// The OEM LAN parameters C0h-D6h: settings of the network manager (mode, NC-SI channel, link, MTU, MAC,
// IPv6 state, DUID, port forwarding, NC-SI packages) served to Set and Get LAN Configuration Parameters
// through the LAN configuration class of the channel data-access chain.
#pragma once

#include <cstdint>
#include <span>

#include "core/byte_io.h"
#include "platform/network_manager.h"

inline constexpr uint8_t kOemLanRevision = 0x11;
inline constexpr uint32_t kOemLanLogCategory = 0x1000;
inline constexpr uint32_t kOemOk = 0;
inline constexpr uint32_t kOemFailed = 1;

// The OEM parameters.
inline constexpr uint8_t kOemNetworkMode = 0xC0;
inline constexpr uint8_t kOemInterfaceState = 0xC1;
inline constexpr uint8_t kOemDuid = 0xC2;
inline constexpr uint8_t kOemAutoNegotiation = 0xC3;
inline constexpr uint8_t kOemLinkSpeed = 0xC4;
inline constexpr uint8_t kOemDuplex = 0xC5;
inline constexpr uint8_t kOemMtu = 0xC6;
inline constexpr uint8_t kOemMac = 0xC7;
inline constexpr uint8_t kOemIPv6LinkLocal = 0xC8;
inline constexpr uint8_t kOemIPv6State = 0xC9;
inline constexpr uint8_t kOemPassthrough = 0xCA;
inline constexpr uint8_t kOemIPv4Address = 0xCB;
inline constexpr uint8_t kOemArpEchoFinish = 0xCC;
inline constexpr uint8_t kOemByte = 0xD2;
inline constexpr uint8_t kOemPackageInventory = 0xD3;
inline constexpr uint8_t kOemPackagePriorities = 0xD4;
inline constexpr uint8_t kOemSettingSynch = 0xD5;
inline constexpr uint8_t kOemNetworkingMode = 0xD6;
inline constexpr uint8_t kOemFirst = kOemNetworkMode;
inline constexpr uint8_t kOemLast = kOemNetworkingMode;

inline constexpr uint8_t kOemNoDescriptor = 0xFF;
inline constexpr uint8_t kOemPassthroughEntry = 11;

uint32_t OEMLANDataAccess(uint8_t channelId, uint16_t code, void* in, void* out, uint32_t wait);

// Host name of the first LAN device: staged for the delayed apply / read from the manager.
uint32_t NetSetHostName(const char* name, uint8_t requesterHandle);
uint32_t NetGetHostName(char* buffer, uint32_t size);

// Interface settings through the current network mode. Each operation answers kOemOk or kOemFailed; a get
// writes its data to out.
uint32_t OEMLANExecuteCmd(bool set, uint8_t parameter, std::span<const uint8_t> data, uint8_t requesterHandle,
                          ByteWriter& out);
uint32_t OEMLANGetNetModeConf(uint32_t mode, NetModeConfig& config);
uint8_t OEMLANFindDevDescIdx(const NetModeConfig* config, uint8_t absIfId);
uint32_t OEMLANSetConf(uint8_t parameter, const NetModeConfig& config, std::span<const uint8_t> data,
                       uint8_t requesterHandle);
uint32_t OEMLANGetConf(uint8_t parameter, ByteWriter& out);
// False for an MTU (C6h) or an IPv6 state (C9h) that would leave the interface in use running IPv6 below the
// MTU it needs.
bool OEMLANIPv6FitsMtu(uint8_t parameter, std::span<const uint8_t> data);
uint32_t OEMLANGetDUID(const char* text, ByteWriter& out);
uint32_t OEMLANCovIPV6Addr(const char* text, uint8_t out[16]);

// Network mode, NC-SI channel and packages, setting synchronisation.
uint32_t OEMLANSetNetIf(uint8_t ignored, std::span<const uint8_t> data);
uint32_t OEMLANGetNetIf(ByteWriter& out);
uint32_t OEMLANSetNetworkingMode(std::span<const uint8_t> data);
uint32_t OEMLANGetNetworkingMode(uint8_t selector, uint8_t* completionCode, ByteWriter& out);
uint32_t OEMLANSetNetworkSettingSynch(std::span<const uint8_t> data);
uint32_t OEMLANGetNetworkSettingSynch(ByteWriter& out);
uint32_t OEMLANGetLogicalPkgInventory(ByteWriter& out);
uint32_t OEMLANGetLogicalPkgData(ByteWriter& out);
uint32_t OEMLANSetLogicalPkgData(std::span<const uint8_t> data);

// The diagnostics pass-through service entry.
uint32_t Set_KVRPassthrough(std::span<const uint8_t> data);
uint32_t Get_KVRPassthrough(ByteWriter& out);

// D2h, kept in memory only.
uint32_t Set_LANConfigParams_OEM_bytes(std::span<const uint8_t> data);
uint32_t Get_LANConfigParams_OEM_bytes(ByteWriter& out);

// Helpers shared by the OEM files.
bool EnvEquals(const char* name, const char* value);
// True while the device's delayed apply is running, and for a device without a slot: nothing may be staged.
bool DelayApplyRunning(uint8_t devId);
// The requester's name, 64 zero bytes when it has none.
void RecordRequester(uint8_t requesterHandle, char (&out)[kNetRequesterBytes]);
// Runs "/bin/cmrc" with its one argument; the notification's failure is logged only.
void NotifySettingChanged(const char* argument);
