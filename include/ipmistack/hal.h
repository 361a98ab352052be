// The hardware access layer: small stateless functions, one family per device class, that find a device's
// row in the host's device table and call its driver. Results: kRawOk, or kRawFailure for a bad index or a
// driver failure, unless a family says otherwise. None of them takes a lock; each driver serialises its own
// hardware.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"
#include "ipmistack/os.h"
#include "platform/device_table.h"

inline constexpr uint32_t kRawOk = 0;
inline constexpr uint32_t kRawFailure = 1;

// IPMB.
IPMI_API uint16_t RawIPMBNumber(void);
IPMI_API uint32_t RawIPMBGetDefaultSA(uint32_t index, uint8_t* slaveAddress);
IPMI_API uint32_t RawIPMBInit(uint32_t index, uint8_t ownAddress, LxEventFlags* events, uint32_t receiveMask,
                              uint32_t transmitDoneMask, uint32_t transmitFailedMask, uint8_t* buffer);
IPMI_API uint32_t RawIPMBGetInfo(uint32_t index, uint16_t* bufferSize, uintptr_t value);
IPMI_API uint32_t RawIPMBRead(uint32_t index, uint16_t* length, uint32_t ignored, uint8_t* buffer);
// The driver's own non-zero result on failure.
IPMI_API uint32_t RawIPMBWrite(uint32_t index, uint16_t length, uint16_t flags, const uint8_t* data);

// KCS.
IPMI_API uint16_t RawKCSNumber(void);
IPMI_API uint32_t RawKCSInit(uint32_t index, LxEventFlags* events, uint32_t receiveMask, uint32_t transmitDoneMask,
                             uint32_t transmitFailedMask, uint8_t* buffer);
IPMI_API uint32_t RawKCSGetInfo(uint32_t index, uint16_t* bufferSize, uintptr_t value);
IPMI_API uint32_t RawKCSRead(uint32_t index, uint16_t* length, uint32_t ignored, uint8_t* buffer);
IPMI_API uint32_t RawKCSWrite(uint32_t index, uint32_t mode, uint32_t ignored, uint16_t length, const uint8_t* data);
IPMI_API uint32_t RawKCSGetBAR(uint32_t index, uint32_t* address);
IPMI_API uint32_t RawKCSSetBAR(uint32_t index, uint32_t address);

// LAN.
IPMI_API uint16_t RawLANNumber(void);
IPMI_API uint32_t RawLANInit(uint32_t index, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d);
IPMI_API uint32_t RawLANConfig(uint32_t index, uintptr_t a, uintptr_t b);
IPMI_API uint32_t RawLANLinkEnable(uint32_t index);
IPMI_API uint32_t RawLANLinkDisable(uint32_t index);
IPMI_API uint32_t RawLANMsgSend(uint32_t index, uint16_t length, const uint8_t* data);
// The received length on success; 0 when the driver fails; 1 for a bad index.
IPMI_API uint32_t RawLANMsgRec(uint32_t index, uint8_t* buffer);
IPMI_API uint32_t RawLANEnableVLAN(uint32_t index, uint32_t enable);
IPMI_API uint32_t RawLANSetVLANID(uint32_t index, uint32_t vlanId);
IPMI_API uint32_t RawLANSetVLANPriority(uint32_t index, uint32_t priority);
IPMI_API uint32_t RawLANSetMac(uint32_t index, const uint8_t* mac);
IPMI_API uint32_t RawLANGetDefaultMAC(uint32_t index, uint8_t* mac);
IPMI_API uint32_t RawLANSetIP(uint32_t index, const uint8_t* address);
IPMI_API uint32_t RawLANStatusGet(uint32_t index, uintptr_t value);
IPMI_API uint32_t RawLANMultiCastJoin(uint32_t index, uintptr_t value);
IPMI_API uint32_t RawLANMultiCastRelease(uint32_t index, uintptr_t value);

// Host power control.
IPMI_API uint32_t RawPowerInit(uint32_t index, uint32_t ignored);
IPMI_API uint32_t RawPowerGetInfo(uint32_t index, uint32_t ignored, PowerStateCallback onChange);
IPMI_API uint32_t RawPowerOn(uint32_t index, uint32_t ignored1, uint32_t ignored2);
IPMI_API uint32_t RawPowerOff(uint32_t index, uint32_t ignored1, uint32_t ignored2);
IPMI_API uint32_t RawPowerReset(uint32_t index, uint32_t ignored1, uint32_t ignored2);
IPMI_API uint32_t RawPowerCycle(uint32_t index, uint32_t offSeconds);
IPMI_API uint32_t RawPowerStatus(uint32_t index, uint32_t ignored, uint8_t* state);

