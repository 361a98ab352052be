// Stand-ins for the neighbours of the session layers that other tasks build (the LAN configuration's data
// access and network-change handler, the platform's numbered software messages). Weak, so that a program
// linked with the real ones takes those.
#include <cstdint>

__attribute__((weak)) void LANEventNetChangeCfg(void) {}
__attribute__((weak)) uint32_t LANIPConfigDataAccess(uint8_t, uint16_t, void*, void*, uint32_t) { return 7; }
extern "C" __attribute__((weak)) int sw_msg_dispatcher(uint32_t, const void*, uint32_t) { return 0; }
