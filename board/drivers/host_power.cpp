// The managed host's power and its power supply: the host changes state when told, shuts down by itself a
// short while after a soft-shutdown request, takes NMIs, and draws more input power while it is on. Every
// change shows in the power status at once. The host is a machine of its own: its power outlives the
// firmware, which a kill or a BMC restart starts again, and it is off when the board itself starts.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "drivers/drivers.h"

namespace {

constexpr uint32_t kOk = 0;
constexpr uint32_t kFailed = 1;
constexpr uint8_t kPowerOff = 0;
constexpr uint8_t kPowerOn = 1;
constexpr uint8_t kItemStatus = 0;
constexpr uint8_t kItemInputPower = 2;
constexpr uint8_t kItemOutputPower = 3;
constexpr uint8_t kItemModel = 4;
constexpr uint8_t kStatusPresentOk = 0x01;
constexpr uint16_t kEfficiencyPercent = 90;
constexpr std::string_view kPsuModel = "SIMPSU01";
constexpr uint16_t kWattsOn = 180;
constexpr uint16_t kWattsOff = 12;
// How long the simulated operating system takes to shut down after it was asked to.
constexpr std::chrono::milliseconds kSoftShutdownTime{1500};

// The host's power as the board keeps it: in the board's run-time folder, which lives as long as the board
// and is empty at its start (the host is then off), while every firmware of that board reads and writes it.
constexpr const char* kStatePath = "/run/board-host-power";
constexpr const char* kStateStagingPath = "/run/board-host-power.new";
constexpr char kStoredOn = '1';

uint8_t StoredState() {
  char stored = 0;
  const int fd = open(kStatePath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kPowerOff;
  const bool read1 = read(fd, &stored, 1) == 1;
  close(fd);
  return read1 && stored == kStoredOn ? kPowerOn : kPowerOff;
}

// Written whole and renamed into place, so that a firmware killed while it writes leaves the old state.
void StoreState(uint8_t state) {
  const int fd = open(kStateStagingPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const char stored[] = {state == kPowerOn ? kStoredOn : '0', '\n'};
  const bool written = write(fd, stored, sizeof stored) == static_cast<ssize_t>(sizeof stored);
  if (close(fd) == 0 && written) std::rename(kStateStagingPath, kStatePath);
}

std::atomic<uint8_t> g_state{StoredState()};
std::atomic<uint32_t> g_nmiCount{0};
std::atomic<PowerStateCallback> g_onChange{nullptr};

// A pending soft shutdown: the generation moves on with every switch, so a shutdown asked for before the host
// was switched by hand never takes effect afterwards.
// They are never destroyed: a shutdown still waiting when the process ends must not find them gone.
std::mutex& g_shutdownLock = *new std::mutex;
std::condition_variable& g_shutdownWake = *new std::condition_variable;
uint64_t g_generation = 0;

void SetState(uint8_t state) {
  {
    const std::lock_guard lock(g_shutdownLock);
    ++g_generation;
    g_state.store(state);
    StoreState(state);
  }
  g_shutdownWake.notify_all();
}

uint32_t PowerInit(uint16_t, uint16_t, uint32_t) { return kOk; }

uint32_t PowerGetInfo(uint16_t, uint16_t, uint32_t, PowerStateCallback onChange) {
  g_onChange.store(onChange);
  return kOk;
}

uint32_t PowerOn(uint16_t, uint16_t, uint32_t) {
  SetState(kPowerOn);
  return kOk;
}

uint32_t PowerOff(uint16_t, uint16_t, uint32_t) {
  SetState(kPowerOff);
  return kOk;
}

// A reset of a host that is off does nothing, as on real hardware.
uint32_t PowerReset(uint16_t, uint16_t, uint32_t) { return g_state.load() == kPowerOn ? kOk : kFailed; }

// The off phase of a cycle is the caller's to time; the simulated host comes back at once.
uint32_t PowerCycle(uint16_t, uint16_t, uint32_t, uint32_t) {
  SetState(kPowerOn);
  return kOk;
}

uint32_t PowerStatus(uint16_t, uint16_t, uint32_t, uint8_t* state) {
  if (state == nullptr) return kFailed;
  *state = g_state.load();
  return kOk;
}

void ShutDownLater(uint64_t generation) {
  std::unique_lock lock(g_shutdownLock);
  const bool switchedMeanwhile =
      g_shutdownWake.wait_for(lock, kSoftShutdownTime, [generation] { return g_generation != generation; });
  if (switchedMeanwhile) return;
  ++g_generation;
  g_state.store(kPowerOff);
  StoreState(kPowerOff);
  lock.unlock();
  if (const PowerStateCallback onChange = g_onChange.load()) onChange(kPowerOff);
}

uint32_t PsuInit(uint16_t, uint16_t, uint32_t, uint32_t, uint32_t) { return kOk; }

uint16_t InputWatts() { return g_state.load() == kPowerOn ? kWattsOn : kWattsOff; }

// Items: 0 status, 2 input watts, 3 output watts, 4 the model name; each answers its bytes and their count.
uint32_t PsuRead(uint16_t, uint16_t, uint32_t, PSURequest* request) {
  if (request == nullptr || request->data == nullptr) return kFailed;
  uint8_t bytes[kPsuModel.size()] = {};
  uint8_t count = 0;
  switch (request->item) {
    case kItemStatus:
      bytes[0] = kStatusPresentOk;
      count = 1;
      break;
    case kItemInputPower:
    case kItemOutputPower: {
      const uint16_t watts = request->item == kItemInputPower ? InputWatts() : InputWatts() * kEfficiencyPercent / 100;
      bytes[0] = static_cast<uint8_t>(watts & 0xFF);
      bytes[1] = static_cast<uint8_t>(watts >> 8);
      count = 2;
      break;
    }
    case kItemModel:
      std::memcpy(bytes, kPsuModel.data(), kPsuModel.size());
      count = static_cast<uint8_t>(kPsuModel.size());
      break;
    default:
      return kFailed;
  }
  if (request->length < count) return kFailed;
  std::memcpy(request->data, bytes, count);
  request->length = count;
  return kOk;
}

// The simulated supply has nothing to report, configure or command.
uint32_t PsuRefuse(uint16_t, uint16_t, uint32_t, PSURequest*) { return kFailed; }

// The simulated supply never raises an alert.
uint32_t PsuAlertRegister(PSUAlertISR) { return kOk; }

}  // namespace

const PowerDeviceIOAPI G_sBoardPowerIOAPI = {PowerInit,  PowerGetInfo, PowerOn,    PowerOff,
                                             PowerReset, PowerCycle,   PowerStatus};
const PSUDeviceIOAPI G_sBoardPSUIOAPI = {PsuInit, PsuRefuse, PsuRead, PsuRefuse, PsuRefuse, PsuAlertRegister};

uint8_t BoardHostPowerState() { return g_state.load(); }

bool BoardHostRequestSoftShutdown() {
  uint64_t generation = 0;
  {
    const std::lock_guard lock(g_shutdownLock);
    if (g_state.load() != kPowerOn) return false;
    generation = g_generation;
  }
  std::thread(ShutDownLater, generation).detach();
  return true;
}

void BoardHostPowerOn() { SetState(kPowerOn); }

// The simulated host is back at once; a shutdown it was asked for before is forgotten with the switch.
void BoardHostPowerCycle() {
  SetState(kPowerOff);
  SetState(kPowerOn);
}

bool BoardHostTakeNMI() {
  if (g_state.load() != kPowerOn) return false;
  g_nmiCount.fetch_add(1);
  return true;
}

uint32_t BoardHostNMICount() { return g_nmiCount.load(); }
