// The UART hardware calls over pseudo-terminals. Each port has a pump thread that reads the line into the
// receive buffer the driver handed over, stops reading when that buffer is full (the line's back-pressure),
// discards what arrives while reception is off, and, while the transmitter is on, asks the driver's transmit
// callback for bytes and writes them to the line. The callback is only ever called from the pump, outside
// every lock of this file, because it calls back in.
//
// Under ./run the serial and console ports use the masters of pseudo-terminals that the launcher opened outside
// the board and handed in (BOARD_SERIAL_FD, BOARD_CONSOLE_FD), so that their slaves, linked in the state folder by
// the launcher, open from the machine itself; the launcher holds those slaves open. Without the variable a port
// opens a pseudo-terminal of the board's own.
#include "services/uart_hardware.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "drivers/seqpacket_port.h"
#include "platform/uart_hardware.h"

namespace {

constexpr size_t kTxQueueBytes = 4096;
constexpr size_t kDiscardBytes = 512;
// While the transmitter is on, the pump asks the driver for bytes this often; otherwise it sleeps until the
// line or a call of the driver's wakes it.
constexpr int kTransmitPollMs = 10;
constexpr int kUntilWoken = -1;
// A line nobody reads for this long loses what waits for it, so that the sender never stalls.
constexpr int kUnreadDropMs = 500;
constexpr uint8_t kExternalBit = 0x80;

struct PtyPort {
  std::mutex lock;
  uint8_t number = 0;
  int master = -1;
  int slaveHold = -1;     // keeps the slave open, else the master reads EIO while nobody has it open
  std::string slavePath;  // empty for a handed-in master: its slave lies outside the board
  WakeEvent wake;
  // Receive side.
  bool receiving = false;
  uint8_t* rxBuffer = nullptr;
  uint16_t rxSize = 0;
  uint16_t rxCount = 0;
  // Transmit side.
  bool transmitting = false;
  UARTHWTxCallback callback = nullptr;
  std::vector<uint8_t> txQueue;
  int unreadMs = 0;
  // Recorded only: the line has no modem signals and no speed.
  uint32_t bitRate = 0;
  uint32_t breakOn = 0;
  uint32_t enableStatus = 0;
};

std::array<PtyPort, kBoardUARTPorts>& Ports() {
  static auto& ports = *new std::array<PtyPort, kBoardUARTPorts>;
  return ports;
}

PtyPort* Port(uint8_t port) {
  if ((port & kExternalBit) != 0 || port >= kBoardUARTPorts) return nullptr;
  return &Ports()[port];
}

// Raw, so that the line discipline neither echoes the BMC's output back nor cooks the bytes.
void MakeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
}

// Reads what the line holds into the receive buffer, or discards it while reception is off.
void Receive(PtyPort& p) {
  uint8_t bytes[kDiscardBytes];
  size_t room = sizeof bytes;
  {
    const std::lock_guard<std::mutex> guard(p.lock);
    if (p.receiving) room = p.rxBuffer == nullptr ? 0 : std::min<size_t>(room, p.rxSize - p.rxCount);
  }
  if (room == 0) return;
  const ssize_t n = read(p.master, bytes, room);
  if (n <= 0) return;
  const std::lock_guard<std::mutex> guard(p.lock);
  // Only the pump adds bytes and a swap empties the buffer; only a new init with a smaller buffer can have
  // taken room away meanwhile, and what no longer fits is lost as on a real line.
  if (!p.receiving || p.rxBuffer == nullptr) return;
  const size_t kept = std::min<size_t>(static_cast<size_t>(n), p.rxSize - p.rxCount);
  std::memcpy(p.rxBuffer + p.rxCount, bytes, kept);
  p.rxCount = static_cast<uint16_t>(p.rxCount + kept);
}

void Transmit(PtyPort& p, int waitedMs) {
  UARTHWTxCallback callback = nullptr;
  uint16_t room = 0;
  {
    const std::lock_guard<std::mutex> guard(p.lock);
    if (p.transmitting) callback = p.callback;
    room = static_cast<uint16_t>(std::min<size_t>(kTxQueueBytes - p.txQueue.size(), UINT16_MAX));
  }
  if (callback != nullptr && room > 0) callback(p.number, room);
  const std::lock_guard<std::mutex> guard(p.lock);
  if (p.txQueue.empty()) return;
  const ssize_t n = write(p.master, p.txQueue.data(), p.txQueue.size());
  if (n > 0) {
    p.txQueue.erase(p.txQueue.begin(), p.txQueue.begin() + n);
    p.unreadMs = 0;
  } else if (n < 0 && errno == EAGAIN && (p.unreadMs += waitedMs) >= kUnreadDropMs) {
    p.txQueue.clear();
    p.unreadMs = 0;
  }
}

