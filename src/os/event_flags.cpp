// 32-bit event-flag groups. Each group has its own mutex; a waiter waits outside it on the semaphore of its
// node. Nodes stay in the group's list for reuse by the same thread, so a set wakes the waiters it
// satisfies in the order in which their threads first waited on the group.
#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <new>

#include "os/handle.h"
#include "os/layer.h"
#include "os/wait_semaphore.h"

namespace {

struct WaiterNode {
  WaiterNode* next = nullptr;
  LxThread* thread = nullptr;
  pthread_t threadId{};    // nodes are found by the POSIX thread, which also tells apart foreign threads
  uint32_t requested = 0;  // 0: not armed
  uint32_t option = 0;
  uint32_t actual = 0;
  WaitSemaphore wakeUp{0};
};

constexpr uint32_t kGroupNameChars = 31;

constexpr bool ClearsFlags(uint32_t option) { return option == kLxOrClear || option == kLxAndClear; }

}  // namespace

struct LxEventFlagsRecord {
  char name[kGroupNameChars + 1] = {};
  uint32_t flags = 0;
  uint32_t waiterCount = 0;
  std::mutex lock;
  WaiterNode* head = nullptr;
};

namespace {

// Callers hold the group's lock.
WaiterNode* ArmLocked(LxEventFlagsRecord& group, uint32_t requested, uint32_t option) {
  const pthread_t self = pthread_self();
  WaiterNode** link = &group.head;
  while (*link != nullptr && !pthread_equal((*link)->threadId, self)) link = &(*link)->next;
  if (*link == nullptr) {
    *link = new (std::nothrow) WaiterNode;
    if (*link == nullptr) return nullptr;
    (*link)->threadId = self;
    (*link)->thread = _lx_ThreadIdentify();
  }
  WaiterNode* node = *link;
  node->requested = requested;
  node->option = option;
  ++group.waiterCount;
  return node;
}

bool TakeIfMetLocked(LxEventFlagsRecord& group, uint32_t requested, uint32_t option, uint32_t* actual) {
  if (EventFlagCmp(group.flags, requested, option) == 0) return false;
  *actual = group.flags;
  if (ClearsFlags(option)) group.flags &= ~requested;
  return true;
}

// The deadline passed: a set may have satisfied the node in the meantime, and then its wake-up is due.
LxStatus EndTimedOutWait(LxEventFlagsRecord& group, WaiterNode& node, uint32_t* actual) {
  const std::lock_guard lock(group.lock);
  if (node.requested == 0) {
    node.wakeUp.TryTake();
    *actual = node.actual;
    return kLxSuccess;
  }
  node.requested = 0;
  if (group.waiterCount != 0) --group.waiterCount;
  return kLxNoEvents;
}

}  // namespace

uint32_t EventFlagCmp(uint32_t current, uint32_t requested, uint32_t option) {
  if (current == 0 || requested == 0) return 0;
  if (option == kLxAnd || option == kLxAndClear) return (current & requested) == requested ? 1 : 0;
  return (current & requested) != 0 ? 1 : 0;
}

LxStatus _lx_EventFlagsCreate(LxEventFlags* group, const char* name) {
  if (group == nullptr) return kLxGroupError;
  if (!LxIsLayerThread() || LxOnTimerThread()) return kLxCallerError;
  auto* record = new (std::nothrow) LxEventFlagsRecord;
  if (record == nullptr) return kLxGroupError;
  LxCopyName(record->name, name, kGroupNameChars);
  LxHandleStore(group, record);
  return kLxSuccess;
}

LxStatus _lx_EventFlagsGet(LxEventFlags* group, uint32_t requested, uint32_t option, uint32_t* actual,
                           LxWaitOption wait) {
  LxEventFlagsRecord* const found = LxHandleLoad(group);
  if (found == nullptr) return kLxGroupError;
  if (actual == nullptr) return kLxPtrError;
  if (option > kLxAndClear) return kLxOptionError;
  const bool onTimer = LxOnTimerThread();
  if (onTimer && wait != kLxNoWait) return kLxWaitError;
  LxEventFlagsRecord& record = *found;
  WaiterNode* node = nullptr;
  {
    const std::lock_guard lock(record.lock);
    if (TakeIfMetLocked(record, requested, option, actual)) return kLxSuccess;
    if (wait == kLxNoWait) return kLxNoEvents;
    node = ArmLocked(record, requested, option);
    if (node == nullptr) return kLxGroupError;
  }
  const bool woken =
      wait == kLxWaitForever ? (node->wakeUp.Take(), true) : node->wakeUp.TakeUntil(LxDeadlineAfter(wait));
  if (!woken) return EndTimedOutWait(record, *node, actual);
  const std::lock_guard lock(record.lock);
  *actual = node->actual;
  return kLxSuccess;
}

LxStatus _lx_EventFlagsSet(LxEventFlags* group, uint32_t flags, uint32_t option) {
  LxEventFlagsRecord* const found = LxHandleLoad(group);
  if (found == nullptr) return kLxGroupError;
  if (option != kLxOr && option != kLxAnd) return kLxOptionError;
  LxEventFlagsRecord& record = *found;
  const std::lock_guard lock(record.lock);
  record.flags = option == kLxAnd ? (record.flags & flags) : (record.flags | flags);
  if (record.waiterCount == 0) return kLxSuccess;
  for (WaiterNode* node = record.head; node != nullptr; node = node->next) {
    if (EventFlagCmp(record.flags, node->requested, node->option) == 0) continue;
    if (record.waiterCount != 0) --record.waiterCount;
    node->actual = record.flags;
    if (ClearsFlags(node->option)) record.flags &= ~node->requested;
    node->requested = 0;
    node->wakeUp.Post();
  }
  return kLxSuccess;
}

LxStatus _lx_EventFlagsInfoGet(LxEventFlags* group, char** name, uint32_t* flags, LxThread** firstWaiter,
                               uint32_t* waiterCount, LxEventFlags** next) {
  LxEventFlagsRecord* const found = LxHandleLoad(group);
  if (found == nullptr) return kLxGroupError;
  if (name == nullptr || flags == nullptr) return kLxPtrError;
  if (firstWaiter == nullptr || waiterCount == nullptr || next == nullptr) return kLxPtrError;
  LxEventFlagsRecord& record = *found;
  const std::lock_guard lock(record.lock);
  *name = record.name;
  *flags = record.flags;
  *firstWaiter = record.head == nullptr ? nullptr : record.head->thread;
  *waiterCount = record.waiterCount;
  *next = nullptr;
  return kLxSuccess;
}
