// The UART driver of Serial over LAN: the host's characters are collected in two alternating receive halves
// and copied once, straight into the outbound packet's data area, until a packet's worth is ready (accumulate
// interval or send threshold); the console's characters are sent from the inbound buffer.
#pragma once

#include <cstdint>
#include <mutex>

#include "ipmistack/os.h"

inline constexpr uint8_t kUARTSOLMaxPorts = 5;
inline constexpr uint8_t kUARTSOLHardwarePorts = 3;
inline constexpr uint8_t kUARTSOLExternalPorts = 4;
inline constexpr uint8_t kUARTSOLExternalBit = 0x80;
inline constexpr uint8_t kUARTSOLNoPort = 0xFF;
inline constexpr uint16_t kUARTSOLHalfBytes = 3000;
// Above this many characters waiting in the hardware's half, RTS is lowered.
inline constexpr uint16_t kUARTSOLRtsHighWater = 1500;
inline constexpr uint8_t kUARTSOLBitRateDefault = 7;
inline constexpr uint8_t kUARTSOLDefaultIntervalTicks = 2;
inline constexpr uint32_t kUARTSOLSemaphoreWaitTicks = 25;
// A ready report the engine has not taken is raised again after this many further ticks.
inline constexpr uint8_t kUARTSOLPendingReraiseTicks = 20;
// While debugging, every this many ready reports one is withheld, to exercise the re-raise.
inline constexpr uint32_t kUARTSOLDebugWithholdEvery = 20;

// Receive states.
inline constexpr uint8_t kUARTSOLCollecting = 0;
inline constexpr uint8_t kUARTSOLReady = 1;

struct UARTSOLRxBuf {
  uint8_t state;
  uint8_t threshold;
  uint8_t intervalReload;     // ticks
  uint8_t intervalCountdown;  // ticks
  uint8_t* outbound;          // the outbound packet's data area
  uint16_t capacity;
  uint16_t count;  // characters in the data area
  uint16_t fillingHalf;
  uint16_t otherHalf;
  uint16_t copyOffset;  // characters of the other half already copied
  uint16_t notCopied;   // characters of the other half still waiting
};

struct UARTSOLTxBuf {
  uint8_t next;
  uint8_t end;
  const uint8_t* inbound;
};

struct HwchUARTSOLPort {
  uint8_t hardwarePort;
  uint8_t flowControl;
  uint8_t bitRateCode;
  uint8_t transmitting;  // under txLock
  LxEventFlags* events;
  uint32_t receiveMask;
  uint32_t transmitMask;
  LxSemaphore semaphore;
  LxTimer receiveTimer;
  // Under the port semaphore: a tick the timer thread fired just before the port was disabled finds it off
  // and leaves the hardware's receive buffer to whichever driver owns the UART now.
  uint8_t receiving;
  UARTSOLRxBuf rx;  // under the port semaphore
  uint8_t halves[2][kUARTSOLHalfBytes];
  UARTSOLTxBuf tx;  // under txLock
  // The transmit state is shared by the engine's sends, the timer's transmit check and the hardware's
  // transmit context.
  std::mutex txLock;
};

extern HwchUARTSOLPort G_phwchUARTSOL[kUARTSOLMaxPorts];
extern uint8_t G_au8hwchUARTSOLPortToID[kUARTSOLHardwarePorts];
extern uint8_t G_au8hwchExtUARTSOLPortToID[kUARTSOLExternalPorts];
extern uint32_t G_u32Impl_Counter;
extern uint32_t G_u32Clean_Counter;

void UARTSOLRxTimeOutImpl(uintptr_t portIndex);
uint32_t UARTSOLTxCallback(uint8_t hardwarePort, uint16_t room);
void UARTSOLRxBufSwapCopy(UARTSOLRxBuf* rx, const uint8_t (*halves)[kUARTSOLHalfBytes], uint16_t received);
