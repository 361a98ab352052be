// The board description the host supplies: a header of per-class row ranges, the device rows with their
// driver operation tables, the index table of symbolic device numbers and the sensor table. Every hardware
// access of the library reaches its driver through these records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ipmistack/api.h"
#include "ipmistack/os.h"

// Words of the device-table header: each class has a count word and, right behind it, its first-row word.
enum class DeviceClass : uint16_t {
  kIPMB = 2,
  kIICBus = 4,
  kKCS = 6,
  kLAN = 12,
  kSerial = 14,
  kSOL = 16,
  kNVRAMType2 = 20,
  kNVRAMType1 = 22,
  kNVRAMType0 = 24,
  kNVRAMType3 = 26,
  kFan = 28,
  kDiscrete = 30,
  kNVRAMType4 = 32,
  kPower = 38,
  kIRQ = 48,
  kLED = 50,
  kDiscreteGroup = 54,
  kPSU = 64,
};
// The header spans every word a class pair names.
inline constexpr size_t kDeviceTableHeaderWords = 66;
// The host's header: per class a count word and its first-row word, at the word offsets of DeviceClass.
using DeviceTableHeader = std::array<uint16_t, kDeviceTableHeaderWords>;

struct DeviceTableEntry;

// Operations of the classes whose drivers take the row's three parameters first. Each returns 0 on success.
#define IPMI_ROW_PARAMS uint16_t param1, uint16_t param2, uint32_t param3

struct IPMBDeviceIOAPI {
  uint32_t (*Init)(IPMI_ROW_PARAMS, uint8_t ownAddress, LxEventFlags* events, uint32_t receiveMask,
                   uint32_t transmitDoneMask, uint32_t transmitFailedMask, uint8_t* buffer);
  uint32_t (*GetInfo)(IPMI_ROW_PARAMS, uint16_t* bufferSize, uintptr_t value);
  uint32_t (*MsgSend)(IPMI_ROW_PARAMS, uint16_t length, uint8_t flags, const uint8_t* data);
  uint32_t (*MsgGet)(IPMI_ROW_PARAMS, uint16_t* length, uint8_t* buffer);
};

struct KCSDeviceIOAPI {
  uint32_t (*Init)(IPMI_ROW_PARAMS, LxEventFlags* events, uint32_t receiveMask, uint32_t transmitDoneMask,
                   uint32_t transmitFailedMask, uint8_t* buffer);
  uint32_t (*GetInfo)(IPMI_ROW_PARAMS, uint16_t* bufferSize, uintptr_t value);
  uint32_t (*MsgSend)(IPMI_ROW_PARAMS, uint16_t length, uint8_t mode, const uint8_t* data);
  uint32_t (*MsgGet)(IPMI_ROW_PARAMS, uint16_t* length, uint8_t* buffer);
  uint32_t (*GetBAR)(IPMI_ROW_PARAMS, uint32_t* address);
  uint32_t (*SetBAR)(IPMI_ROW_PARAMS, uint32_t address);
};

struct LANDeviceIOAPI {
  uint32_t (*Init)(IPMI_ROW_PARAMS, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d);
  uint32_t (*Config)(IPMI_ROW_PARAMS, uintptr_t a, uintptr_t b);
  uint32_t (*LinkEnable)(IPMI_ROW_PARAMS);
  uint32_t (*LinkDisable)(IPMI_ROW_PARAMS);
  uint32_t (*MsgSend)(IPMI_ROW_PARAMS, uint16_t length, const uint8_t* data);
  uint32_t (*MsgRec)(IPMI_ROW_PARAMS, uint16_t* length, uint8_t* buffer);
  uintptr_t unused[3];  // slots the library never calls
  uint32_t (*EnableVLAN)(IPMI_ROW_PARAMS, uint32_t enable);
  uint32_t (*SetVLANID)(IPMI_ROW_PARAMS, uint32_t vlanId);
  uint32_t (*SetVLANPriority)(IPMI_ROW_PARAMS, uint32_t priority);
  uint32_t (*SetMac)(IPMI_ROW_PARAMS, const uint8_t* mac);     // 6 bytes
  uint32_t (*GetDefaultMAC)(IPMI_ROW_PARAMS, uint8_t* mac);    // 6 bytes
  uint32_t (*SetIP)(IPMI_ROW_PARAMS, const uint8_t* address);  // 4 bytes, network order
};

// Called by the power driver when the host's power state changes by itself; the codes are the driver's.
using PowerStateCallback = void (*)(uint8_t state);

