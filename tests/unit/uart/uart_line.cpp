// The far end of a board UART and the drivers' event group, for the UART tests.
#include "uart_line.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

UartLine::UartLine(const std::string& name) {
  fd_ = open(("/state/" + name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return;
  termios t{};
  tcgetattr(fd_, &t);
  cfmakeraw(&t);
  tcsetattr(fd_, TCSANOW, &t);
  Flush();
}

UartLine::~UartLine() {
  if (fd_ >= 0) close(fd_);
}

bool UartLine::Write(const std::vector<uint8_t>& bytes) const {
  size_t done = 0;
  while (done < bytes.size()) {
    pollfd p{fd_, POLLOUT, 0};
    if (poll(&p, 1, 5000) <= 0) return false;
    const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
  }
  return true;
}

std::vector<uint8_t> UartLine::Read(size_t n, std::chrono::milliseconds limit) const {
  std::vector<uint8_t> got;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (got.size() < n) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    uint8_t chunk[4096];
    const ssize_t r = read(fd_, chunk, std::min(sizeof chunk, n - got.size()));
    if (r > 0) got.insert(got.end(), chunk, chunk + r);
  }
  return got;
}

void UartLine::Flush() const { tcflush(fd_, TCIOFLUSH); }

DriverEvents::DriverEvents() { _lx_EventFlagsCreate(&group_, "UARTTest"); }

uint32_t DriverEvents::Wait(uint32_t mask, uint32_t ticks) {
  uint32_t actual = 0;
  if (_lx_EventFlagsGet(&group_, mask, kLxOrClear, &actual, ticks) != kLxSuccess) return 0;
  return actual & mask;
}

void DriverEvents::Clear(uint32_t mask) {
  uint32_t actual = 0;
  _lx_EventFlagsGet(&group_, mask, kLxOrClear, &actual, kLxNoWait);
}
