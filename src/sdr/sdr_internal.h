// What the SDR repository commands share among their files: the reservation, the timestamps and the lock.
#pragma once

#include <cstdint>

#include "channel/channel_services.h"
#include "channel/framework.h"
#include "ipmistack/os.h"
#include "ipmistack/storage.h"
#include "platform/sdr_store.h"
#include "sdr/sdr.h"

// Get SDR reads a record into this many bytes; larger records are answered up to it.
inline constexpr uint32_t kSDRReadBufferBytes = 64;
inline constexpr uint8_t kSDRReadToEnd = 0xFF;

struct SDRProperties {
  uint16_t u16ReservationId;
  uint16_t u16Valid;
  uint8_t u8OwnerChannel;
  uint8_t u8OwnerRqA;
};
// Changed only on the request dispatcher task.
extern SDRProperties G_sSDRProperties;
extern uint8_t G_u8SDRModal;
extern uint8_t G_u8PSSDRID;

// C5h unless the reservation ID names the live reservation and the requester owns it; 0000h passes only
// in DCMI mode.
uint8_t SDRCheckReservation(const IPMIMsg* request, uint16_t reservationId);
enum class SDRTimestampKind : uint8_t { kAdd, kErase };
// Now, kept by the store or in the persistent record, as the file header decides.
void SDRStoreTimestamp(SDRTimestampKind kind);
// The "SDR" semaphore; null before the start has made it.
LxSemaphore* SDRSemaphore();
