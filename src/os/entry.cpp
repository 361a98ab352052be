// The process entry: the base name of argv[0] makes this process the firmware, the supervisor that keeps it
// running, or the agent that runs shell commands for the other firmware processes.
#include "os/entry.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/log.h"
#include "ipmistack/entry.h"
#include "ipmistack/os.h"
#include "os/tick_math.h"
#include "platform/config_framework.h"
#include "platform/host_application.h"
#include "platform/platform_hal.h"

extern char** environ;

uint32_t _lx_thread_system_state = kLxSystemStateInitializing;
uintptr_t _lx_initialize_unused_memory = 0;

namespace {

constexpr const char* kI2CDevice = "/dev/zdq_i2c";
RunTimeMemory S_RunTimeMemory{};

[[noreturn]] void FirmwareStart() {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);

  const int device = open(kI2CDevice, O_RDWR);
  if (device < 0) {
    LOG_TRACE(kLogBoth, kLogError, "\nCan not open device 'dev/zdq_i2c' (%s)\n", std::strerror(errno));
    LOG_TRACE(kLogBoth, kLogError, "rovedu exit(-1)\n");
    std::exit(-1);
  }
  close(device);

  RTOS_LogInit();
  if (_lx_thread_system_state != kLxSystemStateSkipInit) {
    _lx_thread_system_state = kLxSystemStateInitializing;
    _lx_initialize_low_level();
    _lx_initialize_high_level();
  }
  _lx_thread_system_state = kLxSystemStateInitializing;
  _lx_AppHardWareInitial();

  tx_application_define(_lx_initialize_unused_memory);
  _lx_thread_system_state = 0;

  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);
  const ElapsedTime cost = ElapsedBetween(start, end);
  LOG_TRACE(kLogBoth, kLogDebug, "IPMI initial costs %ld seconds, %ld nanoseconds\n", cost.seconds, cost.nanoseconds);
  _lx_thread_schedule();
}

}  // namespace

ProcessRole RoleOfProgram(const char* argv0) {
  if (argv0 == nullptr) return ProcessRole::kFirmware;
  const char* slash = std::strrchr(argv0, '/');
  const char* base = slash == nullptr ? argv0 : slash + 1;
  if (std::strstr(base, "ipmi_monitor") != nullptr) return ProcessRole::kSupervisor;
  if (std::strstr(base, "ipmiSystemCallAgent") != nullptr) return ProcessRole::kSystemCallAgent;
  return ProcessRole::kFirmware;
}

void _lx_initialize_kernel_enter(int argc, const char** argv) {
  switch (RoleOfProgram(argc > 0 && argv != nullptr ? argv[0] : nullptr)) {
    case ProcessRole::kSupervisor:
      ipmi_monitor_main(argc, argv);
    case ProcessRole::kSystemCallAgent:
      ipmiSystemCallAgent(argc, argv);
    case ProcessRole::kFirmware:
      break;
  }
  FirmwareStart();
}

void* _lx_set_run_time_memory_size(uint32_t bytes) {
  void* block = std::calloc(1, bytes == 0 ? 1 : bytes);
  _lx_initialize_unused_memory = reinterpret_cast<uintptr_t>(block);
  S_RunTimeMemory =
      block == nullptr ? RunTimeMemory{} : RunTimeMemory{.base = _lx_initialize_unused_memory, .bytes = bytes};
  return block;
}

RunTimeMemory RunTimeMemoryBlock() { return S_RunTimeMemory; }

ElapsedTime ElapsedBetween(const timespec& start, const timespec& end) {
  long seconds = static_cast<long>(end.tv_sec - start.tv_sec);
  long nanoseconds = end.tv_nsec - start.tv_nsec;
  if (nanoseconds < 0) {
    nanoseconds += kLxNanosPerSecond;
    --seconds;
  }
  return {.seconds = seconds, .nanoseconds = nanoseconds};
}

void _lx_initialize_low_level(void) { _lx_LowLevHardWareInitial(); }

// Only the super-user may run the firmware: it sets clocks, networks and process priorities.
int _lx_LowLevHardWareInitial(void) {
  if (getuid() != 0) {
    std::fprintf(stderr, "rovedu: must be started by the super-user (user ID 0), not by user ID %u\n",
                 static_cast<unsigned>(getuid()));
    std::exit(1);
  }
  ColdResetInitial();
  SchedParamInitial();
  return HWInit();
}

