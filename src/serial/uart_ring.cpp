// The transmit ring of a serial port: head is where the next byte goes, tail the next byte to send, and one
// slot stays free so that a full ring differs from an empty one. Callers hold the port's ring lock.
#include <algorithm>
#include <cstring>

#include "serial/uart.h"

void UARTRingInit(UARTRing* ring, uint8_t* storage, uint8_t size) {
  ring->storage = storage;
  ring->size = size;
  ring->head = 0;
  ring->tail = 0;
}

uint8_t UARTRingQueued(const UARTRing* ring) {
  return static_cast<uint8_t>((ring->head + ring->size - ring->tail) % ring->size);
}

uint8_t UARTRingStatus(UARTRing* ring) {
  if (ring->head == ring->tail) {
    ring->head = 0;
    ring->tail = 0;
    return kUARTRingEmpty;
  }
  return (ring->tail + ring->size - ring->head) % ring->size == 1 ? kUARTRingFull : kUARTRingNotEmpty;
}

bool UARTRingAppend(UARTRing* ring, uint16_t length, const uint8_t* data) {
  const uint16_t room = static_cast<uint16_t>(ring->size - 1 - UARTRingQueued(ring));
  if (length > room) return false;
  for (uint16_t done = 0; done < length;) {
    const uint16_t run =
        std::min<uint16_t>(static_cast<uint16_t>(length - done), static_cast<uint16_t>(ring->size - ring->head));
    std::memcpy(ring->storage + ring->head, data + done, run);
    ring->head = static_cast<uint8_t>((ring->head + run) % ring->size);
    done = static_cast<uint16_t>(done + run);
  }
  return true;
}

const uint8_t* UARTRingPeek(const UARTRing* ring, uint16_t most, uint16_t* length) {
  const uint16_t contiguous =
      ring->head >= ring->tail ? ring->head - ring->tail : static_cast<uint16_t>(ring->size - ring->tail);
  *length = std::min(contiguous, most);
  return ring->storage + ring->tail;
}

void UARTRingConsume(UARTRing* ring, uint16_t count) {
  ring->tail = static_cast<uint8_t>((ring->tail + count) % ring->size);
}
