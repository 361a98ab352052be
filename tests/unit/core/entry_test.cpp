// The process entry's decisions: which role a program name selects, the start-up time it reports, and the
// supervisor's thresholds, counters and thread count.
#include "os/entry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipmistack/entry.h"
#include "run_time_memory.h"
#include "support/wait_until.h"

namespace {

TEST(EntryTest, BaseNameOfTheProgramChoosesTheRole) {
  const struct {
    const char* argv0;
    ProcessRole role;
  } cases[] = {
      {"/usr/bin/ipmi_monitor_x", ProcessRole::kSupervisor},
      {"ipmi_monitor", ProcessRole::kSupervisor},
      {"/opt/x/myipmiSystemCallAgent2", ProcessRole::kSystemCallAgent},
      {"ipmi_monitor/rovedu", ProcessRole::kFirmware},
      {"ipmiSystemCallAgent/rovedu", ProcessRole::kFirmware},
      {"/usr/bin/rovedu", ProcessRole::kFirmware},
      {"", ProcessRole::kFirmware},
      {nullptr, ProcessRole::kFirmware},
  };
  for (const auto& c : cases) EXPECT_EQ(RoleOfProgram(c.argv0), c.role) << (c.argv0 ? c.argv0 : "(null)");
}

TEST(EntryTest, ElapsedTimeBorrowsFromTheSeconds) {
  const ElapsedTime cost =
      ElapsedBetween({.tv_sec = 10, .tv_nsec = 900'000'000}, {.tv_sec = 12, .tv_nsec = 100'000'000});
  EXPECT_EQ(cost.seconds, 1);
  EXPECT_EQ(cost.nanoseconds, 200'000'000);
}

TEST(EntryTest, RunTimeMemoryIsZeroFilledAndHandedOn) {
  auto* block = static_cast<uint8_t*>(TestRunTimeBlock());
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(_lx_initialize_unused_memory, reinterpret_cast<uintptr_t>(block));
  EXPECT_EQ(RunTimeMemoryBlock().base, reinterpret_cast<uintptr_t>(block));
  EXPECT_EQ(RunTimeMemoryBlock().bytes, kTestRunTimeBytes);
  for (uint32_t i = 0; i < kTestRunTimeBytes; ++i) ASSERT_EQ(block[i], 0) << "byte " << i;
}

TEST(SupervisorTest, ThresholdsComeFromTheArguments) {
  const char* none[] = {"ipmi_monitor"};
  const char* firmwareOnly[] = {"ipmi_monitor", "1"};
  const char* both[] = {"ipmi_monitor", "2", "5"};
  const SupervisorThresholds a = ThresholdsFromArgs(1, none);
  const SupervisorThresholds b = ThresholdsFromArgs(2, firmwareOnly);
  const SupervisorThresholds c = ThresholdsFromArgs(3, both);
  EXPECT_EQ(a.firmware, 0);
  EXPECT_EQ(a.agent, 3);
  EXPECT_EQ(b.firmware, 1);
  EXPECT_EQ(b.agent, 3);
  EXPECT_EQ(c.firmware, 2);
  EXPECT_EQ(c.agent, 5);
}

TEST(SupervisorTest, AnUnknownCountNeverCallsForARestart) {
  EXPECT_FALSE(BelowThreshold(kServiceCountUnknown, 1));
  EXPECT_FALSE(BelowThreshold(kServiceCountUnknown, 0));
  EXPECT_FALSE(BelowThreshold(0, 0));  // no arguments: the firmware is never restarted
  EXPECT_TRUE(BelowThreshold(0, 1));
  EXPECT_TRUE(BelowThreshold(2, 3));
  EXPECT_FALSE(BelowThreshold(3, 3));
}

std::string ReadFile(const char* path) {
  std::string text;
  if (FILE* file = std::fopen(path, "r")) {
    char buffer[128];
    const size_t got = std::fread(buffer, 1, sizeof buffer, file);
    text.assign(buffer, got);
    std::fclose(file);
  }
  return text;
}

void WriteFile(const char* path, const char* text) {
  FILE* file = std::fopen(path, "w");
  ASSERT_NE(file, nullptr);
  std::fputs(text, file);
  std::fclose(file);
}

TEST(SupervisorTest, RestartCounterFilesCountUp) {
  const char* path = "/tmp/entry_test.cnt";
  std::remove(path);
  EXPECT_EQ(IncrementCounterFile(path), 1);
  EXPECT_EQ(ReadFile(path), "1");
  WriteFile(path, "7");
  EXPECT_EQ(IncrementCounterFile(path), 8);
  EXPECT_EQ(ReadFile(path), "8");
  WriteFile(path, "");
  EXPECT_EQ(IncrementCounterFile(path), 1);
  WriteFile(path, "99\n");
  EXPECT_EQ(IncrementCounterFile(path), 100);
  EXPECT_EQ(ReadFile(path), "100");
  EXPECT_EQ(IncrementCounterFile("/tmp/no-such-folder/x.cnt"), -1);
}

// The first argument of this thread's command line as ServiceCnt reads it: the test program, or the
// emulator that runs it.
std::string OwnProgramName() {
  const std::string path = "/proc/" + std::to_string(getpid()) + "/task/" + std::to_string(gettid()) + "/cmdline";
  std::string command = ReadFile(path.c_str());
  return command.substr(0, command.find('\0'));
}

TEST(SupervisorTest, ServiceCountCountsThreadsByCommandLine) {
  const std::string self = OwnProgramName();
  ASSERT_FALSE(self.empty());
  ASSERT_GE(ServiceCnt(self.c_str()), 1);
  std::mutex lock;
  std::condition_variable released;
  bool done = false;
  std::vector<std::thread> extra;
  for (int i = 0; i < 2; ++i) {
    extra.emplace_back([&] {
      std::unique_lock hold(lock);
      released.wait(hold, [&] { return done; });
    });
  }
  const int during = ServiceCnt(self.c_str());
  {
    const std::lock_guard hold(lock);
    done = true;
  }
  released.notify_all();
  for (std::thread& t : extra) t.join();
  // A sanitizer may start a helper thread of its own along with the first: compare with what remains. Under an
  // emulator a joined thread can stay listed for a moment after the join.
  EXPECT_TRUE(WaitUntil([&] { return during - ServiceCnt(self.c_str()) == 2; }, std::chrono::seconds(5)))
      << "during " << during << ", now " << ServiceCnt(self.c_str());
  EXPECT_EQ(ServiceCnt("no-program-has-this-name"), 0);
}

TEST(AgentTest, RunsTheCommandAndGivesTheShellsStatus) {
  uint32_t resultType = 0;
  int status = -7;
  EXPECT_EQ(SystemCallImp(&resultType, 0, "exit 3", &status), 0u);
  EXPECT_EQ(resultType, 4u);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(SystemCallImp(&resultType, 0, "echo ran > /tmp/agent_test.out", &status), 0u);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile("/tmp/agent_test.out"), "ran\n");
  EXPECT_EQ(SystemCallImp(&resultType, 0, nullptr, &status), 0u);
  EXPECT_EQ(status, -1);
}

}  // namespace
