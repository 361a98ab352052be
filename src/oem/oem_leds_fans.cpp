// The three OEM LEDs on discrete outputs 0-2 (steady or flashing on a timer each) and fan controller 0.
#include <array>

#include "core/byte_io.h"
#include "core/services.h"
#include "core/utils.h"
#include "hal/device_rows.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"
#include "oem/oem_devices.h"

uint8_t G_u8VEK1LEDFlashStat = 0;
uint8_t G_u8VEK2LEDFlashStat = 0;
uint8_t G_u8VEK3LEDFlashStat = 0;
LxTimer G_FlashVEK1Timer = nullptr;
LxTimer G_FlashVEK2Timer = nullptr;
LxTimer G_FlashVEK3Timer = nullptr;

namespace {

constexpr uint8_t kLEDOff = 0;
constexpr uint8_t kLEDOn = 1;
constexpr uint8_t kLastOnOffCode = 5;  // 0/1 LED 1 off/on, 2/3 LED 2, 4/5 LED 3
constexpr uint8_t kStopFlashing = 0xFF;
constexpr uint32_t kFirstFlashTicks = 100;
constexpr uint32_t kTicksPerPeriodUnit = 10;
constexpr uint16_t kTimerStartAtOnce = 1;
constexpr uint32_t kFanController = 0;

struct FlashLED {
  uint8_t* state;
  LxTimer* timer;
  const char* name;
  LxTimerExpiry expiry;
};
const std::array<FlashLED, kOEMLEDCount> kFlashLEDs = {{
    {&G_u8VEK1LEDFlashStat, &G_FlashVEK1Timer, "my_VEK1_flash_timer", DeviceVEK1LEDFlashTimer},
    {&G_u8VEK2LEDFlashStat, &G_FlashVEK2Timer, "my_VEK2_flash_timer", DeviceVEK2LEDFlashTimer},
    {&G_u8VEK3LEDFlashStat, &G_FlashVEK3Timer, "my_VEK3_flash_timer", DeviceVEK3LEDFlashTimer},
}};

uint32_t WriteOutput(uint8_t output, uint8_t value) { return RawDiscreteWrite(output, 0, 0, &value); }

void ToggleLED(uint8_t led) {
  uint8_t& state = *kFlashLEDs[led].state;
  state = state == kLEDOn ? kLEDOff : kLEDOn;
  WriteOutput(led, state);
}

}  // namespace

void DeviceVEK1LEDFlashTimer(uintptr_t) { ToggleLED(0); }
void DeviceVEK2LEDFlashTimer(uintptr_t) { ToggleLED(1); }
void DeviceVEK3LEDFlashTimer(uintptr_t) { ToggleLED(2); }

uint8_t LEDInit(void) {
  for (uint8_t output = 0; output < kOEMDiscreteOutputs; ++output) RawDiscreteInit(output, 0, 0);
  for (uint8_t output = 0; output < kOEMDiscreteOutputs; ++output) {
    if (WriteOutput(output, kLEDOff) != kRawOk) break;
  }
  return kInitRowOk;
}

uint8_t FanInit(void) {
  const uint16_t count = RawFanNumber();
  for (uint16_t i = 0; i < count; ++i) {
    if (RawFanCtrlInit(i, 0) != kRawOk) SetSelfTestError(kSelfTestKindDevice, 0, kSelfTestFanCtrlInitFailed);
  }
  return kInitRowOk;
}

uint8_t CmdDeviceLEDOnOff(IPMIMsg* request, uint8_t* respLen, uint8_t*) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t onOff = in.U8();
  if (!in.Ok() || onOff > kLastOnOffCode) return kCcReqDataTruncated;
  WriteOutput(static_cast<uint8_t>(onOff / 2), static_cast<uint8_t>(onOff % 2));
  return kCcOk;
}

uint8_t CmdDeviceLEDFlash(IPMIMsg* request, uint8_t* respLen, uint8_t*) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t number = in.U8();
  const uint8_t period = in.U8();
  if (!in.Ok() || number >= kOEMLEDCount) return kCcReqDataTruncated;
  const FlashLED& led = kFlashLEDs[number];
  // Deleting a timer nulls its handle, so that a later call neither touches nor deletes it again.
  if (*led.timer != nullptr) {
    _lx_TimerDelete(led.timer);
    *led.timer = nullptr;
  }
  if (period == kStopFlashing) return kCcOk;
  if (_lx_TimerCreate(led.timer, led.name, led.expiry, 0, kFirstFlashTicks, period * kTicksPerPeriodUnit,
                      kTimerStartAtOnce) != kLxSuccess) {
    return kCcUnspecified;
  }
  return kCcOk;
}

uint8_t CmdSetFanSpeed(IPMIMsg* request, uint8_t* respLen, uint8_t*) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  uint8_t speed = in.U8();
  if (!in.Ok()) return kCcReqDataLenInvalid;
  return RawFanCtrlWrite(kFanController, 0, 0, &speed) == kRawOk ? kCcOk : kCcUnspecified;
}
