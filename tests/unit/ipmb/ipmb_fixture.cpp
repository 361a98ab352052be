// The start of the OS layer, the system's queues and the IPMB channel before the first test, as a
// controller's start runs them, and the bus client and frame helpers of the tests.
#include "ipmb_fixture.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "channel/ipmb/ipmb_channel.h"
#include "drivers/ipmb_bus.h"
#include "ipmistack/entry.h"
#include "ipmistack/ipmb.h"
#include "platform/hardware_drivers.h"
#include "support/controller_start.h"
#include "support/system_init.h"

// The values are written once by the environment below, before the first test, and only read
// afterwards. They are kept in a global because the state before the channel's start can't be
// brought back for a test.
StartObservations g_start{};

namespace {

constexpr uint8_t kIpmbMemoryId = 6;
// Static storage keeps the area in place for the whole run, as its address is handed over as a
// plain integer.
alignas(8) uint8_t g_initArea[64];

class IpmbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // An assertion that fails inside the helper returns only from the helper. The wrapper makes
    // that failure end this setup too, before later steps run on a half-started system.
    ASSERT_NO_FATAL_FAILURE(StartChannelsAndRequestQueue());
    ASSERT_EQ(CreateRespMsgQueue(), 0);
    ASSERT_EQ(SystemInitWithoutRows(reinterpret_cast<uintptr_t>(g_initArea)), 0u);

    ASSERT_GT(CalacIPMBBufOutputSMMemSize(kIpmbMemoryId), 0u);
    g_start.statusBeforeInit = I2CGetStatus(0, 0);
    IPMIMsg early{};
    early.RsA = kBoardSatelliteAddress;
    early.NetFnLUN = 0x06 << 2;
    early.CmdId = 0x01;
    // The status and this send must be recorded before IPMBChannelInit. After it they would show
    // the started state, and the tests of the early refusal would have nothing to check.
    g_start.sendBeforeInit = IPMBChannelSendMsg(kIpmbChannelId, 0, &early);
    ASSERT_EQ(IPMBChannelInit(), 0);
    g_start.statusAfterInit = I2CGetStatus(0, 0);
  }
};

// The initializer registers the environment before main runs the tests. GoogleTest takes ownership
// of the object, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new IpmbEnvironment);

// Returns the value that brings the sum of bytes from up to, but not including, to back to 0
// modulo 256. For 20h and 18h the sum is 38h and the result C8h.
uint8_t Checksum(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  uint8_t sum = 0;
  for (size_t i = from; i < to; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return static_cast<uint8_t>(-sum);
}

}  // namespace

std::vector<uint8_t> RequestFrame(uint8_t rsSA, uint8_t netFn, uint8_t rsLun, uint8_t rqSA, uint8_t seq, uint8_t cmd,
                                  std::vector<uint8_t> data) {
  std::vector<uint8_t> frame{rsSA, static_cast<uint8_t>(netFn << 2 | rsLun)};
  // The header checksum is taken while the frame holds just its first two bytes. The second one
  // starts at index 3, behind it, so a frame is 7 bytes plus the data.
  frame.push_back(Checksum(frame, 0, 2));
  frame.push_back(rqSA);
  frame.push_back(static_cast<uint8_t>(seq << 2));
  frame.push_back(cmd);
  frame.insert(frame.end(), data.begin(), data.end());
  frame.push_back(Checksum(frame, 3, frame.size()));
  return frame;
}

void DrainQueues() {
  // The response queue is tried only when the request queue gives nothing, so the loop ends once
  // both are empty.
  while (TakeRequest() || TakeResponse()) {
  }
}

BusClient::BusClient() {
  const size_t before = BoardIpmbClients();
  fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, kBoardIpmbSocketPath, sizeof address.sun_path - 1);
  // A successful connect doesn't yet mean that the bus has registered the client, so the
  // constructor waits for the client count to rise. On any failure the descriptor ends at -1,
  // which is what Connected reports.
  if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      !WaitUntil([before] { return BoardIpmbClients() > before; })) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
}

BusClient::~BusClient() {
  if (fd_ < 0) return;
  const size_t before = BoardIpmbClients();
  close(fd_);
  // The bus notices the departure on its own thread; the next test must not find this client still there.
  WaitUntil([before] { return BoardIpmbClients() < before; });
}

// The socket keeps packet boundaries, so one call is one frame. With MSG_NOSIGNAL a closed peer
// gives an error instead of a signal that would end the test program.
void BusClient::Send(const std::vector<uint8_t>& frame) const { send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL); }

std::optional<std::vector<uint8_t>> BusClient::Receive(std::chrono::milliseconds limit) const {
  pollfd watch{.fd = fd_, .events = POLLIN, .revents = 0};
  // A timeout and a failed poll both come back as no frame, so a caller can't tell them apart.
  if (poll(&watch, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
  std::vector<uint8_t> frame(512);
  const ssize_t size = recv(fd_, frame.data(), frame.size(), 0);
  if (size <= 0) return std::nullopt;
  frame.resize(static_cast<size_t>(size));
  return frame;
}