// Power supplies.
IPMI_API uint16_t RawPSUGetNumber(void);
IPMI_API uint32_t RawPSUInit(uint32_t index, uint32_t ignored);
IPMI_API uint32_t RawPSUGetInfo(uint32_t index, uint32_t ignored, PSURequest* request);
IPMI_API uint32_t RawPSURead(uint32_t index, uint32_t ignored, PSURequest* request);
IPMI_API uint32_t RawPSUWrite(uint32_t index, uint32_t ignored, PSURequest* request);
IPMI_API uint32_t RawPSUCommand(uint32_t index, uint32_t ignored, PSURequest* request);
IPMI_API uint32_t RawPSUAlertISRRegister(PSUAlertISR isr);

// Fans and discrete inputs and outputs. Discrete mode 1 addresses a group of up to four members.
inline constexpr uint32_t kDiscreteModeGroup = 1;
IPMI_API uint16_t RawFanNumber(void);
IPMI_API uint32_t RawFanCtrlInit(uint32_t index, uint32_t ignored);
IPMI_API uint32_t RawFanCtrlGetInfo(uint32_t index, uintptr_t value);
IPMI_API uint32_t RawFanCtrlRead(uint32_t index, uint32_t a, uint32_t b, uint8_t* value);
IPMI_API uint32_t RawFanCtrlWrite(uint32_t index, uint32_t a, uint32_t b, uint8_t* value);
IPMI_API uint16_t RawDiscreteGetNumber(void);
IPMI_API uint32_t RawDiscreteInit(uint32_t index, uint32_t ignored1, uint32_t ignored2);
IPMI_API uint32_t RawDiscreteGetInfo(uint32_t index, uintptr_t value);
IPMI_API uint32_t RawDiscreteRead(uint32_t index, uint32_t mode, uint32_t p2, uint8_t* value);
IPMI_API uint32_t RawDiscreteWrite(uint32_t index, uint32_t mode, uint32_t p2, uint8_t* value);

// LEDs, each with a state record in memory the layer allocates at start.
inline constexpr uint32_t kLEDStateNeedsPattern = 0x02;  // a Set with this bit needs a non-zero p3
IPMI_API uint16_t RawLEDGetNum(void);
IPMI_API uint32_t RawLEDCalcMemFunc(uint8_t memoryId);
IPMI_API uint32_t RawLEDMemInit(void);
IPMI_API uint32_t RawLEDInit(uint32_t index, uint32_t p1, uint32_t p2, uintptr_t p3);
IPMI_API uint32_t RawLEDSet(uint32_t index, uint32_t ledState, uint32_t p2, uintptr_t p3);

// Interrupts: the driver's own results are returned; 1 also while no driver table is registered.
IPMI_API uint32_t RawIRQSetAPI(const IRQDriverAPI* api);
IPMI_API uint16_t RawIRQGetNumber(void);
IPMI_API uint32_t RawIRQGetInfo(uint32_t index, uint32_t* info);
IPMI_API uint32_t RawIRQInit(uint32_t index);
IPMI_API uint32_t RawIRQClear(uint32_t index);
IPMI_API uint32_t RawIRQEnable(uint32_t index);
IPMI_API uint32_t RawIRQDisable(uint32_t index);
IPMI_API uint32_t RawIRQGetStatusReg(uint32_t index, uint32_t* status);
IPMI_API uint32_t RawIRQRegisterUsrModeISR(uint32_t index, IRQHandler isr, uintptr_t argument);

// Pass-through to the driver library.
IPMI_API uint32_t RawCryptoOpen(uintptr_t a, uintptr_t b);
IPMI_API uint32_t RawCryptoClose(uintptr_t a, uintptr_t b);
IPMI_API uint32_t RawCryptoEncrypt(uintptr_t a, uintptr_t b);
IPMI_API uint32_t RawCryptoDecrypt(uintptr_t a, uintptr_t b);
IPMI_API uint32_t RawCryptoCrypt(uintptr_t a, uintptr_t b);
IPMI_API uint32_t RawMemoryRead(uintptr_t a, uintptr_t b);
IPMI_API uint32_t RawMemoryWrite(uintptr_t a, uintptr_t b);
IPMI_API uint32_t RawMemRequest(uintptr_t a, uintptr_t b);
IPMI_API uint32_t RawMemRelease(uintptr_t a, uintptr_t b);

