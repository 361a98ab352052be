// What the controller supports, by NetFn, command and sub-function, as the command tables and the support
// tables give it, and what the firewall can configure; plus the narrowing of command support by a channel.
#include <cstring>

#include "channel/data_access.h"
#include "channel/framework.h"
#include "dispatch/command_tables.h"
#include "firewall/firewall.h"
#include "firewall/firewall_bits.h"
#include "firewall/firewall_record.h"
#include "ipmistack/command.h"

namespace {

constexpr uint8_t kAppPairBit = kNetFnApp / 2;

constexpr uint8_t kSendMessageByte = 6;  // Send Message (34h) is served by the bridge, not by a row
constexpr uint8_t kSendMessageSupportedByte = 0xEF;

// Commands that only make sense on the host's own interface.
constexpr uint8_t kFirmwareHostOnlyCmds[] = {0x10, 0x11, 0x12, 0x13, 0x16, 0x21};
constexpr uint8_t kAppHostOnlyCmds[] = {0x2E, 0x30, 0x31, 0x32, 0x33, 0x35};
// Payloads are a LAN matter.
constexpr uint8_t kAppLanOnlyCmds[] = {0x48, 0x55};
constexpr uint8_t kSerialConnectionActiveCmd = 0x18;
constexpr uint8_t kTerminalModeCmd = 0xA0;
// Taken out of the configurable view away from the host interface.
constexpr uint8_t kAppHostOnlyConfigurableCmds[] = {0x2E, 0x30, 0x31, 0x32, 0x33, 0x35, 0x37, 0x39, 0x3A, 0x3B, 0x60};

std::span<const RequestHandleEntry> ActiveTable() {
  return {G_ActRequestHandleTablePtr, G_u16ActRequestHandleTableSize};
}
std::span<const RequestHandleEntry> OemTable() {
  return {G_asOEMIPMIReqeustHandleTable, G_u16OEMRequestHandleTableSize};
}

bool FindSupportRow(std::span<const FirewallSubFnSupportRow> rows, uint16_t key, bool ascending, uint32_t* out) {
  for (const FirewallSubFnSupportRow& row : rows) {
    if (row.key == key) {
      *out = row.unsupported;
      return true;
    }
    if (ascending && CommandKeyNetFn(row.key) > CommandKeyNetFn(key)) break;
  }
  return false;
}

}  // namespace

void FirewallGetSupportNetFn(uint32_t* out) {
  uint32_t pairs = 1u << kAppPairBit;
  for (const RequestHandleEntry& row : ActiveTable()) pairs |= 1u << (CommandKeyNetFn(row.key) / 2);
  for (const RequestHandleEntry& row : OemTable()) pairs |= 1u << (CommandKeyNetFn(row.key) / 2);
  *out = pairs;
}

void FirewallGetSupportCmd(uint8_t netFn, uint8_t half, uint8_t* out) {
  std::memset(out, 0xFF, kFirewallMaskBytes);
  if (netFn == kNetFnApp && half == kFirewallHalfLow) out[kSendMessageByte] = kSendMessageSupportedByte;
  // DCMI commands are outside the firewall's view.
  if (netFn != kNetFnGroupExtension) {
    for (const RequestHandleEntry& row : ActiveTable()) {
      if (CommandKeyNetFn(row.key) == netFn && HalfOf(CommandKeyCmd(row.key)) == half && IsServingRow(row)) {
        SetBit(out, CommandKeyCmd(row.key), false);
      }
    }
  }
  for (const RequestHandleEntry& row : OemTable()) {
    if (CommandKeyNetFn(row.key) == netFn && HalfOf(CommandKeyCmd(row.key)) == half)
      SetBit(out, CommandKeyCmd(row.key), !IsServingRow(row));
  }
}

