// What a host uses of the UART drivers: the driver tables its device rows point to, the EMS hook of a serial
// port and the transmit reset of a SOL port.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"
#include "platform/device_table.h"

// The serial class's driver (basic and terminal mode).
IPMI_API const UARTDeviceIOAPI G_sONCHIP_UART_IOAPI;
// The SOL class's driver.
IPMI_API const SOLDeviceIOAPI G_sONCHIP_SOL_IOAPI;

// Told (hardware port, value) after the EMS detection setting of a serial port on hardware port 0-2 changed.
using UARTEMSHookFunc = void (*)(uint8_t hardwarePort, uint32_t value);
IPMI_API void UARTEMSHookFuncRegister(uint8_t hardwarePort, UARTEMSHookFunc hook);

// Ends the transmission in progress on a SOL port (its report is raised) and switches its transmitter off.
IPMI_API void hwchUARTSOLDriverClearTxBuf(uint8_t hardwarePort);
