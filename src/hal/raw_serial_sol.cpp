// Serial (UART) and SOL ports: their drivers take the device row itself and the port index in front of
// the caller's arguments.
#include "hal/device_rows.h"
#include "ipmistack/hal.h"
#include "platform/platform_hal.h"

namespace {

// On the identified platform port 0 is the host console's, and its enable belongs to the platform.
constexpr uint8_t kPlatformConsolePort = 0;

template <typename Api, typename Op, typename... Args>
uint32_t CallPort(DeviceClass deviceClass, uint8_t port, const Api* DeviceIOAPI::*table, Op Api::*slot, Args... args) {
  const DeviceTableEntry* row = DeviceRow(deviceClass, port);
  if (row == nullptr) return kRawFailure;
  const Api* api = row->psIOAPI.*table;
  if (api == nullptr || api->*slot == nullptr) return kRawFailure;
  return (api->*slot)(row, port, args...) == 0 ? kRawOk : kRawFailure;
}

template <typename Op, typename... Args>
uint32_t Uart(uint8_t port, Op UARTDeviceIOAPI::*slot, Args... args) {
  return CallPort(DeviceClass::kSerial, port, &DeviceIOAPI::uart, slot, args...);
}

template <typename Op, typename... Args>
uint32_t Sol(uint8_t index, Op SOLDeviceIOAPI::*slot, Args... args) {
  return CallPort(DeviceClass::kSOL, index, &DeviceIOAPI::sol, slot, args...);
}

}  // namespace

uint8_t RawSerNumber(void) { return static_cast<uint8_t>(DeviceCount(DeviceClass::kSerial) & 0xFF); }

uint32_t RawSerInit(uint8_t port, LxEventFlags* events, uint32_t receiveMask, uint32_t transmitMask, uint8_t* memory) {
  return Uart(port, &UARTDeviceIOAPI::Init, events, receiveMask, transmitMask, memory);
}

uint32_t RawSerMsgRec(uint8_t port, uint16_t* length, uint8_t* buffer) {
  return Uart(port, &UARTDeviceIOAPI::MsgGet, length, buffer);
}

uint32_t RawSerSetMode(uint8_t port, uint32_t mode) { return Uart(port, &UARTDeviceIOAPI::SetMode, mode); }

uint32_t RawSerMsgSend(uint8_t port, uint16_t length, const uint8_t* data) {
  return Uart(port, &UARTDeviceIOAPI::MsgSend, length, data);
}

uint32_t RawSerGetInfo(uint8_t port, SerialPortInfo* info) { return Uart(port, &UARTDeviceIOAPI::GetInfo, info); }

uint32_t RawSerSetBaudRate(uint8_t port, uint32_t code) { return Uart(port, &UARTDeviceIOAPI::SetBaudRate, code); }

uint32_t RawSerSetLineEdit(uint8_t port, uint32_t value) { return Uart(port, &UARTDeviceIOAPI::SetLineEdit, value); }

uint32_t RawSerSetDelCtrl(uint8_t port, uint32_t value) { return Uart(port, &UARTDeviceIOAPI::SetDelCtrl, value); }

uint32_t RawSerEnable(uint8_t port) {
  if (port == kPlatformConsolePort && hal_is_iana(kHalPlatformIdentitySelector) != 0) return kRawOk;
  return Uart(port, &UARTDeviceIOAPI::Enable);
}

uint32_t RawSerDisable(uint8_t port) { return Uart(port, &UARTDeviceIOAPI::Disable); }

uint32_t RawSerSetRTS(uint8_t port, uint32_t level) { return Uart(port, &UARTDeviceIOAPI::SetRTS, level); }

uint32_t RawSerSetEcho(uint8_t port, uint32_t value) { return Uart(port, &UARTDeviceIOAPI::SetEcho, value); }

uint32_t RawSerSetOutputNewline(uint8_t port, uint32_t code) {
  return Uart(port, &UARTDeviceIOAPI::SetOutputNewline, code);
}

