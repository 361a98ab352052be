// Threads: creation rules, the pool limit, start-up through the gate, suspend and resume, identity,
// deletion and the thread list.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "layer_fixture.h"
#include "os/layer.h"
#include "os/thread_record.h"

namespace {

// Checks how threads enter, run in and leave the layer's shared pool, with LayerTask for threads
// that need a body and bare creates with Idle where the handle itself is under test. Creation
// fills a null handle, a handle in use is refused, and terminate followed by delete joins the
// thread and nulls the handle again. Start-up is steered through the info callback and
// G_u8ThreadLock and watched through the thread list file. Both are process-wide, so a test that
// sets them puts them back at its end.
void* const kStack = reinterpret_cast<void*>(uintptr_t{0x1000});

// A resume only sends the loop round to its next suspend, so a thread with this entry never
// returns by itself and must be terminated before it can be deleted.
void Idle(uintptr_t) {
  for (;;) _lx_ThreadSuspend(_lx_ThreadIdentify());
}

struct CreateCase {
  const char* what;
  LxThreadEntry entry;
  void* stack;
  uint32_t stackSize;
  uint16_t priority;
  uint16_t threshold;
  uint16_t autoStart;
  LxStatus expected;
};

// When a call breaks two rules, the earlier check decides: stack size 99 with priority 33 reports
// the priority. Stack size 100 and priority 32 are edge values that other creates here use with
// success. Priority 4 fails with threshold 5 because the threshold's number may not exceed the
// priority's. kStack is merely a non-null address with no memory set up behind it.
TEST(ThreadCreate, RefusesBadArgumentsInOrder) {
  const CreateCase cases[] = {
      {"stack of 99 bytes", Idle, kStack, 99, 10, 10, 1, kLxSizeError},
      {"priority 33", Idle, kStack, 100, 33, 10, 1, kLxPriorityError},
      {"auto start 3", Idle, kStack, 100, 10, 10, 3, kLxStartError},
      {"priority above its threshold", Idle, kStack, 100, 4, 5, 1, kLxThresholdError},
      {"no entry", nullptr, kStack, 100, 10, 10, 1, kLxPtrError},
      {"no stack start", Idle, nullptr, 100, 10, 10, 1, kLxPtrError},
      {"priority checked before the stack", Idle, kStack, 99, 33, 10, 1, kLxPriorityError},
  };
  // A refused create must not use up a slot, or repeated failures would drain the pool.
  const uint32_t before = LxThreadPoolCount();
  for (const CreateCase& c : cases) {
    LxThread thread = nullptr;
    EXPECT_EQ(
        _lx_ThreadCreate(&thread, "bad", c.entry, 0, c.stack, c.stackSize, c.priority, c.threshold, 1, c.autoStart),
        c.expected)
        << c.what;
    EXPECT_EQ(thread, nullptr) << c.what;
  }
  EXPECT_EQ(_lx_ThreadCreate(nullptr, "bad", Idle, 0, kStack, 100, 10, 10, 1, 1), kLxThreadError);
  EXPECT_EQ(LxThreadPoolCount(), before);
}

// The empty body may already have returned, yet the handle still counts as in use. The entry,
// stack and priority are ones that another test creates with successfully, so the refusal comes
// from the handle.
TEST(ThreadCreate, RefusesAHandleThatIsInUse) {
  LayerTask task([] {});
  ASSERT_EQ(task.created(), kLxSuccess);
  EXPECT_EQ(_lx_ThreadCreate(task.handle(), "again", Idle, 0, kStack, 100, 32, 0, 1, 2), kLxThreadError);
}

TEST(ThreadCreate, KeepsAtMost31CharactersOfTheName) {
  const std::string longName(40, 'n');
  LayerTask task([] {}, kLxStartAtOnce, longName.c_str());
  ASSERT_EQ(task.created(), kLxSuccess);
  char* name = nullptr;
  uint16_t state, priority, threshold;
  uint32_t runs, slice;
  LxThread *next, *nextSuspended;
  ASSERT_EQ(
      _lx_ThreadInfoGet(task.handle(), &name, &state, &runs, &priority, &threshold, &slice, &next, &nextSuspended),
      kLxSuccess);
  EXPECT_EQ(std::string(name), std::string(31, 'n'));
  EXPECT_EQ(priority, 32);
  EXPECT_EQ(
      _lx_ThreadInfoGet(task.handle(), nullptr, &state, &runs, &priority, &threshold, &slice, &next, &nextSuspended),
      kLxPtrError);
}

// Every slot but one may be used, by created threads and by foreign threads alike.
TEST(ThreadPool, HoldsAtMost49Threads) {
  std::vector<std::unique_ptr<LayerTask>> tasks;
  LxStatus last = kLxSuccess;
  // The test thread has a slot too, so fewer fillers than the limit fit, and the pool's own count
  // is checked instead of the number of tasks. The bound on the vector ends the loop even if no
  // create is refused.
  while (last == kLxSuccess && tasks.size() < kLxThreadPoolSlots) {
    tasks.push_back(std::make_unique<LayerTask>([] {}, kLxStartSuspended, "filler"));
    last = tasks.back()->created();
  }
  EXPECT_EQ(last, kLxThreadError);
  EXPECT_EQ(LxThreadPoolCount(), kLxThreadPoolLimit);
  RunOnForeignThread([] {
    LxThread foreign = nullptr;
    EXPECT_EQ(LxThreadPoolEnterForeign(&foreign, "foreign"), kLxThreadError);
    EXPECT_EQ(foreign, nullptr);
  });
  const uint32_t full = LxThreadPoolCount();
  tasks.clear();
  EXPECT_LT(LxThreadPoolCount(), full);
}

// A thread that starts suspended must not keep the start gate or the create lock while it waits.
TEST(ThreadStart, SuspendedStarterHoldsUpNoLaterThread) {
  std::atomic<bool> firstRan{false}, secondRan{false}, thirdRan{false};
  LayerTask first([&] { firstRan = true; }, kLxStartSuspended, "first");
  ASSERT_EQ(first.created(), kLxSuccess);
  LayerTask second([&] { secondRan = true; }, kLxStartAtGate, "second");
  ASSERT_EQ(second.created(), kLxSuccess);
  // The second thread could not be created and finish if the suspended one kept the create lock or
  // the gate. The third repeats this after another thread has passed the gate.
  EXPECT_TRUE(second.WaitDone());
  LayerTask third([&] { thirdRan = true; }, kLxStartAtGate, "third");
  ASSERT_EQ(third.created(), kLxSuccess);
  EXPECT_TRUE(third.WaitDone());
  EXPECT_FALSE(firstRan.load());
  EXPECT_EQ(_lx_ThreadResume(first.handle()), kLxSuccess);
  EXPECT_TRUE(first.WaitDone());
  EXPECT_TRUE(firstRan && secondRan && thirdRan);
}

// The text ", pid:" closes the name, so looking for "holder" does not match a thread called
// "holder2".
bool Listed(const char* name) {
  return ReadFile(kLxThreadListFile).find(std::string("Name: ") + name + ", pid:") != std::string::npos;
}

// This handshake lives at file scope because the callback is a plain function that receives no
// pointer to test state. The test clears both flags before it installs the callback, as values
// left from an earlier run would let the thread straight through.
std::atomic<bool> g_parkedAtStart{false};
std::atomic<bool> g_releaseParked{false};

// Holds the thread named "parked" in its start-up, before the gate, until released.
void ParkBeforeGate(long, int kind, const void* pointer) {
  // The kind is tested first, so the pointer is read as a string only for kind 1, where it holds
  // the thread's name.
  if (kind != 1 || std::strcmp(static_cast<const char*>(pointer), "parked") != 0) return;
  g_parkedAtStart = true;
  while (!g_releaseParked) _lx_ThreadRelinquish();
}

// A terminate that comes during start-up, before the gate or while the thread holds it, ends the thread
// before its entry runs; the gate still lets later threads through.
TEST(ThreadStart, TerminateDuringStartUpEndsTheThreadBeforeItsEntry) {
  std::atomic<int> entered{0};
  auto body = [&] { ++entered; };
  g_parkedAtStart = false;
  g_releaseParked = false;
  set_thread_info_cb(ParkBeforeGate);
  LayerTask parked(body, kLxStartAtGate, "parked");
  ASSERT_EQ(parked.created(), kLxSuccess);
  EXPECT_TRUE(WaitUntil([] { return g_parkedAtStart.load(); }));
  EXPECT_EQ(_lx_ThreadTerminate(parked.handle()), kLxSuccess);
  // Must come before the delete: the parked thread loops in the callback until this flag is set,
  // and the delete joins it.
  g_releaseParked = true;
  EXPECT_EQ(_lx_ThreadDelete(parked.handle()), kLxSuccess);  // joins: the thread has ended
  set_thread_info_cb(nullptr);

  G_u8ThreadLock = 1;  // a thread that takes the gate now holds it inside its start-up
  LayerTask holder(body, kLxStartAtGate, "holder");
  ASSERT_EQ(holder.created(), kLxSuccess);
  // The list entry shows that the thread has begun its start-up. The lock stays at 1 until the
  // terminate has been issued, so the terminate arrives while the thread is held there.
  EXPECT_TRUE(WaitUntil([] { return Listed("holder"); }));
  EXPECT_EQ(_lx_ThreadTerminate(holder.handle()), kLxSuccess);
  G_u8ThreadLock = 0;
  EXPECT_EQ(_lx_ThreadDelete(holder.handle()), kLxSuccess);
  EXPECT_EQ(entered.load(), 0);

  LayerTask later([] {}, kLxStartAtGate, "gatelater");
  ASSERT_EQ(later.created(), kLxSuccess);
  EXPECT_TRUE(later.WaitDone());
}

// Resumes are counted, not merged: two of them pay for two suspends. If only one could be pending,
// the second suspend would block the very thread that runs the test.
TEST(ThreadSuspend, ResumesPostedBeforehandLetSuspendsReturnAtOnce) {
  LxThread* self = _lx_ThreadIdentify();
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(_lx_ThreadResume(self), kLxSuccess);
  EXPECT_EQ(_lx_ThreadResume(self), kLxSuccess);
  EXPECT_EQ(_lx_ThreadSuspend(self), kLxSuccess);
  EXPECT_EQ(_lx_ThreadSuspend(self), kLxSuccess);
  EXPECT_EQ(_lx_ThreadResume(nullptr), kLxThreadError);
}

TEST(ThreadSuspend, ResetDropsPendingResumesOfOnlyTheOwnThread) {
  std::atomic<bool> go{false}, resumed{false};
  LayerTask task(
      [&] {
        while (!go) _lx_ThreadRelinquish();
        _lx_ThreadResetSemaphore(_lx_ThreadIdentify());
        _lx_ThreadSuspend(_lx_ThreadIdentify());
        resumed = true;
      },
      kLxStartAtOnce, "reset");
  ASSERT_EQ(task.created(), kLxSuccess);
  EXPECT_EQ(_lx_ThreadResume(task.handle()), kLxSuccess);
  EXPECT_NE(_lx_ThreadResetSemaphore(task.handle()), kLxSuccess);  // not ours to reset
  // Opened only after the early resume has been posted. Had the task done its reset sooner, that
  // resume would outlive it and the suspend would return at once.
  go = true;
  // The earlier resume was dropped: the task waits for this one.
  EXPECT_TRUE(WaitUntil([&] {
    uint16_t state = 0, priority, threshold;
    uint32_t runs, slice;
    char* name;
    LxThread *next, *nextSuspended;
    _lx_ThreadInfoGet(task.handle(), &name, &state, &runs, &priority, &threshold, &slice, &next, &nextSuspended);
    return state == kLxThreadSuspended;
  }));
  EXPECT_FALSE(resumed.load());
  EXPECT_EQ(_lx_ThreadResume(task.handle()), kLxSuccess);
  EXPECT_TRUE(task.WaitDone());
}

TEST(ThreadIdentify, KnowsOnlyThreadsInThePool) {
  EXPECT_NE(_lx_ThreadIdentify(), nullptr);
  RunOnForeignThread([] {
    EXPECT_EQ(_lx_ThreadIdentify(), nullptr);
    EXPECT_EQ(_lx_ThreadSuspend(_lx_ThreadIdentify()), kLxThreadError);
    LxThread foreign = nullptr;
    ASSERT_EQ(LxThreadPoolEnterForeign(&foreign, "framework"), kLxSuccess);
    // The layer returns the address of the caller's own variable, so the handle must stay in place
    // until the thread has left the pool.
    EXPECT_EQ(_lx_ThreadIdentify(), &foreign);
    LxThread again = nullptr;
    EXPECT_EQ(LxThreadPoolEnterForeign(&again, "twice"), kLxThreadError);
    EXPECT_EQ(_lx_ThreadDelete(&foreign), kLxDeleteError);
    EXPECT_EQ(LxThreadPoolLeaveForeign(&foreign), kLxSuccess);
    EXPECT_EQ(foreign, nullptr);
    EXPECT_EQ(_lx_ThreadIdentify(), nullptr);
  });
}

TEST(ThreadDelete, NeedsATerminatedThreadAndNullsTheHandle) {
  LxThread thread = nullptr;
  ASSERT_EQ(_lx_ThreadCreate(&thread, "victim", Idle, 0, kStack, 100, 32, 0, 1, kLxStartAtOnce), kLxSuccess);
  // Refused while the thread still lives. The handle stays set, so the terminate and the second
  // delete can use it.
  EXPECT_EQ(_lx_ThreadDelete(&thread), kLxDeleteError);
  EXPECT_EQ(_lx_ThreadTerminate(&thread), kLxSuccess);
  EXPECT_EQ(_lx_ThreadDelete(&thread), kLxSuccess);
  EXPECT_EQ(thread, nullptr);
  EXPECT_EQ(_lx_ThreadDelete(&thread), kLxThreadError);
  // The handle may be created again, as a module that restarts its task does.
  ASSERT_EQ(_lx_ThreadCreate(&thread, "victim", Idle, 0, kStack, 100, 32, 0, 1, kLxStartAtOnce), kLxSuccess);
  EXPECT_EQ(_lx_ThreadTerminate(&thread), kLxSuccess);
  EXPECT_EQ(_lx_ThreadDelete(&thread), kLxSuccess);
}

// A resume or wait abort that reaches a thread after its terminate must not hide the terminate from the
// delete, which would then never reap it.
TEST(ThreadDelete, TerminateOutlastsLaterResumes) {
  LxThread thread = nullptr;
  ASSERT_EQ(_lx_ThreadCreate(&thread, "resumed", Idle, 0, kStack, 100, 32, 0, 1, kLxStartAtOnce), kLxSuccess);
  EXPECT_EQ(_lx_ThreadTerminate(&thread), kLxSuccess);
  // Idle goes back to its suspend after being woken, so the delete can succeed only if the
  // terminate is still in force.
  EXPECT_EQ(_lx_ThreadResume(&thread), kLxSuccess);
  EXPECT_EQ(_lx_ThreadWaitAbort(&thread), kLxSuccess);
  EXPECT_EQ(_lx_ThreadDelete(&thread), kLxSuccess);
  EXPECT_EQ(thread, nullptr);
}

TEST(ThreadList, RecordsStartAndReturnOfEachThread) {
  LayerTask task([] {}, kLxStartAtOnce, "listed");
  ASSERT_EQ(task.created(), kLxSuccess);
  ASSERT_TRUE(task.WaitDone());
  ASSERT_TRUE(WaitUntil([] { return ReadFile(kLxThreadListFile).find("Name: listed, pid:") != std::string::npos; }));
  std::string list = ReadFile(kLxThreadListFile);
  const size_t start = list.find("Name: listed, pid:");
  const size_t end = list.find('\n', start);
  // 18 is the length of "Name: listed, pid:", so this takes the text between the colon and the
  // line end. Searching with it ties the return line to this thread and not to another of the same
  // name.
  const std::string pid = list.substr(start + 18, end - start - 18);
  // The body is done before the thread writes its return line.
  const std::string returned = "Name: listed, pid:" + pid + " returning!\n";
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(kLxThreadListFile).find(returned) != std::string::npos; }));
  list = ReadFile(kLxThreadListFile);
  EXPECT_NE(list.find("Name: TimerISR, pid:"), std::string::npos);
  EXPECT_NE(list.find("Name: Scheduler, pid:"), std::string::npos);
}

