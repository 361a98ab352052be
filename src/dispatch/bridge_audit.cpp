// The audit trail: configuration requests from the LAN, the serial port and the host are recorded with their
// requester and their bytes, and handed to the firmware's audit service.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "channel/framework.h"
#include "core/log.h"
#include "core/secrets.h"
#include "dispatch/bridge_internal.h"
#include "ipmistack/command.h"

namespace {

// Channel numbers whose configuration requests are audited.
constexpr uint8_t kAuditedChannelNumbers[] = {0x01, 0x09, 0x0F};
constexpr uint8_t kHostChannelNumber = 0x0F;
constexpr const char* kHostName = "Host";
constexpr const char* kHostAddress = "KCS";
constexpr const char* kUnknownName = "USERID";
constexpr const char* kUnknownAddress = "0.0.0.0";
constexpr uint8_t kAuditAllFromCmd = 0xC0;  // Bridge NetFn: every command from here up is a configuration

struct AuditedNetFn {
  uint8_t netFn;
  std::span<const uint8_t> cmds;
};
constexpr uint8_t kChassisCmds[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x08, 0x0A, 0x0B};
constexpr uint8_t kBridgeCmds[] = {0x01, 0x03, 0x04, 0x08, 0x0C, 0x10, 0x12, 0x14, 0x20, 0x21, 0x31, 0x32, 0x33};
constexpr uint8_t kSensorCmds[] = {0x00, 0x02, 0x11, 0x12, 0x14, 0x16, 0x17, 0x22, 0x24, 0x26, 0x28, 0x2A, 0x2E, 0x30};
constexpr uint8_t kAppCmds[] = {0x02, 0x03, 0x05, 0x06, 0x60, 0x62, 0x22, 0x24, 0x2E, 0x30, 0x32,
                                0x34, 0x40, 0x43, 0x45, 0x47, 0x48, 0x49, 0x4C, 0x52, 0x55, 0x58};
constexpr uint8_t kStorageCmds[] = {0x12, 0x22, 0x24, 0x25, 0x26, 0x27, 0x29, 0x2A, 0x2B,
                                    0x2C, 0x42, 0x44, 0x45, 0x46, 0x47, 0x49, 0x5B, 0x5D};
constexpr uint8_t kTransportCmds[] = {0x01, 0x03, 0x10, 0x12, 0x14, 0x16, 0x18, 0x19,
                                      0x1A, 0x1C, 0x20, 0x21, 0x30, 0x31, 0x33};
constexpr AuditedNetFn kAuditedCommands[] = {
    {kNetFnChassis, kChassisCmds}, {kNetFnBridge, kBridgeCmds},   {kNetFnSensorEvent, kSensorCmds},
    {kNetFnApp, kAppCmds},         {kNetFnStorage, kStorageCmds}, {kNetFnTransport, kTransportCmds},
};

// The first hex field holds NetFn, command and data bytes 0-60; the second and third hold 63 data bytes each.
constexpr size_t kFirstFieldDataBytes = 61;
constexpr size_t kLaterFieldDataBytes = 63;

// Set User Password: the user ID and the operation are shown, the 16 password bytes as asterisks, and the
// text ends there, so that the last bytes of a 20-byte password are not shown either.
constexpr uint8_t kCmdSetUserPassword = 0x47;
constexpr size_t kPasswordShownBytes = 2;
constexpr size_t kPasswordHiddenBytes = 16;

bool IsAuditedCommand(uint8_t netFn, uint8_t cmd) {
  if (netFn == kNetFnBridge && cmd >= kAuditAllFromCmd) return true;
  for (const AuditedNetFn& row : kAuditedCommands) {
    if (row.netFn == netFn) return std::find(row.cmds.begin(), row.cmds.end(), cmd) != row.cmds.end();
  }
  return false;
}

// Two lowercase hex digits per byte, or two asterisks for a byte that must not be shown.
void AppendHex(char* part, size_t& used, uint8_t byte, bool hidden) {
  if (hidden) {
    part[used++] = '*';
    part[used++] = '*';
    return;
  }
  std::snprintf(part + used, kSWE251HexPartBytes - used, "%02x", byte);
  used += 2;
}

void CopyText(char* out, const char* text) { std::strncpy(out, text, kSWE251TextBytes - 1); }

}  // namespace

bool IsAuditedRequest(const IPMIMsg& msg) {
  const uint8_t number = ChannelIDToChannelNum(ChannelHandleToChannelID(msg.SrcChn));
  const bool auditedChannel = std::find(std::begin(kAuditedChannelNumbers), std::end(kAuditedChannelNumbers), number) !=
                              std::end(kAuditedChannelNumbers);
  return auditedChannel && IsAuditedCommand(NetFnOf(msg), msg.CmdId);
}

SWE251Record BuildSWE251Record(const IPMIMsg& msg, const char* name, const char* address) {
  SWE251Record record{};
  // The requester's name is a user name a client chose: it reaches the audit log escaped.
  CopyText(record.requesterName, LogEscape(name, kSWE251TextBytes).c_str());
  CopyText(record.requesterAddress, address);

  size_t used = 0;
  AppendHex(record.hex[0], used, NetFnOf(msg), false);
  AppendHex(record.hex[0], used, msg.CmdId, false);
  if (NetFnOf(msg) == kNetFnApp && msg.CmdId == kCmdSetUserPassword) {
    const size_t shown = std::min<size_t>(msg.CmdDataLen, kPasswordShownBytes);
    for (size_t i = 0; i < shown; ++i) AppendHex(record.hex[0], used, msg.CmdData[i], false);
    for (size_t i = 0; i < kPasswordHiddenBytes; ++i) AppendHex(record.hex[0], used, 0, true);
    return record;
  }
  // Any other message that carries a secret shows none of its data.
  const bool secret = IpmiMsgCarriesSecret(msg);
  const size_t dataLen = std::min<size_t>(msg.CmdDataLen, kFirstFieldDataBytes + 2 * kLaterFieldDataBytes);
  for (size_t i = 0; i < dataLen; ++i) {
    const size_t part = i < kFirstFieldDataBytes ? 0 : 1 + (i - kFirstFieldDataBytes) / kLaterFieldDataBytes;
    if (i == kFirstFieldDataBytes || i == kFirstFieldDataBytes + kLaterFieldDataBytes) used = 0;
    AppendHex(record.hex[part], used, msg.CmdData[i], secret);
  }
  return record;
}

void SendSWE251(const IPMIMsg& msg) {
  if (!IsAuditedRequest(msg)) return;
  const uint8_t number = ChannelIDToChannelNum(ChannelHandleToChannelID(msg.SrcChn));
  SWE251Record record{};
  if (number == kHostChannelNumber) {
    record = BuildSWE251Record(msg, kHostName, kHostAddress);
  } else {
    char user[kChannelUserIdBytes] = {};
    if (GetChannelUserID(msg.SrcChn, user) == kChannelUserIdOk) {
      char name[kSWE251TextBytes] = {};
      char address[kSWE251TextBytes] = {};
      std::memcpy(name, user, kSWE251TextBytes - 1);
      std::memcpy(address, user + kSWE251TextBytes, kSWE251TextBytes - 1);
      record = BuildSWE251Record(msg, name, address);
    } else {
      LOG_TRACE(kLogSyslog, kLogError, "Can't get UserID for generate SWE_251 !\n");
      record = BuildSWE251Record(msg, kUnknownName, kUnknownAddress);
    }
  }
  if (sw_msg251_dispatcher(&record) != 0) LOG_TRACE(kLogSyslog, kLogError, "Failed to call sw_msg251_dispatcher()!\n");
}