void _lx_HighLevHardWareInitial(void) {}
void _lx_AppHardWareInitial(void) {}
void ColdResetInitial(void) {}

int SchedParamInitial() {
  int policy = 0;
  sched_param param{};
  int failure = pthread_getschedparam(pthread_self(), &policy, &param);
  if (failure == 0) {
    param.sched_priority = 0;
    failure = pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
  }
  if (failure != 0) {
    std::fprintf(stderr, "rovedu: cannot set the scheduling of the main thread: %s\n", std::strerror(failure));
    std::exit(1);
  }
  return 0;
}

// ---- Supervisor ----

namespace {

constexpr int kReadyWaitSleeps = 30;
constexpr unsigned kSettleSeconds = 5;
constexpr unsigned kPassSeconds = 2;
constexpr int kDefaultAgentThreshold = 3;
constexpr size_t kCounterTextBytes = 64;
constexpr size_t kCmdlineBytes = 127;

// Bounded: waits at most 30 s for the firmware to say it is up, then takes the file away for the next start.
void WaitForReadyFile() {
  for (int slept = 0; slept < kReadyWaitSleeps && access(kReadyFile, F_OK) != 0; ++slept) sleep(1);
  if (std::remove(kReadyFile) != 0) {
    std::printf("%s - %d: Failed to call remove(IPMI_READY_FILE)!\n", "ipmi_monitor_main", 286);
  }
  sleep(kSettleSeconds);
}

// The supervisor's command lines are fixed texts: nothing from outside enters them.
void RunFixedCommand(const char* command) {
  if (std::system(command) == -1) std::perror(command);
}

int DecimalArg(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

bool IsProcessNumber(const char* name, unsigned* value) {
  if (name[0] == '\0') return false;
  unsigned long n = 0;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    n = n * 10 + static_cast<unsigned long>(*c - '0');
    if (n > 0xFFFFFFFFul) return false;
  }
  *value = static_cast<unsigned>(n);
  return n != 0;
}

// Whether the first argument of the task's command line contains needle; a vanished task gives false.
bool TaskMatches(unsigned pid, unsigned tid, const char* needle) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%u/task/%u/cmdline", pid, tid);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char cmdline[kCmdlineBytes + 1] = {};
  const ssize_t got = read(fd, cmdline, kCmdlineBytes);
  close(fd);
  if (got <= 0) return false;
  cmdline[got] = '\0';
  return std::strstr(cmdline, needle) != nullptr;
}

int CountMatchingTasks(unsigned pid, const char* needle) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%u/task", pid);
  DIR* tasks = opendir(path);
  if (tasks == nullptr) return 0;
  int count = 0;
  while (const dirent* entry = readdir(tasks)) {
    unsigned tid = 0;
    if (IsProcessNumber(entry->d_name, &tid) && TaskMatches(pid, tid, needle)) ++count;
  }
  closedir(tasks);
  return count;
}

void RestartFirmware() {
  IncrementCounterFile(kFirmwareCounterFile);
  RunFixedCommand("/bin/killall -9 rovedu");
  RunFixedCommand("/etc/sysapps_script/S_rovedu_app.sh start");
  WaitForReadyFile();
}

void RestartAgent() {
  IncrementCounterFile(kAgentCounterFile);
  RunFixedCommand("/bin/killall -9 ipmiSystemCallAgent");
  RunFixedCommand("ipmiSystemCallAgent");
}

}  // namespace

SupervisorThresholds ThresholdsFromArgs(int argc, const char** argv) {
  if (argc < 2 || argv == nullptr || argv[1] == nullptr) return {.firmware = 0, .agent = kDefaultAgentThreshold};
  const int agent = argc > 2 && argv[2] != nullptr ? DecimalArg(argv[2]) : kDefaultAgentThreshold;
  return {.firmware = DecimalArg(argv[1]), .agent = agent};
}

bool BelowThreshold(int count, int threshold) { return count != kServiceCountUnknown && count < threshold; }

