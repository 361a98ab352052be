// Interrupt lines: one interrupt driver, registered by the host at start, serves every IRQ row. Its
// results go back to the caller unchanged.
#include <atomic>

#include "hal/device_rows.h"
#include "ipmistack/hal.h"
#include "platform/hardware_drivers.h"

namespace {

std::atomic<const IRQDriverAPI*> S_psIRQDriverAPI{nullptr};

// Calls the driver's slot for an IRQ row; 1 without a driver, a row or the slot.
template <typename Op, typename... Args>
uint32_t Irq(uint32_t index, Op IRQDriverAPI::*slot, Args... args) {
  const IRQDriverAPI* api = S_psIRQDriverAPI.load(std::memory_order_acquire);
  const DeviceTableEntry* row = DeviceRow(DeviceClass::kIRQ, index);
  if (api == nullptr || row == nullptr || api->*slot == nullptr) return kRawFailure;
  return (api->*slot)(row->u16Param1, row->u16Param2, row->u32Param3, args...);
}

}  // namespace

uint32_t RawIRQSetAPI(const IRQDriverAPI* api) {
  S_psIRQDriverAPI.store(api, std::memory_order_release);
  return kRawOk;
}

uint16_t RawIRQGetNumber(void) { return DeviceCount(DeviceClass::kIRQ); }

uint32_t RawIRQGetInfo(uint32_t index, uint32_t* info) {
  const DeviceTableEntry* row = DeviceRow(DeviceClass::kIRQ, index);
  if (row == nullptr) return kRawFailure;
  *info = row->u32Param3;
  return kRawOk;
}

uint32_t RawIRQInit(uint32_t index) {
  const DeviceTableEntry* row = DeviceRow(DeviceClass::kIRQ, index);
  if (row == nullptr || row->psIOAPI.irqConfig == nullptr) return kRawFailure;
  return Irq(index, &IRQDriverAPI::Init, *row->psIOAPI.irqConfig);
}

uint32_t RawIRQClear(uint32_t index) { return Irq(index, &IRQDriverAPI::Clear); }

uint32_t RawIRQEnable(uint32_t index) { return Irq(index, &IRQDriverAPI::Enable); }

uint32_t RawIRQDisable(uint32_t index) { return Irq(index, &IRQDriverAPI::Disable); }

uint32_t RawIRQGetStatusReg(uint32_t index, uint32_t* status) {
  const DeviceTableEntry* row = DeviceRow(DeviceClass::kIRQ, index);
  if (S_psIRQDriverAPI.load(std::memory_order_acquire) == nullptr || row == nullptr) return kRawFailure;
  return static_cast<uint32_t>(vrelIRQGetStatusReg(row->u16Param1, row->u16Param2, row->u32Param3, status));
}

uint32_t RawIRQRegisterUsrModeISR(uint32_t index, IRQHandler isr, uintptr_t argument) {
  return Irq(index, &IRQDriverAPI::RegisterUsrModeISR, isr, argument);
}