// I2C.
inline constexpr uint16_t kIICBusInfoMinSize = 12;
IPMI_API uint32_t RawIICBusInit(void);
IPMI_API uint32_t RawIICBusGetInfo(uint8_t busHandle, uint16_t* size, const DeviceTableEntry** row);
// On failure *cc holds the driver's completion code.
IPMI_API uint32_t RawIICBusMasterWriteRead(uint8_t bus, uint8_t slaveAddress, uint8_t* cc, uint32_t writeCount,
                                           uint16_t readCount, uint8_t* writeData, uint8_t* readData);
IPMI_API uint32_t RawIICBusMasterWriteReadWRS(uint8_t bus, uint8_t slaveAddress, uint8_t* cc, uint32_t writeCount,
                                              uint16_t readCount, uint8_t* writeData, uint8_t* readData);

// Index table, identity of the controller, cold reset.
inline constexpr uint16_t kIndexTableIdFlag = 0x8000;
inline constexpr uint32_t kDeviceIdBytes = 15;
inline constexpr uint8_t kFirmwareInfoBytes = 62;
IPMI_API uint32_t RawIOIdxTblGetIdx(uint16_t id, uint16_t classKey, uint16_t* index);
IPMI_API uint32_t RawMgtCtlrGetDevID(uint8_t* out);
IPMI_API uint32_t RawMgtCtlrGetFWInfo(const uint8_t** info, uint8_t* size);
IPMI_API void RawColdReset(void);

// One AES-128-CBC block with padding off; iv moves on to the cipher-text block. 1 success, 0 failure.
IPMI_API uint32_t AES128CBC(const uint8_t key[16], uint8_t iv[16], uint32_t decrypt, const uint8_t in[16],
                            uint8_t out[16]);

// Sensors: slots of the host's sensor table.
IPMI_API uint32_t RawNumOfSensorSlotsGet(uint32_t ignored1, uint32_t ignored2, uint16_t counts[2]);
IPMI_API uint32_t CalculateSlotExceed(uint16_t slot);
IPMI_API uint32_t RawSensorInitial(uint16_t slot);
IPMI_API uint32_t RawSensorReading(uint16_t slot, uint16_t selector, uint32_t p2, uint8_t* reading);
IPMI_API uint32_t RawSensorWrite(uint16_t slot, uint32_t p1, uint32_t p2, uint8_t* value);
IPMI_API uint32_t RawSensorConfig(uint16_t slot, uint32_t ignored1, uint32_t ignored2, uint8_t* config);
IPMI_API uint32_t RawSensorGetInfo(uint8_t sensorNumber, uint8_t lun, uint16_t* slot, const SensorTableEntry** entry);
IPMI_API uint32_t raw_sensor_get_multiple_reading_info(uint8_t sensorNumber, uint8_t lun, uint16_t* info);

// Serial ports.
IPMI_API uint8_t RawSerNumber(void);
IPMI_API uint32_t RawSerInit(uint8_t port, LxEventFlags* events, uint32_t receiveMask, uint32_t transmitMask,
                             uint8_t* memory);
IPMI_API uint32_t RawSerMsgRec(uint8_t port, uint16_t* length, uint8_t* buffer);
IPMI_API uint32_t RawSerSetMode(uint8_t port, uint32_t mode);
IPMI_API uint32_t RawSerMsgSend(uint8_t port, uint16_t length, const uint8_t* data);
IPMI_API uint32_t RawSerGetInfo(uint8_t port, SerialPortInfo* info);
IPMI_API uint32_t RawSerSetBaudRate(uint8_t port, uint32_t code);
IPMI_API uint32_t RawSerSetLineEdit(uint8_t port, uint32_t value);
IPMI_API uint32_t RawSerSetDelCtrl(uint8_t port, uint32_t value);
IPMI_API uint32_t RawSerEnable(uint8_t port);
IPMI_API uint32_t RawSerDisable(uint8_t port);
IPMI_API uint32_t RawSerSetRTS(uint8_t port, uint32_t level);
IPMI_API uint32_t RawSerSetEcho(uint8_t port, uint32_t value);
IPMI_API uint32_t RawSerSetOutputNewline(uint8_t port, uint32_t code);
IPMI_API uint32_t RawSerSetInputNewline(uint8_t port, uint32_t code);
IPMI_API uint32_t RawSerSetMux(uint8_t port, uint32_t position);
IPMI_API uint32_t RawSerSetMuxInternal(uint8_t port, uint32_t position);
IPMI_API uint32_t RawSerSetEMSDetect(uint8_t port, uint32_t value);
IPMI_API uint32_t RawSerSetFlowControl(uint8_t port, uint32_t value);
IPMI_API uint32_t RawSetRoutingMux(uint8_t port, uint32_t value);
IPMI_API uint32_t RawSetParam51Mux(uint8_t port, uint32_t first, uint32_t second);
IPMI_API uint32_t RawSerGetMux(uint8_t port, uint32_t value);

