// Fuzz target: packets on the two KCS interfaces as a host's driver writes them (NetFn/LUN, command, data).
// Input byte 0, bit 0, chooses the SMM interface over the host's; the rest is the packet as it stands.
#include "support/fenced_socket.h"
#include "support/fuzz_target.h"
#include "support/kcs_probe.h"

namespace {

constexpr uint8_t kSmmBit = 0x01;
FencedSocket* g_host = nullptr;
FencedSocket* g_smm = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFirmwareOnce();
  g_host = new FencedSocket("kcs-host", KcsGetDeviceId(), IsKcsGetDeviceIdAnswer);
  g_smm = new FencedSocket("kcs-smm", KcsGetDeviceId(), IsKcsGetDeviceIdAnswer);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RememberInput(data, size);
  if (size == 0) return 0;
  FencedSocket& kcs = (data[0] & kSmmBit) != 0 ? *g_smm : *g_host;
  kcs.Exchange(Bytes(data + 1, data + size));
  return 0;
}
