// The value rules of the VLAN and cipher suite parameters of Set LAN Configuration Parameters.
#include <span>

#include "ipmistack/command.h"
#include "network/lan_config_commands.h"
#include "network/lan_config_internal.h"
#include "platform/config_framework.h"

namespace {

constexpr uint8_t kVlanIdHighReserved = 0x70;
constexpr uint8_t kMaxVlanPriority = 7;
constexpr uint8_t kMaxCipherSuiteEntries = 16;

// Reserved byte, then 10 bytes of two privilege nibbles (cipher suites 0-19, the lower suite in the low nibble).
constexpr uint8_t kCipherPrivilegeBytes = 10;
constexpr uint8_t kPrivilegeNibbleOem = 5;
constexpr uint8_t kNistAllowedSuite = 3;
constexpr uint8_t kNistCheckedSuites = 16;
constexpr const char* kNistModeKey = "nist_mode";

uint8_t Nibble(std::span<const uint8_t> privileges, uint8_t suite) {
  const uint8_t byte = privileges[suite / 2];
  return suite % 2 == 0 ? byte & kLanCfgLowNibble : byte >> 4;
}

bool NibblesValid(uint8_t channelId, std::span<const uint8_t> privileges) {
  const bool managementPort = LanCfgIsManagementPort(channelId);
  for (uint8_t suite = 0; suite < 2 * kCipherPrivilegeBytes; ++suite) {
    const uint8_t nibble = Nibble(privileges, suite);
    if (managementPort && nibble != kPrivilegeNibbleOem) return false;
    if (LanCfgIsDcmiOnly() && nibble == kPrivCallback) return false;
  }
  if (managementPort) return true;
  for (const uint8_t byte : privileges) {
    if ((byte & 0x0F) > kPrivAdministrator || byte > 0x4F) return false;
  }
  return true;
}

}  // namespace

uint8_t LanCfgVlanId(const LanCfgSetContext& ctx, LANCfgAccessRequest& out) {
  if (LanCfgIsIdentityPlatform()) return kCcParameterReadOnly;
  if (IsKelvane() && !LanCfgIsManagementPort(ctx.channelId)) return kCcNotSupportedInPresentState;
  if ((ctx.data[1] & kVlanIdHighReserved) != 0) return kCcInvalidDataField;
  return LanCfgCopyAll(ctx, out);
}

uint8_t LanCfgVlanPriority(const LanCfgSetContext& ctx, LANCfgAccessRequest& out) {
  if (LanCfgIsIdentityPlatform()) return kCcParameterReadOnly;
  if (ctx.data[0] > kMaxVlanPriority) return kCcInvalidDataField;
  return LanCfgCopyAll(ctx, out);
}

uint8_t LanCfgCipherSuiteSupport(const LanCfgSetContext& ctx, LANCfgAccessRequest& out) {
  if (ctx.data[0] > kMaxCipherSuiteEntries) return kCcInvalidDataField;
  return LanCfgCopyAll(ctx, out);
}

uint8_t LanCfgCipherSuiteEntries(const LanCfgSetContext& ctx, LANCfgAccessRequest& out) {
  if (ctx.data[0] != 0) return kCcInvalidDataField;
  return LanCfgCopyAll(ctx, out);
}

uint8_t LanCfgCipherPrivileges(const LanCfgSetContext& ctx, LANCfgAccessRequest& out) {
  if (ctx.data[0] != 0) return kCcInvalidDataField;
  const std::span<const uint8_t> privileges = ctx.data.subspan(1, kCipherPrivilegeBytes);
  if (!NibblesValid(ctx.channelId, privileges)) return kCcInvalidDataField;
  if (LanCfgIsIdentityPlatform() && (ctx.channelId == 3 || ctx.channelId == 10)) {
    uint8_t nistMode = 0;
    if (yvo_config_get_bool(kNistModeKey, &nistMode) == 0) return kCcUnspecified;
    if (nistMode == 0) {
      for (uint8_t suite = 0; suite < kNistCheckedSuites; ++suite) {
        if (suite != kNistAllowedSuite && Nibble(privileges, suite) != 0) return kCcInvalidDataField;
      }
    }
  }
  return LanCfgCopyAll(ctx, out);
}
