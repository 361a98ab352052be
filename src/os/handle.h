// A handle of the layer is written by its create (and cleared by a delete) on one thread and read by calls on
// any other, often by a task that was running before the object existed. It is stored with release and read
// with acquire, so that a thread that finds the handle also finds the object behind it whole, also on
// processors that reorder stores.
#pragma once

#include <atomic>
#include <type_traits>

template <typename Record>
Record* LxHandleLoad(Record** handle) {
  return handle == nullptr ? nullptr : std::atomic_ref<Record*>(*handle).load(std::memory_order_acquire);
}

template <typename Record>
void LxHandleStore(Record** handle, std::type_identity_t<Record*> record) {
  std::atomic_ref<Record*>(*handle).store(record, std::memory_order_release);
}
