// Fuzz target: LAN datagrams from a console that has not logged in. Input byte 0 says how the rest is sent:
//   0  after an RMCP header of the IPMI class;
//   1  as an IPMI v1.5 session-less message (authentication type none), both IPMB checksums put right;
//   2  as an RMCP+ session-less payload of the type in byte 1 (Open Session, RAKP 1, RAKP 3...);
//   3  as the whole datagram, RMCP header included (ASF presence pings and the like).
#include "support/fuzz_target.h"
#include "support/lan_console.h"

namespace {

enum Mode : uint8_t { kAfterHeader = 0, kV15SessionLess = 1, kPlusSessionLess = 2, kWhole = 3 };
constexpr uint8_t kModeMask = 0x03;
constexpr uint8_t kAuthTypeNone = 0x00;
constexpr uint8_t kAuthTypeRmcpPlus = 0x06;
LanConsole* g_console = nullptr;

Bytes V15SessionLess(Bytes message) {
  MendIpmbChecksums(message);
  Bytes out{kAuthTypeNone, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(message.size())};
  out.insert(out.end(), message.begin(), message.end());
  return out;
}

Bytes PlusSessionLess(uint8_t payloadType, const Bytes& payload) {
  Bytes out{kAuthTypeRmcpPlus,
            payloadType,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            static_cast<uint8_t>(payload.size()),
            static_cast<uint8_t>(payload.size() >> 8)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFirmwareOnce();
  g_console = new LanConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RememberInput(data, size);
  if (size == 0) return 0;
  const Bytes rest(data + 1, data + size);
  switch (data[0] & kModeMask) {
    case kAfterHeader:
      g_console->SendIpmi(rest);
      break;
    case kV15SessionLess:
      g_console->SendIpmi(V15SessionLess(rest));
      break;
    case kPlusSessionLess:
      if (rest.empty()) return 0;
      g_console->SendIpmi(PlusSessionLess(rest[0], Bytes(rest.begin() + 1, rest.end())));
      break;
    default:
      g_console->Send(rest);
      break;
  }
  g_console->Settle();
  return 0;
}