struct PowerDeviceIOAPI {
  uint32_t (*Init)(IPMI_ROW_PARAMS);
  uint32_t (*GetInfo)(IPMI_ROW_PARAMS, PowerStateCallback onChange);
  uint32_t (*On)(IPMI_ROW_PARAMS);
  uint32_t (*Off)(IPMI_ROW_PARAMS);
  uint32_t (*Reset)(IPMI_ROW_PARAMS);
  uint32_t (*Cycle)(IPMI_ROW_PARAMS, uint32_t offSeconds);
  uint32_t (*Status)(IPMI_ROW_PARAMS, uint8_t* state);  // 0 off, 1 on
};

// A power-supply request: the driver fills data and sets length to the bytes it returned.
struct PSURequest {
  uint8_t* data;
  uint8_t item;    // 2: present input power in watts, a u16 at the start of data
  uint8_t length;  // in: the size of data
  uint16_t reserved;
};
using PSUAlertISR = void (*)(uint32_t psuIndex);

struct PSUDeviceIOAPI {
  uint32_t (*Init)(IPMI_ROW_PARAMS, uint32_t index, uint32_t reserved);
  uint32_t (*GetInfo)(IPMI_ROW_PARAMS, PSURequest* request);
  uint32_t (*Read)(IPMI_ROW_PARAMS, PSURequest* request);
  uint32_t (*Write)(IPMI_ROW_PARAMS, PSURequest* request);
  uint32_t (*Command)(IPMI_ROW_PARAMS, PSURequest* request);
  uint32_t (*AlertISRRegister)(PSUAlertISR isr);
};

struct FanDeviceIOAPI {
  uint32_t (*Init)(IPMI_ROW_PARAMS);
  uint32_t (*Read)(IPMI_ROW_PARAMS, uint32_t a, uint32_t b, uint8_t* value);
  uint32_t (*Write)(IPMI_ROW_PARAMS, uint32_t a, uint32_t b, uint8_t* value);
};

struct DiscreteDeviceIOAPI {
  uint32_t (*Init)(IPMI_ROW_PARAMS);
  uint32_t (*Write)(IPMI_ROW_PARAMS, uint32_t mode, uint32_t p2, uint8_t* value);  // value 1 drives, 0 releases
  uintptr_t unused;                                                                // never called by the library
  uint32_t (*Read)(IPMI_ROW_PARAMS, uint32_t mode, uint32_t p2, uint8_t* value);
};
// The mode the group read passes to each member's Read.
inline constexpr uint32_t kDiscreteGroupMemberRead = 0x8000;

struct LEDDeviceIOAPI {
  uint32_t (*Init)(IPMI_ROW_PARAMS, uint8_t* state, uint32_t index, uint32_t p1, uint32_t p2, uintptr_t p3);
  uint32_t (*Set)(IPMI_ROW_PARAMS, uint8_t* state, uint32_t index, uint32_t ledState, uint32_t p2, uintptr_t p3);
  uint32_t (*StateSize)(IPMI_ROW_PARAMS, uint8_t* bytes);  // bytes of one LED's state record
};

// The NVRAM driver: offsets and lengths in bytes.
struct NVRAMDeviceIOAPI {
  uint32_t (*Init)(IPMI_ROW_PARAMS, uint32_t a, uint32_t b, uint8_t* info);
  uint32_t (*Write)(IPMI_ROW_PARAMS, uint16_t offset, uint16_t length, uint32_t reserved, const uint8_t* data);
  uint32_t (*Read)(IPMI_ROW_PARAMS, uint16_t offset, uint16_t length, uint32_t reserved, uint8_t* data);
  uint32_t (*GetInfo)(IPMI_ROW_PARAMS, uint32_t reserved, uint8_t* info);
  uint32_t (*Erase)(IPMI_ROW_PARAMS, uint16_t offset, uint16_t length, uint32_t reserved);
};

// One interrupt driver serves every IRQ row; its results go back to the caller unchanged.
using IRQHandler = void (*)(uintptr_t argument);
struct IRQDriverAPI {
  uint32_t (*Init)(IPMI_ROW_PARAMS, uint32_t config);
  uint32_t (*Clear)(IPMI_ROW_PARAMS);
  uint32_t (*Enable)(IPMI_ROW_PARAMS);
  uint32_t (*Disable)(IPMI_ROW_PARAMS);
  uint32_t (*RegisterUsrModeISR)(IPMI_ROW_PARAMS, IRQHandler isr, uintptr_t argument);
};

// Serial and SOL drivers take the row itself and the port index in place of the three parameters.
#define IPMI_PORT_PARAMS const DeviceTableEntry *row, uint8_t port

// What the UART driver tells of a port.
struct SerialPortInfo {
  uint8_t flowControl;    // 0 none, 1 RTS/CTS only, 2 XON/XOFF only, 3 both
  uint8_t multiplexable;  // 1: the port has a switchable mux
  uint32_t recordBytes;   // memory the caller hands to Init
};