// SOL ports.
IPMI_API uint32_t RawSOLInit(uint8_t index, LxEventFlags* events, uint32_t receiveMask, uint32_t transmitMask,
                             uint8_t* outboundArea, uint16_t capacity, uint8_t* inboundBuffer);
IPMI_API uint32_t RawSOLDataGet(uint8_t index, uint16_t* count);
IPMI_API uint32_t RawSOLDataSend(uint8_t index, uint32_t count);
IPMI_API uint32_t RawSOLGetInfo(uint8_t index, SOLPortInfo* info);
IPMI_API uint32_t RawSOLCleanReceivedData(uint8_t index);
IPMI_API uint32_t RawSOLSetBaudRate(uint8_t index, uint32_t code);
IPMI_API uint32_t RawSOLSetAccumulatedInterval(uint8_t index, uint32_t fiveMsUnits);
IPMI_API uint32_t RawSOLSetSendThreshold(uint8_t index, uint32_t characters);
IPMI_API uint32_t RawSOLSetRTS(uint8_t index, uint32_t level);
IPMI_API uint32_t RawSOLSetDCDandDSR(uint8_t index, uint32_t level);
IPMI_API uint32_t RawSOLDropTransmitData(uint8_t index);
IPMI_API uint32_t RawSOLFlushReceivedData(uint8_t index);
IPMI_API uint32_t RawSOLEnable(uint8_t index);
IPMI_API uint32_t RawSOLDisable(uint8_t index);
IPMI_API uint32_t RawSOLSetMux(uint8_t index, uint32_t position);
IPMI_API uint32_t RawSOLSetBreak(uint8_t index, uint32_t on);

// The default-value table: the host stores the address of its table of contents before the start and runs
// DefaultTableInit before any module sizes or loads its settings.
IPMI_API uint32_t DefaultTableInit(void);
// 0 found (size bytes copied to out), 1 not found or no table.
IPMI_API uint32_t RawGetDefault(uint8_t instance, uint8_t keyClass, uint8_t parameter, uint8_t size, void* out);

// NVRAM devices: ID = index within the type << 8 | type (0-4).
using NVRAMDeviceID = uint16_t;
using NVRAMResult = uint32_t;
inline constexpr NVRAMResult kNVRAMOk = 0;
inline constexpr NVRAMResult kNVRAMDriverError = 2;
inline constexpr NVRAMResult kNVRAMBadDevice = 3;
inline constexpr NVRAMResult kNVRAMOutOfRange = 4;
inline constexpr NVRAMResult kNVRAMDisabled = 5;
inline constexpr NVRAMDeviceID kNVRAMPersistentStorage = 3;  // device 0 of type 3
inline constexpr uint32_t kNVRAMInfoBytes = 4;

IPMI_API void RawNVRAMDisable(void);
IPMI_API NVRAMResult RawNVRAMInit(NVRAMDeviceID id, uint32_t ignored, uint8_t* info);
IPMI_API NVRAMResult RawNVRAMGetInfo(NVRAMDeviceID id, uint8_t info[4]);
IPMI_API NVRAMResult RawNVRAMWrite(NVRAMDeviceID id, uint16_t length, uint16_t offset, const void* data);
IPMI_API NVRAMResult RawNVRAMRead(NVRAMDeviceID id, uint16_t length, uint16_t offset, void* data);
IPMI_API NVRAMResult RawNVRAMErase(NVRAMDeviceID id, uint16_t length, uint16_t offset);
