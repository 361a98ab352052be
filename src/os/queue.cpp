// Message queues on POSIX message queues named "/mq_<name>". Each queue keeps two descriptors, one blocking
// and one not, so that every call's wait option governs that call alone: waits for ever block in the
// kernel, and finite waits poll the non-blocking descriptor against a monotonic deadline.
#include <fcntl.h>
#include <mqueue.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <new>

#include "os/deadline.h"
#include "os/handle.h"
#include "os/layer.h"
#include "os/tick_math.h"

// Moves fixed-size messages between threads through kernel queues found by name. Create opens both
// descriptors and records the message size, which each later transfer passes to the kernel. Send
// and receive share one path: CheckTransfer vets the arguments, Transfer picks the descriptor by
// the wait option and reports an errno value, and the caller turns that into a full, empty or
// error status.
struct LxQueueRecord {
  mqd_t blocking;
  mqd_t nonBlocking;
  uint32_t messageBytes;
};

namespace {

constexpr uint32_t kQueueNameChars = 31;
constexpr mode_t kQueueMode = 0770;
constexpr uint32_t kMaxMessageWords = 16;
constexpr useconds_t kFlushPauseMicros = 50;
constexpr mqd_t kNoQueue = static_cast<mqd_t>(-1);

// Serialises creates, which may open, unlink, remake and reopen the same name; transfers and
// flushes do not take it.
std::mutex G_sQueueLock;

constexpr bool IsMessageWords(uint32_t words) {
  return words == 1 || words == 2 || words == 4 || words == 8 || words == 16;
}

enum class Direction { kSend, kReceive };

// One try on the descriptor; true when done, false with errno set otherwise.
bool TryOnce(mqd_t queue, Direction direction, void* message, uint32_t bytes, uint32_t priority) {
  if (direction == Direction::kSend) return mq_send(queue, static_cast<const char*>(message), bytes, priority) == 0;
  return mq_receive(queue, static_cast<char*>(message), bytes, nullptr) >= 0;
}

// errno after the call: 0 when done, EAGAIN when the queue stayed full (empty) until the deadline.
int Transfer(const LxQueueRecord& queue, Direction direction, void* message, LxWaitOption wait, uint32_t priority) {
  if (wait == kLxWaitForever) {
    // A signal handler can interrupt the blocking call with EINTR; the transfer is then simply
    // started again.
    while (!TryOnce(queue.blocking, direction, message, queue.messageBytes, priority)) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }
  // Fixed once, so that interruptions and lost races do not lengthen the wait.
  const auto deadline = LxDeadlineAfter(wait);
  const short ready = direction == Direction::kSend ? POLLOUT : POLLIN;
  for (;;) {
    // The try comes before the clock is looked at, so even an expired wait gets one. It is
    // repeated after each poll because another thread may have taken the message or the free place
    // first.
    if (TryOnce(queue.nonBlocking, direction, message, queue.messageBytes, priority)) return 0;
    if (errno == EINTR) continue;
    if (errno != EAGAIN || wait == kLxNoWait) return errno;
    const auto left = deadline - LxClock::now();
    if (left <= LxClock::duration::zero()) return EAGAIN;
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    // With 1,500,000,000 nanoseconds left this gives 1 second and 500,000,000 nanoseconds.
    const timespec slice{.tv_sec = static_cast<time_t>(nanos / kLxNanosPerSecond),
                         .tv_nsec = static_cast<long>(nanos % kLxNanosPerSecond)};
    pollfd watched{.fd = queue.nonBlocking, .events = ready, .revents = 0};
    if (ppoll(&watched, 1, &slice, nullptr) < 0 && errno != EINTR) return errno;
  }
}

LxStatus CheckTransfer(LxQueue* queue, const void* message, LxWaitOption wait) {
  if (LxHandleLoad(queue) == nullptr) return kLxQueueError;
  if (message == nullptr) return kLxPtrError;
  // The timer thread may transfer only with kLxNoWait.
  if (wait != kLxNoWait && LxOnTimerThread()) return kLxWaitError;
  return kLxSuccess;
}

// An existing queue of another shape is left over from an earlier firmware: it is made anew.
mqd_t OpenExisting(const char* name, const mq_attr& wanted) {
  mqd_t queue = mq_open(name, O_RDWR);
  if (queue == kNoQueue) return kNoQueue;
  mq_attr found{};
  // The size and depth of a POSIX queue are fixed when it is made, so a mismatch can only be cured
  // by unlinking the name and creating it again.
  if (mq_getattr(queue, &found) == 0 && found.mq_msgsize == wanted.mq_msgsize && found.mq_maxmsg == wanted.mq_maxmsg) {
    return queue;
  }
  mq_close(queue);
  mq_unlink(name);
  return mq_open(name, O_CREAT | O_EXCL | O_RDWR, kQueueMode, &wanted);
}

}  // namespace

