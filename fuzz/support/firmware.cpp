// Starting the firmware inside a fuzz program: the same start the board's init gives it, on a thread of its
// own, with the log kept out of the fuzzer's output.
#include "support/firmware.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/utils.h"
#include "ipmistack/entry.h"
#include "ipmistack/os.h"
#include "power/power_manager.h"

namespace {

constexpr const char* kReadyMarker = "/run/board-ready";
constexpr const char* kFirmwareLog = "/state/log";
constexpr const char* kSandboxHostName = "bmc";
constexpr auto kStartLimit = std::chrono::seconds(60);
constexpr auto kPoll = std::chrono::milliseconds(20);
constexpr const char* kFixedFolders[] = {"/flash/data0/oem_ps",
                                         "/flash/data0/BMC_Data",
                                         "/etc/sysconfig/network_config",
                                         "/etc/sysapps_script",
                                         "/.whitelist/var",
                                         "/var/lock",
                                         "/var/log"};

constexpr const char* kHistoryFolder = "/state/artifacts/history";
constexpr uint64_t kHistoryInputs = 256;
std::mutex g_historyLock;
std::array<Bytes, kHistoryInputs> g_history;
uint64_t g_inputs = 0;

// The board's sandbox names its host "bmc" and mounts the state folder at /state; anywhere else the firmware
// would change this machine.
bool InsideSandbox() {
  char name[64] = {};
  if (gethostname(name, sizeof name - 1) != 0 || std::strcmp(name, kSandboxHostName) != 0) return false;
  struct stat state {};
  return stat("/state", &state) == 0 && S_ISDIR(state.st_mode) && getuid() == 0;
}

void LayOutRoot() {
  for (const char* folder : kFixedFolders) std::filesystem::create_directories(folder);
  if (FILE* device = std::fopen("/dev/zdq_i2c", "a")) std::fclose(device);
}

// The firmware's log goes to the state folder; the fuzzer reports on standard error.
void SendLogToState() {
  const int log = open(kFirmwareLog, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) return;
  dup2(log, STDOUT_FILENO);
  close(log);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
}

// The coverage runtime's writer, present only in a coverage build.
extern "C" int __llvm_profile_write_file(void) __attribute__((weak));

// The firmware's threads never stop, so the program ends without the destructors of its statics, which those
// threads still use; the coverage profile is written first.
void EndWithoutDestructors(int status, void*) {
  if (__llvm_profile_write_file != nullptr) __llvm_profile_write_file();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace

void StartFirmwareOnce() {
  static bool started = false;
  if (started) return;
  started = true;
  if (!InsideSandbox()) {
    std::fprintf(stderr, "fuzz: run inside the board's sandbox (board/sandbox/sandbox --scratch -- PROGRAM)\n");
    std::exit(2);
  }
  LayOutRoot();
  SendLogToState();
  on_exit(EndWithoutDestructors, nullptr);
  setenv("BMC_ADMIN_PASSWORD", kFuzzAdminPassword, 1);
  setenv("TZ", "UTC", 1);
  std::thread([] {
    const char* argv[] = {"rovedu", nullptr};
    _lx_initialize_kernel_enter(1, argv);
  }).detach();

  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (access(kReadyMarker, F_OK) != 0) {
    if (std::chrono::steady_clock::now() > deadline) StackStoppedAnswering("start");
    std::this_thread::sleep_for(kPoll);
  }
  // A stop that has begun cannot begin again: holding the stop's semaphore keeps every reset, update or
  // power-off request answered as usual while the firmware goes on serving the next input.
  if (_lx_SemaphoreGet(&G_txSysStopSemaphore, kLxNoWait) != kLxSuccess) StackStoppedAnswering("stop guard");
}

void RememberInput(const uint8_t* data, size_t size) {
  const std::lock_guard guard(g_historyLock);
  g_history[g_inputs++ % kHistoryInputs].assign(data, data + size);
}

void StackStoppedAnswering(const char* where) {
  std::fprintf(stderr, "fuzz: the firmware stopped answering (%s); its log is /state/log\n", where);
  {
    const std::lock_guard guard(g_historyLock);
    std::filesystem::create_directories(kHistoryFolder);
    const uint64_t first = g_inputs > kHistoryInputs ? g_inputs - kHistoryInputs : 0;
    for (uint64_t n = first; n < g_inputs; ++n) {
      char name[64];
      std::snprintf(name, sizeof name, "%s/%012llu", kHistoryFolder, static_cast<unsigned long long>(n));
      if (FILE* file = std::fopen(name, "wb")) {
        const Bytes& input = g_history[n % kHistoryInputs];
        std::fwrite(input.data(), 1, input.size(), file);
        std::fclose(file);
      }
    }
  }
  std::abort();
}

Bytes IpmbRequest(uint8_t netFn, uint8_t cmd, std::span<const uint8_t> data, uint8_t sequence) {
  constexpr uint8_t kController = 0x20;
  constexpr uint8_t kSoftwareId = 0x81;
  Bytes out{kController, static_cast<uint8_t>(netFn << 2), 0, kSoftwareId, static_cast<uint8_t>(sequence << 2), cmd};
  out.insert(out.end(), data.begin(), data.end());
  out.push_back(0);
  MendIpmbChecksums(out);
  return out;
}

void MendIpmbChecksums(Bytes& message) {
  constexpr size_t kHeaderChecksum = 2;
  constexpr size_t kShortest = 7;  // header, requester, sequence, command and the body's checksum
  if (message.size() < kShortest) return;
  message[kHeaderChecksum] = ZeroSumChecksum({message.data(), kHeaderChecksum});
  const size_t body = kHeaderChecksum + 1;
  message.back() = ZeroSumChecksum({message.data() + body, message.size() - body - 1});
}
