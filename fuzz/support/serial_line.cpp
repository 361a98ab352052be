// The serial line of the fuzz programs.
#include "support/serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>

#include "ipmistack/command.h"
#include "os/guards.h"
#include "serial/serial_config.h"
#include "serial/serial_mux.h"
#include "serial/single_session.h"
#include "serial/uart.h"
#include "services/uart_hardware.h"
#include "support/kcs_request.h"

namespace {

constexpr const char* kLinePath = "/state/serial";
constexpr auto kOpenLimit = std::chrono::seconds(30);
constexpr auto kRetry = std::chrono::milliseconds(20);
constexpr uint8_t kSetSerialConfig = 0x10;
constexpr uint8_t kSetSerialMux = 0x12;
constexpr uint8_t kSerialChannel = 2;
constexpr uint8_t kParamConnectionMode = 3;
constexpr uint8_t kGetSerialConfig = 0x11;
constexpr uint8_t kParamMuxSwitchControl = 10;
constexpr uint8_t kParamTerminalConfig = 29;
constexpr uint8_t kParamSerialRouting = 51;
constexpr uint8_t kSetChannelAccess = 0x40;
constexpr uint8_t kSetVolatile = 0x80;
constexpr uint8_t kAlwaysAvailable = 0x02;
constexpr uint8_t kMuxForceController = 4;
constexpr uint8_t kMuxAllowToController = 8;
constexpr auto kTickEvery = std::chrono::microseconds(200);

constexpr auto kTakenWithin = std::chrono::milliseconds(10);
constexpr auto kPutBackLimit = std::chrono::seconds(20);
constexpr auto kPutBackAgain = std::chrono::milliseconds(50);

uint8_t DriverIndex() { return G_au8hwchUARTSerPortToID[kBoardUARTSerial]; }

HwchUARTPort* DriverPort() { return DriverIndex() == kUARTNoPort ? nullptr : G_phwchUARTSer[DriverIndex()]; }

// What the driver's receive timer does on its tick: take what the line holds, parse it, send what waits.
void TickDriver() {
  if (DriverIndex() != kUARTNoPort) UARTRxTimeOutImpl(DriverIndex());
}

// One chunk through the parser, under the port semaphore as on the timer; false while the port is off.
bool ParseChunk(HwchUARTPort& port, const uint8_t* bytes, uint16_t count) {
  const SemaphoreGuard lock(port.semaphore, kUARTSemaphoreWaitTicks);
  if (!lock || port.receiving == 0) return false;
  UARTParseReceived(port, bytes, count);
  return true;
}

bool FrameWaiting(HwchUARTPort& port) {
  const SemaphoreGuard lock(port.semaphore, kUARTSemaphoreWaitTicks);
  return lock && UARTFrameWaiting(port);
}

}  // namespace

SerialLine::SerialLine() {
  const auto deadline = std::chrono::steady_clock::now() + kOpenLimit;
  while ((fd_ = open(kLinePath, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK)) < 0) {
    if (std::chrono::steady_clock::now() > deadline) StackStoppedAnswering("serial line");
    std::this_thread::sleep_for(kRetry);
  }
  termios raw{};
  tcgetattr(fd_, &raw);
  cfmakeraw(&raw);
  tcsetattr(fd_, TCSANOW, &raw);
}

void SerialLine::Write(const Bytes& bytes) const {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    pollfd p{fd_, POLLOUT, 0};
    poll(&p, 1, 100);
  }
}

void SerialLine::Feed(const Bytes& bytes) const {
  HwchUARTPort* port = DriverPort();
  if (port == nullptr) return;
  for (size_t at = 0; at < bytes.size(); at += kUARTReceiveHalfBytes) {
    const auto count = static_cast<uint16_t>(std::min<size_t>(kUARTReceiveHalfBytes, bytes.size() - at));
    if (!ParseChunk(*port, bytes.data() + at, count)) return;
    const auto limit = std::chrono::steady_clock::now() + kTakenWithin;
    while (FrameWaiting(*port) && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  }
}

bool SerialLine::ReadUntil(const Until& until, int waitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    if (until(received_)) {
      received_.clear();
      return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      received_.clear();
      return false;
    }
    TickDriver();
    const auto slice = std::min(left, std::chrono::duration_cast<std::chrono::microseconds>(kTickEvery));
    const timespec limit{.tv_sec = 0, .tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(slice).count()};
    pollfd p{fd_, POLLIN, 0};
    if (ppoll(&p, 1, &limit, nullptr) != 1) continue;
    uint8_t chunk[512];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n > 0) received_.insert(received_.end(), chunk, chunk + n);
  }
}

