// Pass-through to the host's driver library: the crypto node, memory services and the I2C master.
#include "hal/device_rows.h"
#include "ipmistack/hal.h"
#include "platform/hardware_drivers.h"

namespace {

constexpr uint32_t Reduce(int driverResult) { return driverResult == 0 ? kRawOk : kRawFailure; }

// The IIC row of a bus handle: the handle's high nibble is the bus number + 1.
uint8_t BusChannelOfHandle(uint8_t busHandle) { return static_cast<uint8_t>((busHandle >> 4) - 1); }

uint32_t MasterWriteRead(uint8_t mode, uint8_t bus, uint8_t slaveAddress, uint8_t* cc, uint32_t writeCount,
                         uint16_t readCount, uint8_t* writeData, uint8_t* readData) {
  const int result = MasterIICBusMasterWriteRead(bus, slaveAddress, &mode, writeCount, readCount, writeData, readData);
  const uint8_t completion = static_cast<uint8_t>(result & 0xFF);
  if (completion == 0) return kRawOk;
  *cc = completion;
  return kRawFailure;
}

}  // namespace

uint32_t RawCryptoOpen(uintptr_t a, uintptr_t b) { return Reduce(vrelCryptoOpenNode(a, b)); }
uint32_t RawCryptoClose(uintptr_t a, uintptr_t b) { return Reduce(vrelCryptoCloseNode(a, b)); }
uint32_t RawCryptoEncrypt(uintptr_t a, uintptr_t b) { return Reduce(vrelCryptoEncrypt(a, b)); }
uint32_t RawCryptoDecrypt(uintptr_t a, uintptr_t b) { return Reduce(vrelCryptoDecrypt(a, b)); }
// The node runs one operation whichever way the data goes.
uint32_t RawCryptoCrypt(uintptr_t a, uintptr_t b) { return Reduce(vrelCryptoDecrypt(a, b)); }
uint32_t RawMemoryRead(uintptr_t a, uintptr_t b) { return Reduce(vrelMemoryRead(a, b)); }
uint32_t RawMemoryWrite(uintptr_t a, uintptr_t b) { return Reduce(vrelMemoryWrite(a, b)); }
uint32_t RawMemRequest(uintptr_t a, uintptr_t b) { return Reduce(vrelMemRequest(a, b)); }
uint32_t RawMemRelease(uintptr_t a, uintptr_t b) { return Reduce(vrelMemRelease(a, b)); }

// The buses need no start of their own: the driver library brings them up.
uint32_t RawIICBusInit(void) { return kRawOk; }

uint32_t RawIICBusGetInfo(uint8_t busHandle, uint16_t* size, const DeviceTableEntry** row) {
  const uint16_t count = DeviceCount(DeviceClass::kIICBus);
  if (*size < kIICBusInfoMinSize || count == 0) return kRawFailure;
  const uint8_t wanted = BusChannelOfHandle(busHandle);
  for (uint16_t i = 0; i < count; ++i) {
    const DeviceTableEntry* candidate = DeviceRow(DeviceClass::kIICBus, i);
    if ((candidate->u16Param1 & 0xFF) == wanted) {
      *row = candidate;
      return kRawOk;
    }
  }
  return kRawFailure;
}

uint32_t RawIICBusMasterWriteRead(uint8_t bus, uint8_t slaveAddress, uint8_t* cc, uint32_t writeCount,
                                  uint16_t readCount, uint8_t* writeData, uint8_t* readData) {
  return MasterWriteRead(kIICModeStop, bus, slaveAddress, cc, writeCount, readCount, writeData, readData);
}

uint32_t RawIICBusMasterWriteReadWRS(uint8_t bus, uint8_t slaveAddress, uint8_t* cc, uint32_t writeCount,
                                     uint16_t readCount, uint8_t* writeData, uint8_t* readData) {
  return MasterWriteRead(kIICModeRepeatedStart, bus, slaveAddress, cc, writeCount, readCount, writeData, readData);
}