uint32_t RawSerSetInputNewline(uint8_t port, uint32_t code) {
  return Uart(port, &UARTDeviceIOAPI::SetInputNewline, code);
}

uint32_t RawSerSetMux(uint8_t port, uint32_t position) { return Uart(port, &UARTDeviceIOAPI::SetMux, position); }

uint32_t RawSerSetMuxInternal(uint8_t port, uint32_t position) {
  return Uart(port, &UARTDeviceIOAPI::SetMuxInternal, position);
}

uint32_t RawSerSetEMSDetect(uint8_t port, uint32_t value) { return Uart(port, &UARTDeviceIOAPI::SetEMSDetect, value); }

uint32_t RawSerSetFlowControl(uint8_t port, uint32_t value) {
  return Uart(port, &UARTDeviceIOAPI::SetFlowControl, value);
}

uint32_t RawSetRoutingMux(uint8_t port, uint32_t value) { return Uart(port, &UARTDeviceIOAPI::SetRoutingMux, value); }

uint32_t RawSetParam51Mux(uint8_t port, uint32_t first, uint32_t second) {
  return Uart(port, &UARTDeviceIOAPI::SetParam51Mux, first, second);
}

uint32_t RawSerGetMux(uint8_t port, uint32_t value) { return Uart(port, &UARTDeviceIOAPI::GetMux, value); }

uint32_t RawSOLInit(uint8_t index, LxEventFlags* events, uint32_t receiveMask, uint32_t transmitMask,
                    uint8_t* outboundArea, uint16_t capacity, uint8_t* inboundBuffer) {
  return Sol(index, &SOLDeviceIOAPI::Init, events, receiveMask, transmitMask, outboundArea, capacity, inboundBuffer,
             0u);
}

uint32_t RawSOLDataGet(uint8_t index, uint16_t* count) { return Sol(index, &SOLDeviceIOAPI::MsgGet, count); }

uint32_t RawSOLDataSend(uint8_t index, uint32_t count) { return Sol(index, &SOLDeviceIOAPI::MsgSend, count); }

uint32_t RawSOLGetInfo(uint8_t index, SOLPortInfo* info) { return Sol(index, &SOLDeviceIOAPI::GetInfo, info); }

uint32_t RawSOLCleanReceivedData(uint8_t index) { return Sol(index, &SOLDeviceIOAPI::CleanReceivedData); }

uint32_t RawSOLSetBaudRate(uint8_t index, uint32_t code) { return Sol(index, &SOLDeviceIOAPI::SetBR, code); }

uint32_t RawSOLSetAccumulatedInterval(uint8_t index, uint32_t fiveMsUnits) {
  return Sol(index, &SOLDeviceIOAPI::SetInterval, fiveMsUnits);
}

uint32_t RawSOLSetSendThreshold(uint8_t index, uint32_t characters) {
  return Sol(index, &SOLDeviceIOAPI::SetThreshold, characters);
}

uint32_t RawSOLSetRTS(uint8_t index, uint32_t level) { return Sol(index, &SOLDeviceIOAPI::SetRTS, level); }

uint32_t RawSOLSetDCDandDSR(uint8_t index, uint32_t level) { return Sol(index, &SOLDeviceIOAPI::SetDCDandDSR, level); }

uint32_t RawSOLDropTransmitData(uint8_t index) { return Sol(index, &SOLDeviceIOAPI::DropTxData); }

uint32_t RawSOLFlushReceivedData(uint8_t index) { return Sol(index, &SOLDeviceIOAPI::FlushRxData); }

uint32_t RawSOLEnable(uint8_t index) { return Sol(index, &SOLDeviceIOAPI::Enable); }

uint32_t RawSOLDisable(uint8_t index) { return Sol(index, &SOLDeviceIOAPI::Disable); }

uint32_t RawSOLSetMux(uint8_t index, uint32_t position) { return Sol(index, &SOLDeviceIOAPI::SetMux, position); }

uint32_t RawSOLSetBreak(uint8_t index, uint32_t on) { return Sol(index, &SOLDeviceIOAPI::SetBreak, on); }