struct UARTDeviceIOAPI {
  uint32_t (*Init)(IPMI_PORT_PARAMS, LxEventFlags* events, uint32_t receiveMask, uint32_t transmitMask,
                   uint8_t* memory);
  uint32_t (*MsgGet)(IPMI_PORT_PARAMS, uint16_t* length, uint8_t* buffer);
  uint32_t (*SetMode)(IPMI_PORT_PARAMS, uint32_t mode);
  uint32_t (*MsgSend)(IPMI_PORT_PARAMS, uint16_t length, const uint8_t* data);
  uint32_t (*GetInfo)(IPMI_PORT_PARAMS, SerialPortInfo* info);
  uint32_t (*SetBaudRate)(IPMI_PORT_PARAMS, uint32_t code);
  uint32_t (*SetLineEdit)(IPMI_PORT_PARAMS, uint32_t value);
  uint32_t (*SetDelCtrl)(IPMI_PORT_PARAMS, uint32_t value);
  uint32_t (*Enable)(IPMI_PORT_PARAMS);
  uint32_t (*Disable)(IPMI_PORT_PARAMS);
  uint32_t (*SetRTS)(IPMI_PORT_PARAMS, uint32_t level);
  uint32_t (*SetEcho)(IPMI_PORT_PARAMS, uint32_t value);
  uint32_t (*SetOutputNewline)(IPMI_PORT_PARAMS, uint32_t code);
  uint32_t (*SetInputNewline)(IPMI_PORT_PARAMS, uint32_t code);
  uint32_t (*SetMux)(IPMI_PORT_PARAMS, uint32_t position);
  uint32_t (*SetMuxInternal)(IPMI_PORT_PARAMS, uint32_t position);
  uint32_t (*SetEMSDetect)(IPMI_PORT_PARAMS, uint32_t value);
  uint32_t (*SetFlowControl)(IPMI_PORT_PARAMS, uint32_t value);
  uint32_t (*SetRoutingMux)(IPMI_PORT_PARAMS, uint32_t value);
  uint32_t (*SetParam51Mux)(IPMI_PORT_PARAMS, uint32_t first, uint32_t second);
  uint32_t (*GetMux)(IPMI_PORT_PARAMS, uint32_t value);
};

// What the UART-SOL driver tells of a port.
struct SOLPortInfo {
  uint8_t sharingMuxPort;  // the serial mux port that shares this UART, kSOLOwnUART when none
  uint8_t hardwarePort;    // bit 7 set for an external UART
};
inline constexpr uint8_t kSOLOwnUART = 0xFF;

struct SOLDeviceIOAPI {
  uint32_t (*Init)(IPMI_PORT_PARAMS, LxEventFlags* events, uint32_t receiveMask, uint32_t transmitMask,
                   uint8_t* outboundArea, uint16_t capacity, uint8_t* inboundBuffer, uint32_t reserved);
  uint32_t (*MsgGet)(IPMI_PORT_PARAMS, uint16_t* count);
  uint32_t (*MsgSend)(IPMI_PORT_PARAMS, uint32_t count);
  uint32_t (*GetInfo)(IPMI_PORT_PARAMS, SOLPortInfo* info);
  uint32_t (*CleanReceivedData)(IPMI_PORT_PARAMS);
  uint32_t (*SetBR)(IPMI_PORT_PARAMS, uint32_t code);
  uint32_t (*SetInterval)(IPMI_PORT_PARAMS, uint32_t fiveMsUnits);
  uint32_t (*SetThreshold)(IPMI_PORT_PARAMS, uint32_t characters);
  uint32_t (*SetRTS)(IPMI_PORT_PARAMS, uint32_t level);
  uint32_t (*SetDCDandDSR)(IPMI_PORT_PARAMS, uint32_t level);
  uint32_t (*DropTxData)(IPMI_PORT_PARAMS);
  uint32_t (*FlushRxData)(IPMI_PORT_PARAMS);
  uint32_t (*Enable)(IPMI_PORT_PARAMS);
  uint32_t (*Disable)(IPMI_PORT_PARAMS);
  uint32_t (*SetMux)(IPMI_PORT_PARAMS, uint32_t position);
  uint32_t (*SetBreak)(IPMI_PORT_PARAMS, uint32_t on);
};