bool SerialLine::Probe(const Bytes& probe, const Until& until, int waitMs) {
  constexpr int kFirstWaitMs = 10;
  for (int wait = kFirstWaitMs, spent = 0; spent < waitMs; spent += wait, wait *= 2) {
    Write(probe);
    if (ReadUntil(until, wait)) return true;
  }
  return false;
}

bool SetSerialConnectionMode(uint8_t mode) {
  const std::optional<Bytes> answer =
      KcsRequest(kNetFnTransport, kSetSerialConfig, {kSerialChannel, kParamConnectionMode, mode});
  return answer && (*answer)[0] == kCcOk;
}

// An input may have disabled the channel or blocked requests to switch to the controller: the channel is
// made available again, such requests allowed, and the switch forced.
bool ReturnSerialMuxToController() {
  const std::optional<Bytes> access =
      KcsRequest(kNetFnApp, kSetChannelAccess,
                 {kSerialChannel, kSetVolatile | kAlwaysAvailable, kSetVolatile | kPrivAdministrator});
  bool ok = access && (*access)[0] == kCcOk;
  for (const uint8_t operation : {kMuxAllowToController, kMuxForceController}) {
    const std::optional<Bytes> answer = KcsRequest(kNetFnTransport, kSetSerialMux, {kSerialChannel, operation});
    ok = ok && answer && (*answer)[0] == kCcOk;
  }
  return ok;
}

namespace {

// The settings an input can change so that the line no longer answers the probe, as the firmware started:
// mux switch control and the routing of parameter 51 (whether the port is shared at all), and the terminal
// mode configuration (line ends, echo, editing).
constexpr uint8_t kLineParameters[] = {kParamMuxSwitchControl, kParamTerminalConfig, kParamSerialRouting};
Bytes S_startSettings[std::size(kLineParameters)];

}  // namespace

void RememberSerialSettings() {
  for (size_t i = 0; i < std::size(kLineParameters); ++i) {
    const std::optional<Bytes> answer =
        KcsRequest(kNetFnTransport, kGetSerialConfig, {kSerialChannel, kLineParameters[i], 0, 0});
    // Completion code and parameter revision, then the data.
    if (answer && answer->size() > 2 && (*answer)[0] == kCcOk)
      S_startSettings[i].assign(answer->begin() + 2, answer->end());
  }
}

void RestoreSerialSettings() {
  for (size_t i = 0; i < std::size(kLineParameters); ++i) {
    if (S_startSettings[i].empty()) continue;
    Bytes request{kSerialChannel, kLineParameters[i]};
    request.insert(request.end(), S_startSettings[i].begin(), S_startSettings[i].end());
    KcsRequest(kNetFnTransport, kSetSerialConfig, request);
  }
}

bool SerialLineAtController(uint8_t mode) {
  const HwchUARTPort* port = DriverPort();
  const SerChannelInst* instance = SerGetInstanceByDevID(kBoardUARTSerial);
  if (port == nullptr || instance == nullptr) return false;
  const uint8_t driverMode = mode == kSerModeBasic ? kUARTModeBasic : kUARTModeTerminal;
  return port->mode == driverMode && instance->muxPosition == kMuxPositionBmc;
}

bool SerialSessionActive() {
  const SerChannelInst* instance = SerGetInstanceByDevID(kBoardUARTSerial);
  return instance != nullptr && SingleSessIsSessionActivated(instance->channelId) != 0;
}

void PutLineBack(uint8_t connectionMode) {
  RestoreSerialSettings();
  // The channel's lock may be busy a while (C0h) with what an input left it doing: the calls go again.
  const auto deadline = std::chrono::steady_clock::now() + kPutBackLimit;
  for (;;) {
    ReturnSerialMuxToController();
    SetSerialConnectionMode(connectionMode);
    if (SerialLineAtController(connectionMode & kSerModeMask)) return;
    if (std::chrono::steady_clock::now() > deadline) return;
    std::this_thread::sleep_for(kPutBackAgain);
  }
}
