// The mailbox requests waiting for their answer frame: a doubly linked list, newest first, guarded by the
// channel's "MBox_Mutex", which every caller holds.
#include <new>

#include "channel/mailbox/mailbox.h"

MBoxPendingRecord* G_sMBoxListHead = nullptr;

MBoxPendingRecord* MBoxPendingAdd(uint8_t netFnLun, uint8_t sequence, uint8_t cmd, uint8_t noResponse) {
  auto* record = new (std::nothrow) MBoxPendingRecord{netFnLun, sequence, cmd, noResponse, clock(), nullptr, nullptr};
  if (record == nullptr) return nullptr;
  record->next = G_sMBoxListHead;
  if (G_sMBoxListHead != nullptr) G_sMBoxListHead->previous = record;
  G_sMBoxListHead = record;
  return record;
}

void MBoxPendingRemove(MBoxPendingRecord* record) {
  if (record == nullptr) return;
  if (record->previous != nullptr) {
    record->previous->next = record->next;
  } else {
    G_sMBoxListHead = record->next;
  }
  if (record->next != nullptr) record->next->previous = record->previous;
  delete record;
}

MBoxPendingRecord* MBoxPendingMatch(uint8_t sequence, uint8_t cmd, clock_t now) {
  MBoxPendingRecord* oldest = G_sMBoxListHead;
  while (oldest != nullptr && oldest->next != nullptr) oldest = oldest->next;
  for (MBoxPendingRecord* record = oldest; record != nullptr;) {
    MBoxPendingRecord* newer = record->previous;
    if (record->sequence == sequence && record->cmd == cmd) return record;
    if (now - record->time >= kMBoxRecordLifetime) MBoxPendingRemove(record);
    record = newer;
  }
  return nullptr;
}

uint32_t MBoxPendingCount() {
  uint32_t count = 0;
  for (const MBoxPendingRecord* record = G_sMBoxListHead; record != nullptr; record = record->next) ++count;
  return count;
}
