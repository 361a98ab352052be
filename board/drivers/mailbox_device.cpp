// The board's mailbox interface: the SOCK_SEQPACKET socket "mailbox" in the state folder. Each client packet
// is handed to the channel whole, as one read, with a sequence number that names its client; an answer
// frame goes back to that client.
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "drivers/seqpacket_port.h"
#include "ipmistack/dispatch.h"
#include "platform/hardware_drivers.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr uint32_t kWholeId = 0xFFFFFFFF;
constexpr const char* kSocketName = "mailbox";
// A read holds one packet; the channel's buffer takes 4096 bytes.
constexpr size_t kPacketBytes = 4096;
// Only channels 0-7 have event bits: four per channel in "IPMIMsgEvent", bit 0 of them for received data.
constexpr uint8_t kSignalledChannels = 8;
constexpr uint32_t kBitsPerChannel = 4;

struct Mailbox {
  SeqpacketPort port;
  uint32_t receiveMask = 0;
  std::array<uint8_t, kPacketBytes> packet{};
  size_t length = 0;
  uint32_t peerId = 0;
  bool waiting = false;
};

// The listen task may still wait in the driver while the process ends, so the driver's state is never
// destroyed.
std::mutex& g_lock = *new std::mutex;
Mailbox& g_mailbox = *new Mailbox;

const WakeEvent g_wake;

}  // namespace

int MBoxDrvInit(uint8_t channelId) {
  if (channelId >= kSignalledChannels) return kFailed;
  const std::string path = std::string(kBoardStateFolder) + "/" + kSocketName;
  {
    const std::lock_guard guard(g_lock);
    if (!g_mailbox.port.Open(path.c_str())) return kFailed;
    g_mailbox.receiveMask = uint32_t{1} << (kBitsPerChannel * channelId);
    g_mailbox.waiting = false;
  }
  g_wake.Signal();
  return kOk;
}

uint32_t MBoxDrvRead(uint8_t* buffer, uint32_t size, uint32_t* driverSeq) {
  if (buffer == nullptr || driverSeq == nullptr) return 0;
  uint32_t n = 0;
  {
    const std::lock_guard guard(g_lock);
    if (!g_mailbox.waiting) return 0;
    n = static_cast<uint32_t>(g_mailbox.length < size ? g_mailbox.length : size);
    std::memcpy(buffer, g_mailbox.packet.data(), n);
    *driverSeq = g_mailbox.peerId;
    g_mailbox.waiting = false;
  }
  g_wake.Signal();
  return n;
}

int MBoxDrvWrite(const uint8_t* frame, uint32_t length, uint32_t driverSeq) {
  if (frame == nullptr) return kFailed;
  const std::lock_guard guard(g_lock);
  return g_mailbox.port.Send(driverSeq, kWholeId, frame, length) ? kOk : kFailed;
}

void MBoxDrvSelect(uint8_t /*channelId*/) {
  std::vector<pollfd> fds{{g_wake.Fd(), POLLIN, 0}};
  size_t added = 0;
  {
    const std::lock_guard guard(g_lock);
    added = g_mailbox.port.AddPollFds(fds, !g_mailbox.waiting);
  }
  // Until the device opens only the wake descriptor is watched, so the listen task waits here.
  if (poll(fds.data(), fds.size(), -1) <= 0) return;
  g_wake.Drain();
  uint32_t mask = 0;
  {
    const std::lock_guard guard(g_lock);
    if (added == 0 || !g_mailbox.port.IsOpen()) return;
    // While a read is waiting the peers were not asked for packets, so Serve only accepts and drops peers.
    const auto received = g_mailbox.port.Serve(&fds[1], added, g_mailbox.packet.data(), g_mailbox.packet.size());
    if (!received || g_mailbox.waiting) return;
    g_mailbox.length = received->length;
    g_mailbox.peerId = received->peerId;
    g_mailbox.waiting = true;
    mask = g_mailbox.receiveMask;
  }
  _lx_EventFlagsSet(GetIPMIMessageEvent(), mask, kLxOr);
}