std::atomic<int> g_startKinds{0};
std::atomic<int> g_priorityKinds{0};

// Start reports count only for the name "informed", so the test can expect exactly 1. Priority
// reports count for whichever thread they concern, so there the test asks for at least 1.
void CountInfo(long, int kind, const void* pointer) {
  if (kind == 1 && std::strcmp(static_cast<const char*>(pointer), "informed") == 0) ++g_startKinds;
  if (kind == 0) ++g_priorityKinds;
}

TEST(ThreadPriority, ChecksItsArgumentsAndKeepsWhatWasAsked) {
  LxThread* self = _lx_ThreadIdentify();
  uint16_t old = 0;
  EXPECT_EQ(_lx_ThreadPriorityChange(nullptr, 10, &old), kLxThreadError);
  EXPECT_EQ(_lx_ThreadPriorityChange(self, 33, &old), kLxPriorityError);
  EXPECT_EQ(_lx_ThreadPriorityChange(self, 10, nullptr), kLxPtrError);
  EXPECT_EQ(_lx_ThreadPreemptionChange(self, 33, &old), kLxThresholdError);

  set_thread_info_cb(CountInfo);
  // The test thread already has priority 32, so this call reaches the callback without changing
  // the priority that later tests run at.
  EXPECT_EQ(_lx_ThreadPriorityChange(self, 32, &old), kLxSuccess);
  EXPECT_EQ(old, 32);  // time-sharing priority 0
  EXPECT_GE(g_priorityKinds.load(), 1);
  LayerTask task([] {}, kLxStartAtOnce, "informed");
  ASSERT_EQ(task.created(), kLxSuccess);
  EXPECT_TRUE(task.WaitDone());
  EXPECT_EQ(g_startKinds.load(), 1);
  set_thread_info_cb(nullptr);

  // Linux refuses the scheduling priority of 20 under time sharing; the record keeps it all the same.
  EXPECT_EQ(_lx_ThreadPriorityChange(task.handle(), 20, &old), kLxSuccess);
  char* name;
  uint16_t state, priority, threshold;
  uint32_t runs, slice;
  LxThread *next, *nextSuspended;
  ASSERT_EQ(
      _lx_ThreadInfoGet(task.handle(), &name, &state, &runs, &priority, &threshold, &slice, &next, &nextSuspended),
      kLxSuccess);
  EXPECT_EQ(priority, 20);
}

}  // namespace