[[noreturn]] void Pump(PtyPort* p) {
  int waitedMs = 0;
  for (;;) {
    Transmit(*p, waitedMs);
    bool wantRead = true, wantWrite = false, transmitting = false;
    {
      const std::lock_guard<std::mutex> guard(p->lock);
      wantRead = !p->receiving || (p->rxBuffer != nullptr && p->rxCount < p->rxSize);
      wantWrite = !p->txQueue.empty();
      transmitting = p->transmitting;
    }
    pollfd fds[2] = {{p->master, static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0)), 0},
                     {p->wake.Fd(), POLLIN, 0}};
    const bool ticking = transmitting || wantWrite;
    waitedMs = ticking ? kTransmitPollMs : 0;
    // Without its wake event the pump could not be woken, so it looks again as often as when transmitting.
    const bool wakeable = p->wake.Fd() >= 0;
    if (poll(fds, 2, ticking || !wakeable ? kTransmitPollMs : kUntilWoken) > 0) waitedMs = 0;
    if ((fds[1].revents & POLLIN) != 0) p->wake.Drain();
    if ((fds[0].revents & POLLIN) != 0) Receive(*p);
  }
}

std::string StatePath(const char* name) { return std::string(kBoardStateFolder) + "/" + name; }

// The link is relative to the state folder, so it names the board's own pseudo-terminal wherever the state
// folder is seen from inside the board, and nothing at all from outside.
bool LinkSlave(const std::string& slavePath, const char* name) {
  const std::string link = StatePath(name);
  unlink(link.c_str());
  return symlink((".." + slavePath).c_str(), link.c_str()) == 0;
}

// The ports whose master the launcher may hand in, and the variable that names its descriptor.
struct HandedInRow {
  uint8_t port;
  const char* variable;
};
constexpr HandedInRow kHandedIn[] = {
    {kBoardUARTSerial, "BOARD_SERIAL_FD"},
    {kBoardUARTConsole, "BOARD_CONSOLE_FD"},
};

const char* HandedInVariable(uint8_t port) {
  for (const HandedInRow& row : kHandedIn) {
    if (row.port == port) return row.variable;
  }
  return nullptr;
}

// The handed-in descriptor named by `text`: a number naming an open terminal, else -1.
int HandedInDescriptor(const char* text) {
  const char* end = text + std::strlen(text);
  int fd = -1;
  const auto [last, error] = std::from_chars(text, end, fd);
  if (error != std::errc{} || last != end || fd < 0 || isatty(fd) == 0) return -1;
  return fd;
}

// Takes over the master the launcher handed in. Its open file is shared with the board's other processes,
// which only hold it so that a restarted firmware finds it again; the firmware's own children never get it.
bool AdoptPty(PtyPort& p, const char* variable, const char* text) {
  const int fd = HandedInDescriptor(text);
  const int flags = fd < 0 ? -1 : fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
    std::fprintf(stderr, "uart: %s=%s names no open terminal; the port stays closed\n", variable, text);
    return false;
  }
  p.master = fd;
  return true;
}

bool OpenPty(PtyPort& p) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0) return false;
  const char* name = grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
  const int slave = name == nullptr ? -1 : open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    close(master);
    return false;
  }
  MakeRaw(slave);
  p.master = master;
  p.slaveHold = slave;
  p.slavePath = name;
  return true;
}

bool EnsureOpen(uint8_t port, const char* name) {
  PtyPort* p = Port(port);
  if (p == nullptr) return false;
  {
    const std::lock_guard<std::mutex> guard(p->lock);
    if (p->master >= 0) return true;
    const char* variable = HandedInVariable(port);
    const char* handedIn = variable == nullptr ? nullptr : std::getenv(variable);
    if (handedIn != nullptr) {
      if (!AdoptPty(*p, variable, handedIn)) return false;
    } else {
      if (!OpenPty(*p)) return false;
      LinkSlave(p->slavePath, name);
    }
    p->number = port;
  }
  std::thread(Pump, p).detach();
  return true;
}

bool EnsureOpen(uint8_t port) {
  const std::string name = "uart" + std::to_string(port);
  return EnsureOpen(port, name.c_str());
}

template <typename Op>
int WithPort(uint8_t port, Op op) {
  PtyPort* p = Port(port);
  if (p == nullptr) return 1;
  const std::lock_guard<std::mutex> guard(p->lock);
  return op(*p);
}

