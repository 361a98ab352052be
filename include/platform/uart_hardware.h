// The UART hardware the serial and SOL drivers run on, named by hardware port: 0-2 on-chip, bit 7 set for an
// external UART. Unless said otherwise each call returns 0 on success.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

// Called by the hardware whenever it can take up to `room` bytes: the driver hands them over through
// UARTHWSetTxData before it returns. Never called from inside a UARTHW* call.
using UARTHWTxCallback = uint32_t (*)(uint8_t port, uint16_t room);

// Receive modes passed to UARTHWInit.
inline constexpr uint8_t kUARTHWModeBasic = 1;
inline constexpr uint8_t kUARTHWModeTerminal = 2;
inline constexpr uint8_t kUARTHWModeSOL = 3;

// UARTHWRxBufHasData: received bytes can be collected.
inline constexpr int kUARTHWRxDataWaits = 0;

// Prepares the port; called at every enable, replacing the callback and the receive buffer size.
IPMI_API int UARTHWInit(uint8_t port, uint8_t mode, uint16_t receiveBufferSize, UARTHWTxCallback callback);
// IPMI bit-rate code: 6 9600, 7 19200, 8 38400, 9 57600, 10 115200.
IPMI_API int UARTHWSetBaudRate(uint8_t port, uint32_t code);
IPMI_API int UARTHWFlowCtrlInit(uint8_t port, uint32_t flowControl, uint16_t rowParam2);

// The buffer becomes the receive buffer; *count reports the bytes received into the previous one (0 at
// enable). tag is the driver's own and means nothing to the hardware.
IPMI_API int UARTHWSetRxBuf(uint8_t port, uint8_t* buffer, uint16_t* count, uint32_t tag);
// kUARTHWRxDataWaits when received bytes wait in the current receive buffer; *count tells how many.
IPMI_API int UARTHWRxBufHasData(uint8_t port, uint16_t* count);

IPMI_API int UARTHWRxEnable(uint8_t port, uint32_t on);
IPMI_API int UARTHWTxEnable(uint8_t port, uint32_t on);
IPMI_API int UARTHWSetRTSSignal(uint8_t port, uint32_t level);
// 1 while the peer holds transmission.
IPMI_API int UARTHWGetCTSSignal(uint8_t port);
// Copies count bytes for transmission; 0 when all were taken.
IPMI_API int UARTHWSetTxData(uint8_t port, uint16_t count, const uint8_t* data);
IPMI_API int UARTHWSetBreak(uint8_t port, uint32_t on);

IPMI_API int UARTHWSetEnableStatus(uint8_t port, uint32_t status);
// 1 while the port must not be disabled by a driver.
IPMI_API int UARTHWGetEnableStatus(uint8_t port);
IPMI_API int UARTHWDisabled(uint8_t port);

// The port's mux and routing switches.
IPMI_API int UARTHWSetMux(uint8_t port, uint32_t position);
IPMI_API int UARTHWGetMux(uint8_t port, uint32_t value);
IPMI_API int UARTHWSetRoutingMux(uint8_t port, uint32_t value);
IPMI_API int UARTHWSetParam51Mux(uint8_t port, uint32_t first, uint32_t second);

// Prepares an external UART (hardware port with bit 7 set); called at every SOL port init.
IPMI_API int ExtUARTInit(uint8_t port);