long IncrementCounterFile(const char* path) {
  FILE* file = std::fopen(path, "r+");
  if (file == nullptr) file = std::fopen(path, "w+");
  if (file == nullptr) {
    std::perror("open error\n");
    return -1;
  }
  char text[kCounterTextBytes + 1] = {};
  const size_t got = std::fread(text, 1, kCounterTextBytes, file);
  text[got] = '\0';
  const long next = std::strtol(text, nullptr, 10) + 1;
  std::rewind(file);
  const bool written = std::fprintf(file, "%ld", next) > 0 && std::fflush(file) == 0;
  // A shorter number must not leave digits of the longer one behind.
  const bool trimmed = ftruncate(fileno(file), std::ftell(file)) == 0;
  std::fclose(file);
  return written && trimmed ? next : -1;
}

int ServiceCnt(const char* needle) {
  if (needle == nullptr) return 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return kServiceCountUnknown;
  int count = 0;
  while (const dirent* entry = readdir(proc)) {
    unsigned pid = 0;
    if (IsProcessNumber(entry->d_name, &pid)) count += CountMatchingTasks(pid, needle);
  }
  closedir(proc);
  return count;
}

// Replaces the supervisor by the reset-to-default script; only what is async-signal-safe is called.
void ResetToDefaultScript(int signal) {
  if (signal != SIGUSR1) return;
  static char shell[] = "sh";
  static char script[] = "/etc/sysconfig/ResetToDefault.sh";
  char* const args[] = {shell, script, nullptr};
  execve("/bin/sh", args, environ);
}

void IPMIMonitorLoop(int argc, const char** argv) {
  struct sigaction action {};
  action.sa_handler = ResetToDefaultScript;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigaction(SIGUSR1, &action, nullptr);

  const SupervisorThresholds thresholds = ThresholdsFromArgs(argc, argv);
  WaitForReadyFile();
  for (;;) {
    // A count that cannot be made (-1) says nothing about the firmware: it is never a reason to kill it.
    if (BelowThreshold(ServiceCnt("rovedu"), thresholds.firmware)) RestartFirmware();
    const int agents = ServiceCnt("ipmiSystemCallAgent");
    if (agents == kServiceCountUnknown || agents >= thresholds.agent) {
      sleep(kPassSeconds);
      continue;
    }
    RestartAgent();
    sleep(kPassSeconds);
  }
}

void ipmi_monitor_main(int argc, const char** argv) {
  const pid_t child = fork();
  if (child < 0) {
    std::perror("ipmi_monitor: fork");
    std::exit(1);
  }
  if (child > 0) std::exit(0);
  IPMIMonitorLoop(argc, argv);
}

// ---- System-call agent ----

namespace {

constexpr uint32_t kAgentFrameworkFlags = 0x20000654;
constexpr uint32_t kResultTypeStatus = 4;
constexpr unsigned kAgentSleepSeconds = 10000;

// The framework hands over the command as bytes with their length: nothing past them is read.
uint32_t SystemCallRemote(uint32_t* resultType, uint32_t inputLength, const void* input, void* output) {
  const char* bytes = static_cast<const char*>(input);
  const std::string command = bytes == nullptr ? std::string() : std::string(bytes, strnlen(bytes, inputLength));
  return SystemCallImp(resultType, inputLength, command.c_str(), static_cast<int*>(output));
}

}  // namespace

uint32_t SystemCallImp(uint32_t* resultType, uint32_t /*ignored*/, const char* command, int* status) {
  if (resultType != nullptr) *resultType = kResultTypeStatus;
  // Running the given command line is this agent's job: its callers, other firmware processes, decide it.
  int result = -1;
  if (command != nullptr) {
    const int wait = std::system(command);
    result = wait != -1 && WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  }
  if (status != nullptr) *status = result;
  return 0;
}

void ipmiSystemCallAgent(int /*argc*/, const char** /*argv*/) {
  const pid_t child = fork();
  if (child < 0) {
    std::perror("ipmiSystemCallAgent: fork");
    std::exit(1);
  }
  if (child > 0) std::exit(0);

  yvo_init("ipmiSystemCallAgent", kAgentFrameworkFlags, 1);
  if (yvo_function_register("SystemCallImp", SystemCallRemote) < 0) {
    LOG_TRACE(kLogBoth, kLogError, "ipmiSystemCallAgent (-1)\n");
  }
  for (;;) sleep(kAgentSleepSeconds);
}