LxStatus _lx_QueueCreate(LxQueue* queue, const char* name, uint32_t messageWords, void*, uint32_t queueBytes) {
  if (queue == nullptr) return kLxQueueError;
  // The second test guarantees room for at least one message: 16 words need 64 bytes, and 63 / 4 =
  // 15 is refused.
  if (!IsMessageWords(messageWords) || messageWords > queueBytes / 4) return kLxSizeError;
  if (!LxIsLayerThread() || LxOnTimerThread()) return kLxCallerError;
  const std::lock_guard lock(G_sQueueLock);
  char path[kQueueNameChars + 1];
  // The limit of 31 characters includes the prefix, which leaves 27 for the name; a longer one is
  // cut.
  std::snprintf(path, sizeof path, "/mq_%s", name == nullptr ? "" : name);
  const uint32_t messageBytes = messageWords * 4;
  mq_attr attributes{};
  attributes.mq_msgsize = messageBytes;
  // Rounds down: messages of 4 words take 16 bytes, so 100 bytes give 6 messages.
  attributes.mq_maxmsg = queueBytes / messageBytes;
  bool existed = false;
  // O_EXCL makes an existing queue fail with EEXIST, which is how a leftover is told from a new
  // one.
  mqd_t blocking = mq_open(path, O_CREAT | O_EXCL | O_RDWR, kQueueMode, &attributes);
  if (blocking == kNoQueue && errno == EEXIST) {
    existed = true;
    blocking = OpenExisting(path, attributes);
  }
  if (blocking == kNoQueue) return kLxQueueError;
  // Opened by name a second time because O_NONBLOCK belongs to the open description; a duplicated
  // descriptor would share the flag with the blocking one.
  const mqd_t nonBlocking = mq_open(path, O_RDWR | O_NONBLOCK);
  auto* record = nonBlocking == kNoQueue ? nullptr : new (std::nothrow) LxQueueRecord{};
  if (record == nullptr) {
    if (nonBlocking != kNoQueue) mq_close(nonBlocking);
    mq_close(blocking);
    return kLxQueueError;
  }
  *record = {.blocking = blocking, .nonBlocking = nonBlocking, .messageBytes = messageBytes};
  LxHandleStore(queue, record);
  // Drops messages left from before this create. It must follow the store, since the flush finds
  // the queue through the handle.
  if (existed) _lx_QueueFlush(queue);
  return kLxSuccess;
}

LxStatus _lx_QueueSend(LxQueue* queue, void* message, LxWaitOption wait) {
  return LP_QueueSend(queue, message, wait, kLxQueuePriorityNormal);
}

// The kernel delivers equal priorities in sending order, so several messages sent this way keep
// their order among themselves instead of reversing.
LxStatus _lx_QueueFrontSend(LxQueue* queue, void* message, LxWaitOption wait) {
  return LP_QueueSend(queue, message, wait, kLxQueuePriorityFront);
}

LxStatus LP_QueueSend(LxQueue* queue, void* message, LxWaitOption wait, uint32_t priority) {
  const LxStatus checked = CheckTransfer(queue, message, wait);
  if (checked != kLxSuccess) return checked;
  const int error = Transfer(*LxHandleLoad(queue), Direction::kSend, message, wait, priority);
  if (error == 0) return kLxSuccess;
  return error == EAGAIN || error == ETIMEDOUT ? kLxQueueFull : kLxQueueError;
}

LxStatus _lx_QueueReceive(LxQueue* queue, void* destination, LxWaitOption wait) {
  const LxStatus checked = CheckTransfer(queue, destination, wait);
  if (checked != kLxSuccess) return checked;
  const int error = Transfer(*LxHandleLoad(queue), Direction::kReceive, destination, wait, 0);
  if (error == 0) return kLxSuccess;
  return error == EAGAIN || error == ETIMEDOUT ? kLxQueueEmpty : kLxQueueError;
}

LxStatus _lx_QueueFlush(LxQueue* queue) {
  const LxQueueRecord* const found = LxHandleLoad(queue);
  if (found == nullptr) return kLxQueueError;
  if (!LxIsLayerThread() || LxOnTimerThread()) return kLxCallerError;
  const LxQueueRecord& record = *found;
  // Holds 64 bytes, the largest message create allows; mq_receive refuses a buffer smaller than
  // the queue's message size.
  char message[kMaxMessageWords * 4];
  for (;;) {
    if (mq_receive(record.nonBlocking, message, sizeof message, nullptr) < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN ? kLxSuccess : kLxQueueError;
    }
    // The pause follows each dropped message, so 10 messages take at least 500 microseconds. Only
    // an empty queue ends the loop with success, so threads that keep sending prolong it.
    usleep(kFlushPauseMicros);
  }
}
