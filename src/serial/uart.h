// The UART driver of the serial channel: per port a record with a double receive buffer handed to the
// hardware alternately, the basic and terminal parsers that assemble a frame or line from it on a 1-tick
// timer, and a transmit ring that the hardware's transmit callback drains.
#pragma once

#include <cstdint>
#include <mutex>

#include "ipmistack/os.h"
#include "serial/serial_channel.h"
#include "serial/terminal.h"

inline constexpr uint8_t kUARTMaxPorts = 3;
inline constexpr uint8_t kUARTNoPort = 0xFF;
inline constexpr uint16_t kUARTReceiveHalfBytes = 150;
inline constexpr uint16_t kUARTFrameBytes = 255;
inline constexpr uint8_t kUARTRingSize = 255;
// The ring keeps one slot free to tell full from empty.
inline constexpr uint8_t kUARTRingCapacity = kUARTRingSize - 1;

// Port modes (hwchUARTSetMode).
inline constexpr uint8_t kUARTModeBasic = 1;
inline constexpr uint8_t kUARTModeTerminal = 2;

inline constexpr uint8_t kUARTBitRateDefault = 7;  // 19200
inline constexpr uint8_t kUARTBitRateMax = 10;
inline constexpr uint8_t kUARTFlowNone = 0;
inline constexpr uint8_t kUARTFlowHardware = 1;
inline constexpr uint32_t kUARTSemaphoreWaitTicks = 25;

// Ring status.
inline constexpr uint8_t kUARTRingNotEmpty = 0;
inline constexpr uint8_t kUARTRingFull = 1;
inline constexpr uint8_t kUARTRingEmpty = 2;

// head is where the next byte goes, tail the next byte to send; head == tail when empty.
struct UARTRing {
  uint8_t* storage;
  uint8_t size;
  uint8_t head;
  uint8_t tail;
};

struct HwchUARTPort {
  uint8_t mode;
  uint8_t hardwarePort;
  uint8_t flowControl;
  uint8_t transmitEnabled;     // under ringLock
  uint8_t transmitReportOwed;  // under ringLock
  uint8_t bitRateCode;
  uint8_t muxPosition;
  uint8_t receiveHalves[2][kUARTReceiveHalfBytes];
  uint8_t spareHalf;
  uint8_t fillingHalf;
  uint8_t halfCounts[2];
  uint8_t frame[kUARTFrameBytes];
  uint8_t transmitStorage[kUARTRingSize];
  LxEventFlags* events;
  uint32_t receiveMask;
  uint32_t transmitMask;
  LxSemaphore semaphore;
  LxTimer receiveTimer;
  // Under the port semaphore: a tick the timer thread fired just before the port was disabled finds it off
  // and leaves the hardware's receive buffer to whichever driver owns the UART now.
  uint8_t receiving;
  UARTRing ring;
  // Every ring access and the transmit flags: appends come from the channel's sender and from the echo on the
  // timer, the drain from the hardware's transmit context.
  std::mutex ringLock;
  BasicCmdHandlerState basic;
  TermCmdHandlerState terminal;
};

extern HwchUARTPort* G_phwchUARTSer[kUARTMaxPorts];
extern uint8_t G_au8hwchUARTSerPortToID[kUARTMaxPorts];

// The ring; the caller holds the port's ringLock.
void UARTRingInit(UARTRing* ring, uint8_t* storage, uint8_t size);
uint8_t UARTRingStatus(UARTRing* ring);  // kUARTRing*; an empty ring is rewound to 0
uint8_t UARTRingQueued(const UARTRing* ring);
// False when the bytes do not fit: then nothing is appended.
bool UARTRingAppend(UARTRing* ring, uint16_t length, const uint8_t* data);
// The longest contiguous run from the tail, at most most bytes: its start, and its length in *length.
const uint8_t* UARTRingPeek(const UARTRing* ring, uint16_t most, uint16_t* length);
void UARTRingConsume(UARTRing* ring, uint16_t count);

// One chunk of received bytes through the parser of the port's mode, as the receive timer hands it over;
// the caller holds the port semaphore. A frame or line the parser completes is reported to the channel and
// waits there (UARTFrameWaiting) until the channel takes it.
void UARTParseReceived(HwchUARTPort& p, const uint8_t* bytes, uint16_t count);
bool UARTFrameWaiting(const HwchUARTPort& p);

// The timer body and the hardware's transmit callback.
void UARTRxTimeOutImpl(uintptr_t portIndex);
uint32_t UARTTxCallback(uint8_t hardwarePort, uint16_t room);
void UARTTermEchoOut(uint8_t portIndex, uint8_t length, const uint8_t* data);
