// The framework event glue against the board's framework: handler rows per name, delivery on a pool slot
// of the framework's thread, the pool limit, the fifteen-row limits and the renewal signal.
#include "core/yvo_glue.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/layer.h"
#include "platform/config_framework.h"

// POSIX leaves it to the program to declare this; the limits test copies it for its child process.
extern char** environ;

namespace {

// An upper bound for waits on other threads. A passing run goes on as soon as the condition holds,
// so only a failure takes this long.
constexpr auto kDeadline = std::chrono::seconds(10);

// One handler call. Slot and thread are noted inside the handler, because the pool slot is
// temporary and cannot be asked about afterwards.
struct Call {
  char handler;
  uint16_t index;
  uint32_t argument;
  uint16_t value;
  bool onLayerSlot;
  std::thread::id thread;
};

std::mutex g_lock;
std::condition_variable g_wake;
// Guarded by g_lock; g_wake is signalled after each entry.
std::vector<Call> g_calls;

void Note(char handler, uint16_t index, uint32_t argument, uint16_t value) {
  const std::lock_guard lock(g_lock);
  g_calls.push_back({handler, index, argument, value, LxIsLayerThread(), std::this_thread::get_id()});
  g_wake.notify_all();
}

void HandlerA(uint16_t index, uint32_t argument, uint16_t value, void*) { Note('A', index, argument, value); }
void HandlerB(uint16_t index, uint32_t argument, uint16_t value, void*) { Note('B', index, argument, value); }
void HandlerC(uint16_t index, uint32_t argument, uint16_t value, void*) { Note('C', index, argument, value); }

std::vector<Call> TakeCalls() {
  const std::lock_guard lock(g_lock);
  std::vector<Call> calls;
  calls.swap(g_calls);
  return calls;
}

// Waits until some handler saw an event of this index.
bool WaitForIndex(uint16_t index) {
  // The predicate is checked before the first wait, so a call noted earlier is not missed. Nothing
  // is removed from the log: the caller takes the calls afterwards.
  std::unique_lock lock(g_lock);
  return g_wake.wait_for(lock, kDeadline, [&] {
    for (const Call& c : g_calls) {
      if (c.index == index) return true;
    }
    return false;
  });
}

// Turns the log into one letter per call, so a single compare covers which handlers ran, how often
// and in what order.
std::string Handlers(const std::vector<Call>& calls) {
  std::string order;
  for (const Call& c : calls) order += c.handler;
  return order;
}

class YVOGlue : public ::testing::Test {
 protected:
  // Runs once for the suite. Registered rows stay for the whole process, which is why each test
  // uses event names of its own.
  static void SetUpTestSuite() { ASSERT_EQ(IPC_YVOPreInit(), 0); }
};

TEST_F(YVOGlue, HandlersOfOneNameShareItsIndexAndRunInRowOrder) {
  uint16_t one = 0, two = 0, again = 0;
  ASSERT_EQ(RegisterYVOEventHandler("glue_one", HandlerA, &one), kYVORegistered);
  ASSERT_EQ(RegisterYVOEventHandler("glue_two", HandlerB, &two), kYVORegistered);
  ASSERT_EQ(RegisterYVOEventHandler("glue_one", HandlerC, &again), kYVORegistered);
  EXPECT_EQ(again, one);
  EXPECT_NE(two, one);
  TakeCalls();

  int payload = 0;
  // Called directly on the test's thread, so the handlers have finished on return and no waiting
  // is needed.
  EXPECT_EQ(YVOEventHandler(7, "glue_one", 0x12345, &payload), kYVOEventHandled);
  const std::vector<Call> calls = TakeCalls();
  EXPECT_EQ(Handlers(calls), "AC");
  for (const Call& c : calls) {
    EXPECT_EQ(c.index, one);
    EXPECT_EQ(c.argument, 7u);
    EXPECT_EQ(c.value, 0x2345) << "the value is cut to 16 bits";
  }

  // An unknown name is no error: it is reported as handled although no handler runs.
  EXPECT_EQ(YVOEventHandler(7, "glue_unknown", 0, nullptr), kYVOEventHandled);
  EXPECT_TRUE(TakeCalls().empty());
}

// Registering after the list was handed over hands it over again; the framework must not then deliver twice.
TEST_F(YVOGlue, FrameworkEventsArriveOnceOnAPoolSlotOfTheFrameworkThread) {
  ASSERT_EQ(IPC_YVOPostInit(), 0);
  uint16_t kcs = 0, marker = 0;
  ASSERT_EQ(RegisterYVOEventHandler("bool_ipmi_kcs_enabled", HandlerA, &kcs), kYVORegistered);
  ASSERT_EQ(RegisterYVOEventHandler("glue_marker", HandlerB, &marker), kYVORegistered);
  EXPECT_EQ(IPC_YVOReRegisterEventCB(), 0u);
  EXPECT_EQ(IPC_YVOReRegisterEventCB(), 0u);
  TakeCalls();
  const uint32_t poolBefore = LxThreadPoolCount();

  ASSERT_EQ(yvo_config_set_bool("bool_ipmi_kcs_enabled", 1, 1), 1);
  // The marker is sent second and ends the wait, so the first event has to be in the log by then.
  // Had the framework been given the list twice and delivered twice, the order would read AAB or
  // longer instead of AB.
  ASSERT_NE(yvo_event_type_occurred(4, "glue_marker", 0, nullptr), 0);
  ASSERT_TRUE(WaitForIndex(marker));
  const std::vector<Call> calls = TakeCalls();
  ASSERT_EQ(Handlers(calls), "AB");
  EXPECT_EQ(calls[0].index, kcs);
  EXPECT_EQ(calls[0].value, 1);
  EXPECT_TRUE(calls[0].onLayerSlot);
  EXPECT_NE(calls[0].thread, std::this_thread::get_id());
  // The slot is given back after the handlers return, on the framework's thread: wait for it.
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (LxThreadPoolCount() != poolBefore && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(LxThreadPoolCount(), poolBefore) << "the temporary slot is given back";
}

// Foreign threads that hold pool slots until told to leave.
class PoolFiller {
 public:
  // Adds one holder at a time and waits until it has its slot. Starting several at once would
  // overshoot, as the count rises only when a thread has really entered.
  void FillTo(uint32_t count) {
    while (LxThreadPoolCount() < count) {
      const uint32_t before = LxThreadPoolCount();
      holders_.emplace_back([this] {
        LxThread slot = nullptr;
        // A thread refused a slot ends here; the count then never rises and FillTo fails at its
        // deadline.
        if (LxThreadPoolEnterForeign(&slot, "holder") != kLxSuccess) return;
        std::unique_lock lock(lock_);
        wake_.wait(lock, [this] { return leave_; });
        lock.unlock();
        LxThreadPoolLeaveForeign(&slot);
      });
      const auto deadline = std::chrono::steady_clock::now() + kDeadline;
      while (LxThreadPoolCount() == before && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      ASSERT_GT(LxThreadPoolCount(), before);
    }
  }
  // The flag is set under the lock so that a holder between checking it and going to sleep cannot
  // miss the wake-up. The joins come before the members are destroyed, since the holders still use
  // the lock and the condition.
  ~PoolFiller() {
    {
      const std::lock_guard lock(lock_);
      leave_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : holders_) t.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  bool leave_ = false;
  std::vector<std::thread> holders_;
};

// The test's own thread already belongs to the OS layer, so a fresh thread is needed to make
// delivery depend on a free slot. Joining it makes the result ready to read.
uint32_t DeliverFromForeignThread(const char* name) {
  uint32_t result = 0;
  std::thread([&] { result = YVOEventHandler(1, name, 0, nullptr); }).join();
  return result;
}

TEST_F(YVOGlue, AnEventNeedsAFreePoolSlotBehindTheLastOne) {
  uint16_t index = 0;
  ASSERT_EQ(RegisterYVOEventHandler("glue_pool", HandlerC, &index), kYVORegistered);
  TakeCalls();
  PoolFiller filler;
  // Leaves exactly one slot, which the delivery takes and gives back. The second call then adds
  // the last holder, and the next event is refused before any handler runs.
  filler.FillTo(kLxThreadPoolLimit - 1);
  EXPECT_EQ(DeliverFromForeignThread("glue_pool"), kYVOEventHandled) << "the 49th slot is still free";
  EXPECT_EQ(Handlers(TakeCalls()), "C");
  filler.FillTo(kLxThreadPoolLimit);
  EXPECT_EQ(DeliverFromForeignThread("glue_pool"), kYVOThreadPoolFull);
  EXPECT_TRUE(TakeCalls().empty());
}

std::atomic<int> g_renewals{0};
std::atomic<bool> g_renewedOnLayerSlot{false};
std::atomic<bool> g_renewedOnMain{false};
std::thread::id g_mainThread;

// The counter is raised last, so a test that has seen the new count also sees the two flags
// belonging to it.
void Renew() {
  g_renewedOnLayerSlot.store(LxIsLayerThread());
  g_renewedOnMain.store(std::this_thread::get_id() == g_mainThread);
  ++g_renewals;
}

bool WaitForRenewals(int count) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (g_renewals.load() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return g_renewals.load() >= count;
}

// Every thread blocks SIGUSR2, as in the firmware; the glue's own thread takes it.
TEST_F(YVOGlue, EachRenewalSignalRunsTheHookOnceOffTheMainThread) {
  g_mainThread = std::this_thread::get_id();
  ASSERT_EQ(IPC_YVOPostInit(), 0);
  IPMISignalRenewRegisterHookFunction(Renew);
  // Sent to the process and not to a thread, so it stays pending until the glue's thread takes it.
  ASSERT_EQ(kill(getpid(), SIGUSR2), 0);
  // The first renewal must be seen before the second signal is sent: signals of this kind do not
  // queue, and two pending ones would merge into one.
  ASSERT_TRUE(WaitForRenewals(1));
  ASSERT_EQ(kill(getpid(), SIGUSR2), 0);
  ASSERT_TRUE(WaitForRenewals(2));
  EXPECT_TRUE(g_renewedOnLayerSlot.load());
  EXPECT_FALSE(g_renewedOnMain.load());
  IPMISignalRenewRegisterHookFunction(nullptr);
}

// The limits need a table nothing else has used: this test runs itself again in a fresh process.
TEST(YVOGlueLimits, FifteenNamesAndFifteenHandlers) {
  // The variable tells the two runs apart: without it this process starts the child and judges its
  // exit status, with it the child runs the checks below. It also keeps the child from starting
  // another.
  if (std::getenv("GLUE_LIMITS_CHILD") == nullptr) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.emplace_back("GLUE_LIMITS_CHILD=1");
    // Built only after env is complete, because a growing vector can move its strings and leave
    // these pointers dangling. posix_spawn needs the null at the end.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    // The filter keeps the other tests out of the child, where their registrations would use up
    // rows.
    char filter[] = "--gtest_filter=YVOGlueLimits.*";
    char* argv[] = {self, filter, nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self, nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the fresh run failed";
    return;
  }
  uint16_t index = 0;
  for (uint16_t i = 0; i < kYVOMaxEventNames; ++i) {
    const std::string name = "limit_" + std::to_string(i);
    ASSERT_EQ(RegisterYVOEventHandler(name.c_str(), HandlerA, &index), kYVORegistered);
    EXPECT_EQ(index, i);
  }
  // A value no registration hands out, to show that a refused call leaves the caller's index
  // alone.
  index = 0xABCD;
  EXPECT_EQ(RegisterYVOEventHandler("limit_new", HandlerA, &index), kYVORegisterLimit);
  // The name is known and needs no new entry, but fifteen names with one handler each have also
  // used up the fifteen handler rows.
  EXPECT_EQ(RegisterYVOEventHandler("limit_0", HandlerB, &index), kYVORegisterLimit);
  EXPECT_EQ(index, 0xABCD);
}

}  // namespace
