// The LAN channel's answer to Get Channel Authentication Capabilities: channel number, the authentication
// types enabled for the requested privilege, the login status and the IPMI versions offered.
#include "channel/framework.h"
#include "core/byte_io.h"
#include "rmcp/rmcp.h"
#include "session/session_table.h"
#include "user/user_info.h"

namespace {

// Completion codes (the user table's privilege names clash with the command header's, so not from there).
constexpr uint8_t kCcAuthCapOk = 0x00;
constexpr uint8_t kCcNoSessionTable = 0xCC;
constexpr uint8_t kAuthCapBytes = 8;
constexpr uint8_t kV20Supported = 0x80;
constexpr uint8_t kKgSet = 0x20;
constexpr uint8_t kStatusAuthBits = kAccessPerMsgAuthDisabled | kAccessUserAuthDisabled;
constexpr uint8_t kAnonymousStatusMask = 0x07;
constexpr uint8_t kCmmPortStatus = 0x04;
constexpr uint8_t kVersionsV15AndV20 = 0x03;
constexpr uint8_t kVersionsCmmPort = 0x02;
constexpr uint8_t kOemBytes = 4;

bool AnyNonZero(const uint8_t* bytes, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return true;
  }
  return false;
}

}  // namespace

uint8_t GetMSChnlAuthCapImp(uint8_t v20, uint8_t privilege, uint8_t channelId, uint8_t* length, uint8_t* data) {
  const SessionTable* table = SessionTableOf(channelId);
  if (length != nullptr) *length = 0;
  if (table == nullptr || data == nullptr || length == nullptr) return kCcNoSessionTable;
  const bool cmmPort = RMCPIsCmmMgntPort(channelId) == kRMCPPortYes;

  uint8_t enables = 0;
  if (privilege >= 1 && privilege <= kAuthTypeEnableBytes) enables = table->authTypeEnables[privilege - 1] & 0x7F;
  if (v20 != 0) enables |= kV20Supported;

  uint8_t status = static_cast<uint8_t>(table->channelAccess & kStatusAuthBits) |
                   static_cast<uint8_t>(UserInfoGetAnonymousLoginStatus(channelId) & kAnonymousStatusMask);
  if (cmmPort) status = kCmmPortStatus;
  if (v20 != 0 && AnyNonZero(table->kg, kSessionKeyBytes)) status |= kKgSet;

  uint8_t versions = 0;
  if (v20 != 0) versions = cmmPort ? kVersionsCmmPort : kVersionsV15AndV20;

  ByteWriter out(data, kAuthCapBytes);
  out.U8(ChannelIDToChannelNum(channelId)).U8(enables).U8(status).U8(versions).Fill(kOemBytes, 0);
  *length = kAuthCapBytes;
  return kCcAuthCapOk;
}
