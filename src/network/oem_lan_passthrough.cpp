// The diagnostics pass-through service: entry 11 of the network manager's port-forwarding table, and the
// framework key that says whether the service is routed through the chassis management module.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "network/oem_lan.h"
#include "platform/config_framework.h"

namespace {

constexpr uint8_t kEntryKind = 0x43;
constexpr uint32_t kPassthroughService = 22;
constexpr uint32_t kPassthroughKind = 1;
constexpr size_t kPortsBytes = 5;  // reserved byte, external port, internal port
constexpr size_t kShortBytes = 6;
constexpr size_t kIPv4Bytes = kPortsBytes + 4;
constexpr size_t kIPv6Bytes = kPortsBytes + 16;
constexpr uint8_t kRoutedDirect = 0;
constexpr uint8_t kRoutedThroughCmm = 1;

void CmmKey(char (&key)[32]) { std::snprintf(key, sizeof key, "%s%d", "porlux_pfw_use_cmm", kOemPassthroughEntry); }

bool ThroughCmm() {
  char key[32];
  CmmKey(key);
  uint32_t value = 0;
  return yvo_config_get_int(key, &value) != 0 && value != 0;
}

bool SetThroughCmm(uint32_t value) {
  char key[32];
  CmmKey(key);
  return yvo_config_set_int(key, value, 1) != 0;
}

}  // namespace

uint32_t Get_KVRPassthrough(ByteWriter& out) {
  NetPfwServiceEntry entry{};
  if (qorv_porlux_pfw_get_service_entry(kOemPassthroughEntry, &entry) != kNetMgrOk) return kOemFailed;
  out.U8(0).U16Le(entry.externalPort).U16Le(entry.internalPort);
  if (entry.state != kNetStateOn) {
    out.U8(0);
    return kOemOk;
  }
  if (ThroughCmm()) {
    out.U8(kRoutedThroughCmm);
    return kOemOk;
  }
  char text[kNetIPv6TextBytes] = {};
  std::memcpy(text, entry.address, strnlen(entry.address, sizeof text - 1));
  const bool ipv6 = std::strchr(text, ':') != nullptr;
  uint8_t address[16] = {};
  if (inet_pton(ipv6 ? AF_INET6 : AF_INET, text, address) != 1) return kOemFailed;
  out.Bytes(std::span(address, ipv6 ? 16 : 4));
  return kOemOk;
}

uint32_t Set_KVRPassthrough(std::span<const uint8_t> data) {
  ByteReader in(data);
  in.Skip(1);
  NetPfwServiceEntry entry{};
  if (qorv_porlux_pfw_get_service_entry(kOemPassthroughEntry, &entry) != kNetMgrOk) return kOemFailed;
  entry.externalPort = in.U16Le();
  entry.internalPort = in.U16Le();
  uint32_t cmm = kRoutedDirect;
  if (data.size() == kIPv4Bytes || data.size() == kIPv6Bytes) {
    const bool ipv6 = data.size() == kIPv6Bytes;
    std::memset(entry.address, 0, sizeof entry.address);
    if (inet_ntop(ipv6 ? AF_INET6 : AF_INET, data.data() + kPortsBytes, entry.address, sizeof entry.address) ==
        nullptr) {
      return kOemFailed;
    }
    entry.state = kNetStateOn;
  } else if (data.size() == kShortBytes && data[kPortsBytes] == kRoutedDirect) {
    entry.state = kNetStateOff;
  } else if (data.size() == kShortBytes && data[kPortsBytes] == kRoutedThroughCmm) {
    entry.state = kNetStateOn;
    cmm = kRoutedThroughCmm;
  } else {
    return kOemFailed;
  }
  if (qorv_porlux_pfw_ValidityCheckPort(entry.externalPort, kPassthroughService, kPassthroughKind, entry.state) !=
      kNetMgrOk) {
    return kOemFailed;
  }
  uint8_t absIf = 0;
  if (qorv_porlux_getifidbytype(kNetIfTypeManagement, &absIf) != kNetMgrOk) return kOemFailed;
  entry.kind = kEntryKind;
  entry.absIfId = absIf;
  // Two stores take the write: the routing key first, then the entry. Either may refuse it (a full flash), and a
  // refused write changes neither, so the key is written only when it changes and is put back when the entry
  // is refused. Turning the service off leaves the routing as it was.
  const uint32_t routedBefore = ThroughCmm() ? kRoutedThroughCmm : kRoutedDirect;
  const bool routingChanges = entry.state == kNetStateOn && cmm != routedBefore;
  if (routingChanges && !SetThroughCmm(cmm)) return kOemFailed;
  if (qorv_porlux_pfw_set_service_entry(kOemPassthroughEntry, &entry) != kNetMgrOk) {
    if (routingChanges) SetThroughCmm(routedBefore);
    return kOemFailed;
  }
  return kOemOk;
}
