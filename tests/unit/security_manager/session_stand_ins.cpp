// The board's tables name the user module, which calls into the session service and RMCP transport; this
// program links neither, and these stand-ins give way to them when they are linked.
#include <openssl/rand.h>

#include <cstdint>

__attribute__((weak)) uint32_t RMCPIsCmmMgntPort(uint8_t) { return 0; }
__attribute__((weak)) void IPMISessionCtrlGenerateRandomNum(uint8_t* out, uint32_t length) {
  RAND_bytes(out, static_cast<int>(length));
}
