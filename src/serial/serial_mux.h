// The serial port mux service: per mux port the position of the line (system, BMC serial channel, SOL) and
// the services that use the port. Every change goes through it: the services may veto it, the hardware is
// switched, the position stored, and the other services are told.
#pragma once

#include <cstdint>

#include "ipmistack/serial.h"  // SerialMuxInit, MuxPositionInit

// Mux positions.
inline constexpr uint8_t kMuxPositionSystem = 0;
inline constexpr uint8_t kMuxPositionBmc = 1;
inline constexpr uint8_t kMuxPositionSol = 2;
inline constexpr uint8_t kMuxPositionNotSet = 0xFF;

// Operations of SerialMuxSetMuxPosition; a notification after a switch carries the operation with
// kMuxOpNotify set.
inline constexpr uint32_t kMuxOpQuery = 0;
inline constexpr uint32_t kMuxOpRequest = 1;
inline constexpr uint32_t kMuxOpForce = 2;
inline constexpr uint32_t kMuxOpBlock = 3;
inline constexpr uint32_t kMuxOpAllow = 4;
inline constexpr uint32_t kMuxOpNotify = 0x10;

// Mux port FFh in a call names the last mux port (SOL's own UART when it has one).
inline constexpr uint8_t kMuxLastPort = 0xFF;
inline constexpr uint8_t kMuxMaxPorts = 4;

// Results. SerialMuxInit answers kMuxOk or kMuxInitFailed (the semaphore cannot be created).
inline constexpr uint32_t kMuxOk = 0;
inline constexpr uint32_t kMuxInitFailed = 1;
inline constexpr uint32_t kMuxRefused = 1;
inline constexpr uint32_t kMuxSemaphoreFailed = 2;
inline constexpr uint32_t kMuxSwitchFailed = 3;
inline constexpr uint32_t kMuxNoService = 4;
inline constexpr uint32_t kMuxVetoed = 0xFF;

// Flags of a mux port.
inline constexpr uint8_t kMuxFlagSwitchable = 0x01;
inline constexpr uint8_t kMuxFlagCarriesSol = 0x10;

// What the callback receives in info: {mux port, position}.
inline constexpr uint8_t kMuxInfoPort = 0;
inline constexpr uint8_t kMuxInfoPosition = 1;

// Asked before a change (kMuxAllow, or any other value vetoes) and told after it (the answer is ignored).
// Runs with the service's semaphore held: it must not call back into the service.
inline constexpr uint32_t kMuxAllow = 0;
inline constexpr uint32_t kMuxVeto = 1;
using SerialMuxCallback = uint32_t (*)(uint32_t operation, uint8_t* info, uint32_t* scratch);

// Owned by the registering service; linked into one port's list for the life of the process.
struct SerialMuxServiceNode {
  SerialMuxCallback callback;
  SerialMuxServiceNode* next;
};

struct SerialMuxPortInfo {
  uint8_t present;
  uint8_t flags;     // kMuxFlag*
  uint8_t position;  // kMuxPosition*
  SerialMuxServiceNode* services;
};

// A service's handle is its callback's address: the service is never asked about or told of its own changes.
using SerialMuxHandle = uintptr_t;

// kMuxOk registered (handle out), kMuxRefused, kMuxSemaphoreFailed. A node already in a list is not linked
// again: once more on the same port it is kMuxOk, on another port kMuxRefused.
uint32_t SerialMuxServiceRegister(uint8_t muxPort, SerialMuxServiceNode* node, SerialMuxHandle* handle);
// position is in and out: the requested position in, the position in effect out. Results kMux*.
uint32_t SerialMuxSetMuxPosition(SerialMuxHandle caller, uint8_t muxPort, uint32_t operation, uint8_t* position);
// Records a position already set in hardware, asking and telling nobody. kMuxOk, kMuxRefused for a port that
// does not exist, kMuxSemaphoreFailed.
uint32_t SerialMuxSetMuxPositionInternal(uint8_t muxPort, uint8_t position);