// A row's operation table, read through the member of the row's class only.
union DeviceIOAPI {
  const void* none;  // classes whose rows carry parameters only (IIC bus, discrete group)
  const IPMBDeviceIOAPI* ipmb;
  const KCSDeviceIOAPI* kcs;
  const LANDeviceIOAPI* lan;
  const UARTDeviceIOAPI* uart;
  const SOLDeviceIOAPI* sol;
  const NVRAMDeviceIOAPI* nvram;
  const PowerDeviceIOAPI* power;
  const PSUDeviceIOAPI* psu;
  const FanDeviceIOAPI* fan;
  const DiscreteDeviceIOAPI* discrete;
  const LEDDeviceIOAPI* led;
  const uint32_t* irqConfig;  // IRQ rows: its first word goes to the interrupt driver's Init
};

// One device row; the rows of a class are consecutive.
struct DeviceTableEntry {
  uint16_t u16Param1;  // KCS, IPMB, UART, SOL: the low byte is the hardware channel; NVRAM: size units
  uint16_t u16Param2;  // IPMB: the low byte is the default slave address; NVRAM: bits 11:9 the size unit
  uint32_t u32Param3;
  DeviceIOAPI psIOAPI;
};
static_assert(sizeof(void*) != 4 || sizeof(DeviceTableEntry) == 12, "a device row is 12 bytes on the target");

// One index-table entry: a symbolic device number resolves to (class key, index within the class).
struct DeviceIndexEntry {
  uint16_t classKey;
  uint16_t index;
};

// The operations of a sensor. The library's own sensors inside the controller fill Init and Read only;
// a null slot is never called (the wrapper answers 1).
struct SensorTableEntry;
struct SensorIOAPI {
  uint32_t (*Init)(IPMI_ROW_PARAMS, const SensorTableEntry* entry);
  uint32_t (*Read)(IPMI_ROW_PARAMS, uint16_t selector, uint32_t p2, uint8_t* reading);
  uint32_t (*Write)(IPMI_ROW_PARAMS, uint32_t p1, uint32_t p2, uint8_t* value) = nullptr;
  uint32_t (*Config)(IPMI_ROW_PARAMS, uint8_t* config) = nullptr;
};
using OnChipSensorAPI = SensorIOAPI;

// One sensor slot, in host memory. Its words sit at 2-byte boundaries, so the record is packed.
struct __attribute__((packed, aligned(2))) SensorTableEntry {
  uint8_t sensorNumber;
  uint8_t readSelector;  // bits 3:0 go to bits 14:11 of the selector handed to Read
  uint8_t scanInfo;      // host byte kept for the sensor manager
  uint8_t lunBits;       // bits 2:1: the LUN
  uint16_t scanCount;    // host word kept for the sensor manager
  uint32_t driverInfo;   // host word kept for the sensor manager
  uint16_t param1;
  uint16_t param2;
  uint32_t driverWord;
  const SensorIOAPI* operations;
  uint16_t multipleReading;
};
static_assert(offsetof(SensorTableEntry, param1) == 10 && offsetof(SensorTableEntry, operations) == 18);
static_assert(sizeof(void*) != 4 || sizeof(SensorTableEntry) == 24, "a sensor row is 24 bytes on the target");

// The sensor-table header: first entry, sensor slots, further slots.
struct __attribute__((packed, aligned(2))) SensorTableHeader {
  uint8_t reserved;
  uint8_t firstEntry;
  uint16_t sensorSlots;
  uint16_t furtherSlots;
};
static_assert(sizeof(SensorTableHeader) == 6);

#undef IPMI_ROW_PARAMS
#undef IPMI_PORT_PARAMS

// The host's tables, filled before any module starts and never written by the library.
extern "C" {
extern const uint16_t* G_sIOTableHeaderVer3Ptr;  // the first word of a DeviceTableHeader
extern const DeviceTableEntry* G_sIOTablePtr;
extern const uint16_t* G_sIOIdxTblHeaderPtr;  // word 1: the number of index entries
extern const DeviceIndexEntry* G_sIOIdxTblPtr;
extern const SensorTableHeader* G_sIOSensorTableHeaderPtr;
extern const SensorTableEntry* G_asSensorEntryPtr;
// The default-value table of contents, published as bytes through G_DefaultTableTOCPtr and read field by
// field, least significant byte first.
inline constexpr size_t kDefaultTableMaxSubTables = 8;
struct DefaultTableTOC {
  uint8_t u8Version;   // 1: 7 sub-tables; any other value: 8
  uint8_t u8Relative;  // non-zero: offsets from the start of the table of contents; 0: absolute addresses
  uint8_t au8Unused[2];
  struct SubTable {
    uint32_t u32Offset;  // of the sub-table's first entry
    uint32_t u32Count;   // entries; only the low 16 bits are used
  } asSubTables[kDefaultTableMaxSubTables];
};
static_assert(sizeof(DefaultTableTOC) == 4 + 8 * kDefaultTableMaxSubTables, "the table of contents is 68 bytes");
extern const uint8_t* G_DefaultTableTOCPtr;
}
