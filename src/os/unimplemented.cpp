// Calls of the interface that the firmware's objects never need: objects live until the process ends, and
// nothing waits in priority order. Each says so in the log and succeeds.
#include "core/log.h"
#include "ipmistack/os.h"

namespace {

// Answers interface calls that have no implementation here by logging the call's name at debug
// level and returning success. Two helpers differ only in their log text, and the calls pass them
// __func__ so that the log names the call and not the helper. Arguments are ignored throughout, so
// a success status says nothing about an object or an output.
LxStatus DoesNotImplement(const char* name) {
  LOG_TRACE(kLogBoth, kLogDebug, "%s doesn't implement\n", name);
  return kLxSuccess;
}

LxStatus IsNotImplement(const char* name) {
  LOG_TRACE(kLogBoth, kLogDebug, "%s is not implement\n", name);
  return kLxSuccess;
}

}  // namespace

LxStatus _lx_SemaphoreDelete(LxSemaphore*) { return DoesNotImplement(__func__); }
// None of the output pointers is written, so a caller must set its variables beforehand and not
// read results from them. The other info calls below behave alike.
LxStatus _lx_SemaphoreInfoGet(LxSemaphore*, char**, uint32_t*, LxThread**, uint32_t*, LxSemaphore**) {
  return DoesNotImplement(__func__);
}
LxStatus _lx_SemaphorePrioritize(LxSemaphore*) { return DoesNotImplement(__func__); }

// The mutex is left as it was, and its handle is not cleared.
LxStatus _lx_MutexDelete(LxMutex*) { return DoesNotImplement(__func__); }
LxStatus _lx_MutexInfoGet(LxMutex*, char**, uint32_t*, LxThread**, LxThread**, uint32_t*, LxMutex**) {
  return DoesNotImplement(__func__);
}
LxStatus _lx_MutexPrioritize(LxMutex*) { return DoesNotImplement(__func__); }

LxStatus _lx_QueueDelete(LxQueue*) { return DoesNotImplement(__func__); }
LxStatus _lx_QueueInfoGet(LxQueue*, char**, uint32_t*, uint32_t*, LxThread**, uint32_t*, LxQueue**) {
  return DoesNotImplement(__func__);
}
LxStatus _lx_QueuePrioritize(LxQueue*) { return DoesNotImplement(__func__); }

LxStatus _lx_EventFlagsDelete(LxEventFlags*) { return IsNotImplement(__func__); }

LxStatus _lx_BlockPoolDelete(LxBlockPool*) { return IsNotImplement(__func__); }
LxStatus _lx_BlockPoolInfoGet(LxBlockPool*, char**, uint32_t*, uint32_t*, LxThread**, uint32_t*, LxBlockPool**) {
  return IsNotImplement(__func__);
}
LxStatus _lx_BlockPoolPrioritize(LxBlockPool*) { return IsNotImplement(__func__); }

LxStatus _lx_BytePoolCreate(LxBytePool*, const char*, void*, uint32_t) { return IsNotImplement(__func__); }
// Returns success without storing a block address, so the status alone does not mean that the
// caller's pointer is usable.
LxStatus _lx_ByteAllocate(LxBytePool*, void**, uint32_t, LxWaitOption) { return IsNotImplement(__func__); }
LxStatus _lx_ByteRelease(void*) { return IsNotImplement(__func__); }
LxStatus _lx_BytePoolDelete(LxBytePool*) { return IsNotImplement(__func__); }
LxStatus _lx_BytePoolInfoGet(LxBytePool*, char**, uint32_t*, uint32_t*, LxThread**, uint32_t*, LxBytePool**) {
  return IsNotImplement(__func__);
}
LxStatus _lx_BytePoolPrioritize(LxBytePool*) { return IsNotImplement(__func__); }

// The objects need no set-up before their first create.
void _lx_SemaphoreInitialize(void) {}
// Like its neighbours, may be called at any time and any number of times, as it touches no state.
void _lx_QueueInitialize(void) {}
void _lx_EventFlagsInitialize(void) {}
void _lx_BlockPoolInitialize(void) {}
void _lx_BytePoolInitialize(void) {}
void _lx_MutexInitialize(void) {}
