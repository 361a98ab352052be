// Slot queues: IPMI-sized records kept in a slot area of the owner's memory, with only the slot's byte
// offset passed through an OS queue (the carrier). Every slot queue registers in a table of 32 that the queue
// monitor examines, so that a queue whose receiver has stopped is found.
#pragma once

#include <atomic>
#include <cstdint>

#include "ipmistack/os.h"

// Results of the queue calls.
inline constexpr uint32_t kQueueOk = 0;
inline constexpr uint32_t kQueueLockTimeout = 4;
inline constexpr uint32_t kQueueError = 9;
inline constexpr uint32_t kQueueNoSlot = 11;

// Where QueueSend puts a message: behind the waiting ones, or ahead of all of them.
inline constexpr uint32_t kQueueToFront = 0;
inline constexpr uint32_t kQueueToBack = 1;

inline constexpr uint32_t kQueueTableSize = 32;
inline constexpr uint32_t kQueueSendLockWaitTicks = 100;
inline constexpr uint8_t kQueueFailsBeforeUnhealthy = 3;  // more consecutive stuck checks than this

struct SlotQueue {
  LxQueue carrier;  // one-word messages: slot byte offsets
  uint8_t* slots;   // slotCount slots of a busy byte followed by messageSize bytes
  uint8_t locked;   // 1 when the queue has its own lock
  LxSemaphore lock;
  uint16_t messageSize;
  uint8_t slotCount;
  std::atomic<uint32_t> Extra;  // diagnostic words of the owner, shown when the queue stalls
  std::atomic<uint32_t> Extra2;
  char tag[8];  // the first 4 characters of the name
  // Counted modulo 65536 without the lock: they serve the health check only.
  std::atomic<uint16_t> sent;
  std::atomic<uint16_t> received;
  uint16_t previousSent;  // the health check's own
  uint16_t previousReceived;
  uint8_t fails;
  // Set by an owner whose receiver is not ours to drive (a queue emptied only when a peer asks for it):
  // such a queue stays registered and listed, but is never judged unhealthy. QueueCreate leaves it as set.
  std::atomic<bool> unmonitored;
  // Set by the owner of the request queue: every message sent is traced (its secrets blanked).
  std::atomic<bool> traced;
};

// Bytes a module allocates for a queue of slotCount messages of messageSize bytes.
uint32_t QueueCalcSize(uint16_t messageSize, uint8_t slotCount);
uint32_t QueueCreate(SlotQueue* q, const char* name, uint16_t messageSize, uint8_t slotCount, void* memory,
                     uint32_t memoryBytes, uint8_t locked);
// noWait non-zero: fail at once when the lock is busy; otherwise wait up to 100 ticks for it.
uint32_t QueueSend(SlotQueue* q, const void* message, uint32_t noWait, uint32_t where);
uint32_t QueueReceive(SlotQueue* q, void* destination, LxWaitOption wait);
// Drops every waiting message; the queue counts them as received.
uint32_t QueueFlush(SlotQueue* q);

// One health check of one queue: true when it has now stayed stuck too long.
bool QueueCheckHealth(SlotQueue& q);
// One health check of every registered queue; the number found unhealthy.
uint8_t QueuesCheckHealth();
