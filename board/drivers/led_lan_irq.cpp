// The board's LEDs (state in the record the library hands in), its network controller (addresses and
// VLAN settings, frames looped back) and its interrupt lines (enable and pending bits in memory).
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "drivers/drivers.h"
#include "platform/hardware_drivers.h"

namespace {

constexpr uint32_t kOk = 0;
constexpr uint32_t kFailed = 1;

// LED state record: {state, p2} as last set.
constexpr uint8_t kLEDRecordBytes = 2;

uint32_t LEDInit(uint16_t, uint16_t, uint32_t, uint8_t* state, uint32_t, uint32_t, uint32_t, uintptr_t) {
  if (state == nullptr) return kFailed;
  std::memset(state, 0, kLEDRecordBytes);
  return kOk;
}

uint32_t LEDSet(uint16_t, uint16_t, uint32_t, uint8_t* state, uint32_t, uint32_t ledState, uint32_t p2, uintptr_t) {
  if (state == nullptr) return kFailed;
  state[0] = static_cast<uint8_t>(ledState);
  state[1] = static_cast<uint8_t>(p2);
  return kOk;
}

uint32_t LEDStateSize(uint16_t, uint16_t, uint32_t, uint8_t* bytes) {
  *bytes = kLEDRecordBytes;
  return kOk;
}

// The NIC: one controller; frames sent come back on receive, one at a time.
constexpr size_t kMacBytes = 6;
constexpr size_t kFrameBytes = 1536;
struct Nic {
  std::mutex lock;
  std::array<uint8_t, kMacBytes> mac{0x02, 0x00, 0x5E, 0x00, 0x02, 0x02};
  std::array<uint8_t, 4> ip{};
  uint32_t vlanEnabled = 0;
  uint32_t vlanId = 0;
  uint32_t vlanPriority = 0;
  bool linkUp = false;
  std::array<uint8_t, kFrameBytes> frame{};
  uint16_t frameLength = 0;
};
Nic g_nic;
constexpr std::array<uint8_t, kMacBytes> kDefaultMac{0x02, 0x00, 0x5E, 0x00, 0x02, 0x02};

uint32_t NicInit(uint16_t, uint16_t, uint32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return kOk; }
uint32_t NicConfig(uint16_t, uint16_t, uint32_t, uintptr_t, uintptr_t) { return kOk; }
uint32_t NicLinkEnable(uint16_t, uint16_t, uint32_t) {
  const std::lock_guard guard(g_nic.lock);
  g_nic.linkUp = true;
  return kOk;
}
uint32_t NicLinkDisable(uint16_t, uint16_t, uint32_t) {
  const std::lock_guard guard(g_nic.lock);
  g_nic.linkUp = false;
  return kOk;
}
uint32_t NicSend(uint16_t, uint16_t, uint32_t, uint16_t length, const uint8_t* data) {
  const std::lock_guard guard(g_nic.lock);
  if (!g_nic.linkUp || data == nullptr || length > kFrameBytes) return kFailed;
  std::memcpy(g_nic.frame.data(), data, length);
  g_nic.frameLength = length;
  return kOk;
}
uint32_t NicReceive(uint16_t, uint16_t, uint32_t, uint16_t* length, uint8_t* buffer) {
  const std::lock_guard guard(g_nic.lock);
  if (g_nic.frameLength == 0 || buffer == nullptr) return kFailed;
  std::memcpy(buffer, g_nic.frame.data(), g_nic.frameLength);
  *length = g_nic.frameLength;
  g_nic.frameLength = 0;
  return kOk;
}
uint32_t NicEnableVLAN(uint16_t, uint16_t, uint32_t, uint32_t enable) {
  const std::lock_guard guard(g_nic.lock);
  g_nic.vlanEnabled = enable;
  return kOk;
}
constexpr uint32_t kMaxVlanId = 4094;
uint32_t NicSetVLANID(uint16_t, uint16_t, uint32_t, uint32_t id) {
  if (id > kMaxVlanId) return kFailed;
  const std::lock_guard guard(g_nic.lock);
  g_nic.vlanId = id;
  return kOk;
}
uint32_t NicSetVLANPriority(uint16_t, uint16_t, uint32_t, uint32_t priority) {
  if (priority > 7) return kFailed;
  const std::lock_guard guard(g_nic.lock);
  g_nic.vlanPriority = priority;
  return kOk;
}
uint32_t NicSetMac(uint16_t, uint16_t, uint32_t, const uint8_t* mac) {
  if (mac == nullptr) return kFailed;
  const std::lock_guard guard(g_nic.lock);
  std::memcpy(g_nic.mac.data(), mac, kMacBytes);
  return kOk;
}
uint32_t NicGetDefaultMAC(uint16_t, uint16_t, uint32_t, uint8_t* mac) {
  if (mac == nullptr) return kFailed;
  std::memcpy(mac, kDefaultMac.data(), kMacBytes);
  return kOk;
}
uint32_t NicSetIP(uint16_t, uint16_t, uint32_t, const uint8_t* address) {
  if (address == nullptr) return kFailed;
  const std::lock_guard guard(g_nic.lock);
  std::memcpy(g_nic.ip.data(), address, g_nic.ip.size());
  return kOk;
}

// Interrupt lines: the row's driver-private word is the line; Init takes the line's trigger word.
struct IrqLine {
  std::atomic<uint32_t> config{0};
  std::atomic<bool> enabled{false};
  std::atomic<uint32_t> pending{0};
  std::atomic<IRQHandler> isr{nullptr};
  std::atomic<uintptr_t> argument{0};
};
std::array<IrqLine, kBoardIRQLines> g_irq;

uint32_t IrqInit(uint16_t, uint16_t, uint32_t line, uint32_t config) {
  if (line >= kBoardIRQLines) return kFailed;
  g_irq[line].config.store(config);
  return kOk;
}
uint32_t IrqClear(uint16_t, uint16_t, uint32_t line) {
  if (line >= kBoardIRQLines) return kFailed;
  g_irq[line].pending.store(0);
  return kOk;
}
uint32_t IrqEnable(uint16_t, uint16_t, uint32_t line) {
  if (line >= kBoardIRQLines) return kFailed;
  g_irq[line].enabled.store(true);
  return kOk;
}
uint32_t IrqDisable(uint16_t, uint16_t, uint32_t line) {
  if (line >= kBoardIRQLines) return kFailed;
  g_irq[line].enabled.store(false);
  return kOk;
}
uint32_t IrqRegister(uint16_t, uint16_t, uint32_t line, IRQHandler isr, uintptr_t argument) {
  if (line >= kBoardIRQLines) return kFailed;
  g_irq[line].argument.store(argument);
  g_irq[line].isr.store(isr);
  return kOk;
}

}  // namespace

const LEDDeviceIOAPI G_sBoardLEDIOAPI = {LEDInit, LEDSet, LEDStateSize};
const LANDeviceIOAPI G_sBoardLANIOAPI = {
    NicInit,       NicConfig,    NicLinkEnable,      NicLinkDisable, NicSend,          NicReceive, {0, 0, 0},
    NicEnableVLAN, NicSetVLANID, NicSetVLANPriority, NicSetMac,      NicGetDefaultMAC, NicSetIP};
const IRQDriverAPI G_sBoardIRQDriverAPI = {IrqInit, IrqClear, IrqEnable, IrqDisable, IrqRegister};

// Bit 0: pending; bit 1: enabled.
int vrelIRQGetStatusReg(uint16_t, uint16_t, uint32_t line, uint32_t* status) {
  if (line >= kBoardIRQLines || status == nullptr) return 1;
  *status = (g_irq[line].pending.load() != 0 ? 1u : 0u) | (g_irq[line].enabled.load() ? 2u : 0u);
  return 0;
}
