// The IPMB tests run the library's IPMB channel over the board's device table and I2C bus, with the
// satellite at 72h and an outside client on the bus socket; the dispatcher is not running, so what the
// channel queues stays on the request and response queues for the tests to take.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ipmistack/records.h"
#include "support/queued_messages.h"
#include "support/wait_until.h"

inline constexpr uint8_t kIpmbChannelId = 0;
inline constexpr uint8_t kControllerAddress = 0x20;

// What the start saw before the channel's start function ran.
struct StartObservations {
  uint32_t statusBeforeInit;
  uint32_t statusAfterInit;
  uint32_t sendBeforeInit;
};
extern StartObservations g_start;

// An IPMB request frame with both checksums.
std::vector<uint8_t> RequestFrame(uint8_t rsSA, uint8_t netFn, uint8_t rsLun, uint8_t rqSA, uint8_t seq, uint8_t cmd,
                                  std::vector<uint8_t> data = {});
// The next message on the request or response queue, if one waits; and emptying both.
inline std::optional<IPMIMsg> TakeRequest() { return TakeQueuedRequest(); }
inline std::optional<IPMIMsg> TakeResponse() { return TakeQueuedResponse(); }
void DrainQueues();

// An outside member of the bus: a connection to the board's "ipmb" socket.
class BusClient {
 public:
  BusClient();
  ~BusClient();
  BusClient(const BusClient&) = delete;
  BusClient& operator=(const BusClient&) = delete;
  bool Connected() const { return fd_ >= 0; }
  void Send(const std::vector<uint8_t>& frame) const;
  // The next frame on the bus within the limit.
  std::optional<std::vector<uint8_t>> Receive(std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

 private:
  int fd_ = -1;
};
