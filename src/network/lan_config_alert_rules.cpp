// The value rules of the alert destination parameters of Set LAN Configuration Parameters: the count, each
// destination's type and its address.
#include <cstddef>

#include "ipmistack/command.h"
#include "network/lan_config_internal.h"

namespace {

constexpr uint8_t kMaxDestinationSelector = 15;
constexpr uint8_t kDestinationTypeMask = 0x07;
constexpr uint8_t kDestinationTypeReserved = 0x78;
constexpr uint8_t kFirstReservedDestinationType = 1;  // 1-5 are reserved, 6 and 7 are OEM
constexpr uint8_t kLastReservedDestinationType = 5;
constexpr uint8_t kMaxRetries = 7;
constexpr uint8_t kMaxGatewaySelector = 1;  // default or backup

}  // namespace

uint8_t LanCfgDestinationCount(const LanCfgSetContext& ctx, LANCfgAccessRequest& out) {
  out.data[0] = ctx.data[0] & kLanCfgLowNibble;
  return kCcOk;
}

// Set selector, type, acknowledge time-out, retries.
uint8_t LanCfgDestinationType(const LanCfgSetContext& ctx, LANCfgAccessRequest& out) {
  const uint8_t type = ctx.data[1] & kDestinationTypeMask;
  if (ctx.data[0] > kMaxDestinationSelector) return kCcInvalidDataField;
  if ((ctx.data[1] & kDestinationTypeReserved) != 0) return kCcInvalidDataField;
  if (type >= kFirstReservedDestinationType && type <= kLastReservedDestinationType) return kCcInvalidDataField;
  if (ctx.data[3] > kMaxRetries) return kCcInvalidDataField;
  return LanCfgCopyAll(ctx, out);
}

// Set selector, address format, then the address by format. The length depends on the format.
uint8_t LanCfgDestinationAddress(const LanCfgSetContext& ctx, LANCfgAccessRequest& out) {
  constexpr size_t kIPv4Bytes = 13, kIPv6Bytes = 18;
  if (ctx.data.size() < 2) return kCcReqDataLenInvalid;
  const uint8_t selector = ctx.data[0], format = ctx.data[1];
  if (format == kLanCfgAddressFormatIPv4) {
    if (ctx.data.size() != kIPv4Bytes) return kCcReqDataLenInvalid;
    if ((selector & kLanCfgHighNibble) != 0 || ctx.data[2] > kMaxGatewaySelector) return kCcInvalidDataField;
    return LanCfgCopyAll(ctx, out);
  }
  if (format == kLanCfgAddressFormatIPv6) {
    if (ctx.data.size() != kIPv6Bytes) return kCcReqDataLenInvalid;
    if (selector > kMaxDestinationSelector) return kCcInvalidDataField;
    return LanCfgCopyAll(ctx, out);
  }
  return (selector & kLanCfgHighNibble) == 0 && (format & kLanCfgLowNibble) == 0 ? kCcParameterOutOfRange
                                                                                 : kCcInvalidDataField;
}
