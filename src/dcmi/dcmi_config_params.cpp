// Get and Set DCMI Configuration Parameters: the DHCP settings of the LAN side, kept as configuration keys
// that the network side reads.
#include "core/byte_io.h"
#include "core/utils.h"
#include "dcmi/dcmi.h"
#include "platform/config_framework.h"
#include "platform/platform_services.h"

namespace {

enum ConfigParameter : uint8_t {
  kActivateDhcp = 1,
  kDiscoveryConfig = 2,
  kDhcpTiming1 = 3,
  kDhcpTiming2 = 4,
  kDhcpTiming3 = 5,
};
constexpr uint8_t kSetHeaderBytes = 3;  // group, parameter, set selector
constexpr uint8_t kGetRequestBytes = 3;
constexpr uint8_t kActivateNow = 0x01;
constexpr int kPersist = 1;

constexpr const char* kDhcpRestartKey = "dhcp_restart";
constexpr const char* kPacketTimeoutKey = "dhcp_int_packet_timeout";
constexpr const char* kRetryTimeoutKey = "dhcp_int_retry_timeout";
constexpr const char* kWaitIntervalKey = "dhcp_int_wait_interval";

// Discovery configuration: one bit per framework flag; the others are reserved.
struct DiscoveryBit {
  uint8_t bit;
  const char* key;
};
constexpr DiscoveryBit kDiscoveryBits[] = {
    {0x80, "dhcp_bool_random_back_off"},
    {0x02, "dhcp_bool_opt60_opt43"},
    {0x01, "dhcp_bool_opt12"},
};
constexpr uint8_t kDiscoveryReserved = 0x7C;

// A timing parameter: its data width, the platform's validator and its key.
struct TimingRow {
  uint8_t parameter;
  uint8_t bytes;
  int (*valid)(uint32_t value);
  const char* key;
};
constexpr TimingRow kTimings[] = {
    {kDhcpTiming1, 1, isValidDHCPT1, kPacketTimeoutKey},
    {kDhcpTiming2, 2, isValidDHCPT2, kRetryTimeoutKey},
    {kDhcpTiming3, 2, isValidDHCPT3, kWaitIntervalKey},
};

const TimingRow* TimingOf(uint8_t parameter) {
  for (const TimingRow& row : kTimings) {
    if (row.parameter == parameter) return &row;
  }
  return nullptr;
}

uint8_t SetDiscovery(uint8_t value) {
  if ((value & kDiscoveryReserved) != 0) return kCcInvalidDataField;
  bool stored = true;
  for (const DiscoveryBit& row : kDiscoveryBits) {
    stored = yvo_config_set_bool(row.key, (value & row.bit) != 0 ? 1 : 0, kPersist) != 0 && stored;
  }
  return stored ? kCcOk : kCcUnspecified;
}

uint8_t SetTiming(const TimingRow& row, ByteReader& in) {
  const uint32_t value = row.bytes == 1 ? in.U8() : in.U16Le();
  if (row.valid(value) == 0) return kCcInvalidDataField;
  return yvo_config_set_int(row.key, value, kPersist) != 0 ? kCcOk : kCcUnspecified;
}

uint8_t SetParameter(uint8_t parameter, ByteReader& in, uint8_t dataBytes) {
  const TimingRow* timing = TimingOf(parameter);
  const uint8_t expected = timing != nullptr ? timing->bytes : 1;
  if (dataBytes != expected) return kCcReqDataLenInvalid;
  if (timing != nullptr) return SetTiming(*timing, in);
  const uint8_t value = in.U8();
  if (parameter == kDiscoveryConfig) return SetDiscovery(value);
  if (value != kActivateNow) return kCcOk;
  return yvo_config_incr_int(kDhcpRestartKey, kPersist) != 0 ? kCcOk : kCcUnspecified;
}

bool GetDiscovery(uint8_t* value) {
  *value = 0;
  for (const DiscoveryBit& row : kDiscoveryBits) {
    uint8_t on = 0;
    if (yvo_config_get_bool(row.key, &on) == 0) return false;
    if (on != 0) *value |= row.bit;
  }
  return true;
}

uint8_t GetParameter(uint8_t parameter, ByteWriter& out) {
  if (parameter == kActivateDhcp) {
    out.U8(0x00);
    return kCcOk;
  }
  if (parameter == kDiscoveryConfig) {
    uint8_t value = 0;
    if (!GetDiscovery(&value)) return kCcUnspecified;
    out.U8(value);
    return kCcOk;
  }
  const TimingRow& row = *TimingOf(parameter);
  uint32_t value = 0;
  if (yvo_config_get_int(row.key, &value) == 0) return kCcUnspecified;
  if (row.bytes == 1) {
    out.U8(static_cast<uint8_t>(value));
  } else {
    out.U16Le(static_cast<uint16_t>(value));
  }
  return kCcOk;
}

bool KnownParameter(uint8_t parameter) { return parameter >= kActivateDhcp && parameter <= kDhcpTiming3; }

}  // namespace

uint8_t CmdDcmiSetDMCIConfigParam(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t group = in.U8();
  const uint8_t parameter = in.U8();
  const uint8_t setSelector = in.U8();
  if (group != kDcmiGroupExtension || !KnownParameter(parameter) || setSelector != 0) return kCcInvalidDataField;
  const uint8_t dataBytes = static_cast<uint8_t>(request->CmdDataLen - kSetHeaderBytes);
  const uint8_t code = SetParameter(parameter, in, dataBytes);
  if (code != kCcOk) return code;
  respData[0] = kDcmiGroupExtension;
  *respLen = 1;
  return kCcOk;
}

uint8_t CmdDcmiGetDMCIConfigParam(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  constexpr uint8_t kParameterRevision = 0x01;
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t group = in.U8();
  const uint8_t parameter = in.U8();
  const uint8_t setSelector = in.U8();
  if (group != kDcmiGroupExtension) return kCcInvalidDataField;
  if (KnownParameter(parameter) && setSelector != 0) return kCcInvalidDataField;
  if (request->CmdDataLen != kGetRequestBytes) return kCcReqDataLenInvalid;
  if (!KnownParameter(parameter)) return kCcInvalidDataField;

  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U8(kDcmiGroupExtension).U8(0x01).U8(0x05).U8(kParameterRevision);
  const uint8_t code = GetParameter(parameter, out);
  if (code != kCcOk) return code;
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}
