// The board's device table: the header of per-class row ranges, the device rows pointing at the board's
// simulated drivers and the index table; the sensor table is in drivers/sensors_table.cpp. Classes whose
// drivers the library supplies itself (IPMB, KCS, serial, SOL) point at the library's tables, over the board's
// low-level drivers.
#include "devices.h"

#include <array>

#include "drivers/drivers.h"
#include "ipmistack/hal.h"
#include "ipmistack/ipmb.h"
#include "ipmistack/kcs.h"
#include "ipmistack/uart.h"
#include "platform/device_table.h"
#include "services/uart_hardware.h"

namespace {

// NVRAM rows: the low byte of the first parameter counts units, bits 11:9 of the second select them.
constexpr uint16_t kUnits256 = 0x0200;
constexpr uint16_t kUnits64 = 0x0000;

constexpr uint32_t File(BoardNVRAMFile file) { return static_cast<uint32_t>(file); }

constexpr DeviceTableEntry Nvram(uint16_t units, uint16_t unit, BoardNVRAMFile file) {
  return {units, unit, File(file), {.nvram = &G_sBoardNVRAMFileIOAPI}};
}

// A discrete group member: device index in the high byte, type Fh (discrete) in the low nibble.
constexpr uint16_t Member(uint8_t index) { return static_cast<uint16_t>(index << 8 | 0x0F); }

constexpr uint32_t kIRQConfigLevelHigh = 1;

// A serial row's driver-private word: bit 0 the port has a mux, bits 9:8 the flow control it can do.
constexpr uint32_t kSerialMuxNoFlowControl = 0x01;
constexpr uint32_t kIRQLine0Config[] = {kIRQConfigLevelHigh};

struct ClassRows {
  DeviceClass deviceClass;
  uint16_t first;
  uint16_t count;
};

// Rows, grouped by class in the order of kClasses below.
constexpr DeviceTableEntry kRows[] = {
    // IIC bus 0.
    {0, 0, 0, {.none = nullptr}},
    // LAN device 0: LAN channel 1.
    {0, 0, 0, {.lan = &G_sBoardLANIOAPI}},
    // NVRAM type 0 (SEL device, 16320 bytes), 1 (SDR device, 65280), 2 (FRU, 2048), 3 (storage, 32 KB).
    Nvram(0xFF, kUnits64, BoardNVRAMFile::kSel),
    Nvram(0xFF, kUnits256, BoardNVRAMFile::kSdr),
    Nvram(0x08, kUnits256, BoardNVRAMFile::kFru),
    Nvram(0x80, kUnits256, BoardNVRAMFile::kPersistentStorage),
    // Fans 0 and 1.
    {0, 0, 0, {.fan = &G_sBoardFanIOAPI}},
    {0, 0, 1, {.fan = &G_sBoardFanIOAPI}},
    // Discrete lines 0-7.
    {0, 0, 0, {.discrete = &G_sBoardGPIOIOAPI}},
    {0, 0, 1, {.discrete = &G_sBoardGPIOIOAPI}},
    {0, 0, 2, {.discrete = &G_sBoardGPIOIOAPI}},
    {0, 0, 3, {.discrete = &G_sBoardGPIOIOAPI}},
    {0, 0, 4, {.discrete = &G_sBoardGPIOIOAPI}},
    {0, 0, 5, {.discrete = &G_sBoardGPIOIOAPI}},
    {0, 0, 6, {.discrete = &G_sBoardGPIOIOAPI}},
    {0, 0, 7, {.discrete = &G_sBoardGPIOIOAPI}},
    // Host power.
    {0, 0, 0, {.power = &G_sBoardPowerIOAPI}},
    // Interrupt line 0.
    {0, 0, 0, {.irqConfig = kIRQLine0Config}},
    // LEDs: identify, fault.
    {0, 0, 0, {.led = &G_sBoardLEDIOAPI}},
    {0, 0, 1, {.led = &G_sBoardLEDIOAPI}},
    // Discrete group 0: lines 0-3 as bits 0-3.
    {Member(0), Member(1), uint32_t{2} << 24 | 0x0F << 16 | 3 << 8 | 0x0F, {.none = nullptr}},
    // Power supply 0.
    {0, 0, 0, {.psu = &G_sBoardPSUIOAPI}},
    // KCS devices 0 and 1, bound in table order to the rows "KCS-SMM" and "KCS-HOST"; "KCS-04" has none.
    {kBoardKCSChannelSMM, 0, 0, {.kcs = &G_sONCHIP_KCS_IOAPI}},
    {kBoardKCSChannelHost, 0, 0, {.kcs = &G_sONCHIP_KCS_IOAPI}},
    // IPMB 0: I2C controller 0, the controller's slave address 20h.
    {0, 0x20, 0, {.ipmb = &G_sONCHIP_IPMB_IOAPI}},
    // Serial port 0 on the line "serial": switchable mux, no flow control.
    {kBoardUARTSerial, 0, kSerialMuxNoFlowControl, {.uart = &G_sONCHIP_UART_IOAPI}},
    // SOL on a UART of its own, the line "console".
    {kBoardUARTConsole, 0, kSOLOwnUART, {.sol = &G_sONCHIP_SOL_IOAPI}},
};

constexpr ClassRows kClasses[] = {
    {DeviceClass::kIICBus, 0, 1},     {DeviceClass::kLAN, 1, 1},        {DeviceClass::kNVRAMType0, 2, 1},
    {DeviceClass::kNVRAMType1, 3, 1}, {DeviceClass::kNVRAMType2, 4, 1}, {DeviceClass::kNVRAMType3, 5, 1},
    {DeviceClass::kFan, 6, 2},        {DeviceClass::kDiscrete, 8, 8},   {DeviceClass::kPower, 16, 1},
    {DeviceClass::kIRQ, 17, 1},       {DeviceClass::kLED, 18, 2},       {DeviceClass::kDiscreteGroup, 20, 1},
    {DeviceClass::kPSU, 21, 1},       {DeviceClass::kKCS, 22, 2},       {DeviceClass::kIPMB, 24, 1},
    {DeviceClass::kSerial, 25, 1},    {DeviceClass::kSOL, 26, 1},
};

constexpr DeviceTableHeader BuildHeader() {
  DeviceTableHeader header{};
  for (const ClassRows& c : kClasses) {
    header[static_cast<uint16_t>(c.deviceClass)] = c.count;
    header[static_cast<uint16_t>(c.deviceClass) + 1] = c.first;
  }
  return header;
}

constexpr bool ClassesCoverRows() {
  uint16_t next = 0;
  for (const ClassRows& c : kClasses) {
    if (c.first != next) return false;
    next = static_cast<uint16_t>(next + c.count);
  }
  return next == sizeof(kRows) / sizeof(kRows[0]);
}
static_assert(ClassesCoverRows(), "class ranges must tile the row table in order");

constexpr DeviceTableHeader kHeader = BuildHeader();

// Symbolic device numbers 8000h and 8001h: the identify and fault LEDs.
constexpr uint16_t kIndexHeader[] = {0, 2};
constexpr DeviceIndexEntry kIndex[] = {
    {static_cast<uint16_t>(DeviceClass::kLED), 0},
    {static_cast<uint16_t>(DeviceClass::kLED), 1},
};

}  // namespace

const uint16_t* G_sIOTableHeaderVer3Ptr = kHeader.data();
const DeviceTableEntry* G_sIOTablePtr = kRows;
const uint16_t* G_sIOIdxTblHeaderPtr = kIndexHeader;
const DeviceIndexEntry* G_sIOIdxTblPtr = kIndex;

void BoardDeviceTableInit(void) {
  RawIRQSetAPI(&G_sBoardIRQDriverAPI);
  DefaultTableInit();
}