uint32_t FirewallGetSupportSubFn(uint8_t netFn, uint8_t cmd, uint8_t pair, uint32_t* out) {
  const FirewallSubFnSupportPair& tables = pair == kSubFnPairLow ? G_sSubFnSupportTable : G_sSubFnSupportTable2;
  const uint16_t key = CommandKey(netFn, cmd);
  *out = 0;
  if (FindSupportRow(tables.oem, key, false, out)) return kFirewallFound;
  return FindSupportRow(tables.standard, key, true, out) ? kFirewallFound : kFirewallNotFound;
}

void FirewallGetConfigurableCmd(uint8_t netFn, uint8_t half, uint8_t* out) {
  std::memset(out, 0, kFirewallMaskBytes);
  for (uint16_t key : G_asOEMFirewallCfgCmdTable) {
    if (CommandKeyNetFn(key) == netFn && HalfOf(CommandKeyCmd(key)) == half) SetBit(out, CommandKeyCmd(key), true);
  }
}

uint32_t FirewallGetConfigurableSubFn(uint8_t netFn, uint8_t cmd, uint8_t table, uint32_t* out) {
  const std::span<const FirewallCfgSubFnRow> rows =
      table == kSubFnPairLow ? G_asOEMFirewallCfgSubFnTable : G_asOEMFirewallCfgSubFnTable2;
  const uint16_t key = CommandKey(netFn, cmd);
  *out = 0;
  for (const FirewallCfgSubFnRow& row : rows) {
    if (row.key == key) {
      *out = row.configurable;
      return kFirewallFound;
    }
  }
  return kFirewallNotFound;
}

uint32_t FirewallGetSupportedCmd(uint8_t channelId, uint8_t netFn, uint8_t half, uint8_t* out) {
  if (half > kFirewallHalfHigh) return kCcInvalidDataField;
  uint8_t request[2] = {half, netFn};
  uint8_t channelMask[kFirewallMaskBytes] = {};
  const uint32_t result = ChannelDataAccess(channelId, kDaCommandSupport, request, channelMask, 1);
  if (result == kDataAccessBusy) return kCcBusy;
  if (result != kDataAccessHandled && result != kDataAccessNotHandled) return kCcUnspecified;
  if (result == kDataAccessHandled) {
    for (uint32_t i = 0; i < kFirewallMaskBytes; ++i) out[i] &= channelMask[i];
  }

  const bool systemInterface = IsSystemChannel(channelId) != 0;
  if (!systemInterface && half == kFirewallHalfLow) {
    if (netFn == kNetFnFirmware) {
      for (uint8_t cmd : kFirmwareHostOnlyCmds) SetBit(out, cmd, true);
    } else if (netFn == kNetFnApp) {
      for (uint8_t cmd : kAppHostOnlyCmds) SetBit(out, cmd, true);
    }
  }
  if (netFn == kNetFnApp && half == kFirewallHalfLow && GetChannelMediumType(channelId) != kMediumLan) {
    for (uint8_t cmd : kAppLanOnlyCmds) SetBit(out, cmd, true);
  }
  if (netFn == kNetFnTransport && half == kFirewallHalfLow && GetChannelMediumType(channelId) == kMediumSerial &&
      GetChannelProtocolType(channelId) == kProtocolIpmb) {
    SetBit(out, kSerialConnectionActiveCmd, false);
  }
  if (netFn == kNetFnOemGroup && half == kFirewallHalfHigh) SetBit(out, kTerminalModeCmd, true);
  return kCcOk;
}

// The configurable view of a channel (1 = configurable).
void FirewallGetChannelConfigurableCmd(uint8_t channelId, uint8_t netFn, uint8_t half, uint8_t* out) {
  FirewallGetConfigurableCmd(netFn, half, out);
  if (IsSystemChannel(channelId) == 0 && netFn == kNetFnApp && half == kFirewallHalfLow) {
    for (uint8_t cmd : kAppHostOnlyConfigurableCmds) SetBit(out, cmd, false);
  }
}