// For a change to what the pump waits for: it may be asleep until woken.
template <typename Op>
int WithPortWakingPump(uint8_t port, Op op) {
  const int result = WithPort(port, op);
  if (result == 0) Port(port)->wake.Signal();
  return result;
}

}  // namespace

bool BoardUARTOpen(uint8_t port, const char* name) { return EnsureOpen(port, name); }

void BoardUARTStart() {
  BoardUARTOpen(kBoardUARTSerial, "serial");
  BoardUARTOpen(kBoardUARTConsole, "console");
}

std::string BoardUARTSlavePath(uint8_t port) {
  PtyPort* p = Port(port);
  if (p == nullptr) return {};
  const std::lock_guard<std::mutex> guard(p->lock);
  return p->slavePath;
}

int UARTHWInit(uint8_t port, uint8_t, uint16_t receiveBufferSize, UARTHWTxCallback callback) {
  if (!EnsureOpen(port)) return 1;
  return WithPortWakingPump(port, [=](PtyPort& p) {
    p.callback = callback;
    p.rxSize = receiveBufferSize;
    p.rxBuffer = nullptr;
    p.rxCount = 0;
    p.receiving = false;
    p.transmitting = false;
    return 0;
  });
}

int UARTHWSetBaudRate(uint8_t port, uint32_t code) {
  return WithPort(port, [code](PtyPort& p) {
    p.bitRate = code;
    return 0;
  });
}

int UARTHWFlowCtrlInit(uint8_t port, uint32_t, uint16_t) {
  return WithPort(port, [](PtyPort&) { return 0; });
}

int UARTHWSetRxBuf(uint8_t port, uint8_t* buffer, uint16_t* count, uint32_t) {
  PtyPort* p = Port(port);
  if (p == nullptr) return 1;
  {
    const std::lock_guard<std::mutex> guard(p->lock);
    *count = p->rxBuffer == nullptr ? 0 : p->rxCount;
    p->rxBuffer = buffer;
    p->rxCount = 0;
  }
  p->wake.Signal();
  return 0;
}

int UARTHWRxBufHasData(uint8_t port, uint16_t* count) {
  return WithPort(port, [count](PtyPort& p) {
    *count = p.rxBuffer == nullptr ? 0 : p.rxCount;
    return *count > 0 ? kUARTHWRxDataWaits : 1;
  });
}

int UARTHWRxEnable(uint8_t port, uint32_t on) {
  return WithPortWakingPump(port, [on](PtyPort& p) {
    p.receiving = on != 0;
    return 0;
  });
}

int UARTHWTxEnable(uint8_t port, uint32_t on) {
  PtyPort* p = Port(port);
  if (p == nullptr) return 1;
  {
    const std::lock_guard<std::mutex> guard(p->lock);
    p->transmitting = on != 0;
  }
  if (on != 0) p->wake.Signal();
  return 0;
}

// The pseudo-terminal has no modem lines: RTS goes nowhere and CTS never holds the transmitter.
int UARTHWSetRTSSignal(uint8_t, uint32_t) { return 0; }
int UARTHWGetCTSSignal(uint8_t) { return 0; }

int UARTHWSetTxData(uint8_t port, uint16_t count, const uint8_t* data) {
  return WithPortWakingPump(port, [count, data](PtyPort& p) {
    // The room offered to the callback was free, so everything it hands over is taken.
    p.txQueue.insert(p.txQueue.end(), data, data + count);
    return 0;
  });
}

int UARTHWSetBreak(uint8_t port, uint32_t on) {
  return WithPort(port, [on](PtyPort& p) {
    p.breakOn = on;
    return 0;
  });
}

int UARTHWSetEnableStatus(uint8_t port, uint32_t status) {
  return WithPort(port, [status](PtyPort& p) {
    p.enableStatus = status;
    return 0;
  });
}

// Never 1: a port the drivers enable is theirs to disable, also when two drivers share it.
int UARTHWGetEnableStatus(uint8_t) { return 0; }

int UARTHWDisabled(uint8_t port) {
  return WithPortWakingPump(port, [](PtyPort& p) {
    p.receiving = false;
    p.transmitting = false;
    p.rxBuffer = nullptr;
    p.rxCount = 0;
    return 0;
  });
}

// The board has no mux in front of its lines: every switch is accepted and changes nothing.
int UARTHWSetMux(uint8_t, uint32_t) { return 0; }
int UARTHWGetMux(uint8_t, uint32_t) { return 0; }
int UARTHWSetRoutingMux(uint8_t, uint32_t) { return 0; }
int UARTHWSetParam51Mux(uint8_t, uint32_t, uint32_t) { return 0; }

int ExtUARTInit(uint8_t) { return 0; }
