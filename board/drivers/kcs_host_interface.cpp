// The board's KCS host interfaces: hardware channel 0 is the SMM interface and 1 the host's system interface,
// each a SOCK_SEQPACKET socket in the state folder. A client packet is NetFn/LUN, command and data; the
// driver delivers it with a tag naming its client, one message at a time, and sends the answer (less the tag)
// back to that client.
#include <unistd.h>

#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "drivers/drivers.h"
#include "drivers/seqpacket_port.h"
#include "platform/hardware_drivers.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr uint32_t kTagMask = 0xFF;

struct KcsInterface {
  const char* socketName;
  SeqpacketPort port;
  LxEventFlags* events = nullptr;
  uint32_t receiveMask = 0;
  uint8_t* message = nullptr;  // the channel's driver buffer: the waiting message and its tag
  uint8_t length = 0;
  bool waiting = false;
  // A client sent again while a message was waiting, so the listen task stopped asking the clients for
  // packets; taking the waiting message must wake it. A client that waits for its answer, as KCS clients
  // do, never makes it so, and then the listen task is never woken for nothing.
  bool parked = false;
  uint8_t smsAttention = 0;
  uint32_t baseAddress = 0;
};

// The listen task may still wait in the driver while the process ends, so the driver's state is never
// destroyed.
std::mutex& g_lock = *new std::mutex;
std::array<KcsInterface, kBoardKCSChannels>& g_interfaces =
    *new std::array<KcsInterface, kBoardKCSChannels>{{{"kcs-smm", {}}, {"kcs-host", {}}}};

const WakeEvent g_wake;

KcsInterface* Interface(uint8_t channel) { return channel < g_interfaces.size() ? &g_interfaces[channel] : nullptr; }

// While a message waits, a packet that poll reports stays in its client's socket: it is not read, and the
// clients are no longer asked for packets until the waiting message is taken. g_lock held.
void HoldPackets(KcsInterface& kcs, pollfd* fds, size_t count) {
  for (size_t i = 1; i < count; ++i) {  // the first is the listening socket
    if ((fds[i].revents & POLLIN) == 0) continue;
    fds[i].revents = static_cast<short>(fds[i].revents & ~POLLIN);
    kcs.parked = true;
  }
}

}  // namespace

int HIFInit(uint8_t channel, uint8_t /*param2*/, uint16_t /*param3*/, LxEventFlags* events, uint32_t receiveMask,
            uint32_t /*transmitDoneMask*/, uint32_t /*transmitFailedMask*/, uint8_t* buffer) {
  KcsInterface* kcs = Interface(channel);
  if (kcs == nullptr || buffer == nullptr) return kFailed;
  const std::string path = std::string(kBoardStateFolder) + "/" + kcs->socketName;
  {
    const std::lock_guard guard(g_lock);
    if (!kcs->port.Open(path.c_str())) return kFailed;
    kcs->events = events;
    kcs->receiveMask = receiveMask;
    kcs->message = buffer;
    kcs->waiting = false;
    kcs->parked = false;
  }
  g_wake.Signal();
  return kOk;
}

int HIFGetInfo(uint8_t channel, uint16_t* bufferSize, uintptr_t /*value*/) {
  if (Interface(channel) == nullptr || bufferSize == nullptr) return kFailed;
  *bufferSize = kHIFMaxMessageBytes;
  return kOk;
}

int HIFReadMsg(uint8_t channel, uint8_t* length, uint8_t* buffer, uint32_t /*flags*/) {
  KcsInterface* kcs = Interface(channel);
  if (kcs == nullptr || length == nullptr || buffer == nullptr) return kFailed;
  bool wake = false;
  {
    const std::lock_guard guard(g_lock);
    if (!kcs->waiting) return kFailed;
    std::memcpy(buffer, kcs->message, kcs->length);
    *length = kcs->length;
    kcs->waiting = false;
    wake = kcs->parked;
    kcs->parked = false;
  }
  if (wake) g_wake.Signal();
  return kOk;
}

int HIFWriteMsg(uint8_t channel, uint8_t mode, uint8_t length, const uint8_t* data) {
  KcsInterface* kcs = Interface(channel);
  if (kcs == nullptr || data == nullptr || length == 0) return kFailed;
  const std::lock_guard guard(g_lock);
  if (mode == kHIFWriteSMSAttention) {
    kcs->smsAttention = data[0] != 0 ? 1 : 0;
    return kOk;
  }
  if (mode != kHIFWriteMessage) return kFailed;
  const uint8_t tag = data[length - 1];
  return kcs->port.Send(tag, kTagMask, data, length - 1u) ? kOk : kFailed;
}

int HIFGetBAR(uint8_t channel, uint32_t* address) {
  KcsInterface* kcs = Interface(channel);
  if (kcs == nullptr || address == nullptr) return kFailed;
  const std::lock_guard guard(g_lock);
  *address = kcs->baseAddress;
  return kOk;
}

int HIFSetBAR(uint8_t channel, uint32_t address) {
  KcsInterface* kcs = Interface(channel);
  if (kcs == nullptr) return kFailed;
  const std::lock_guard guard(g_lock);
  kcs->baseAddress = address;
  return kOk;
}

int HIFGetStatus(uint8_t channel, uint32_t* status) {
  KcsInterface* kcs = Interface(channel);
  if (kcs == nullptr || status == nullptr) return kFailed;
  const std::lock_guard guard(g_lock);
  *status = (kcs->waiting ? kHIFStatusMessageWaiting : 0) | (kcs->smsAttention != 0 ? kHIFStatusSMSAttention : 0);
  return kOk;
}

void KCSDrvSelect(void) {
  std::vector<pollfd> fds{{g_wake.Fd(), POLLIN, 0}};
  std::array<size_t, kBoardKCSChannels> added{};
  {
    const std::lock_guard guard(g_lock);
    for (size_t i = 0; i < g_interfaces.size(); ++i)
      added[i] = g_interfaces[i].port.AddPollFds(fds, !g_interfaces[i].parked);
  }
  // Until a channel starts only the wake descriptor is watched, so the listen task waits here.
  if (poll(fds.data(), fds.size(), -1) <= 0) return;
  g_wake.Drain();

  size_t at = 1;
  for (size_t i = 0; i < g_interfaces.size(); at += added[i], ++i) {
    KcsInterface& kcs = g_interfaces[i];
    std::array<uint8_t, kHIFMaxMessageBytes> packet{};
    LxEventFlags* events = nullptr;
    uint32_t mask = 0;
    {
      const std::lock_guard guard(g_lock);
      if (added[i] == 0 || !kcs.port.IsOpen()) continue;
      if (kcs.waiting) HoldPackets(kcs, &fds[at], added[i]);
      // The tag takes the last byte, so a longer packet arrives cut to what leaves room for it.
      const auto received = kcs.port.Serve(&fds[at], added[i], packet.data(), packet.size() - 1);
      if (!received || kcs.waiting) continue;
      std::memcpy(kcs.message, packet.data(), received->length);
      kcs.message[received->length] = static_cast<uint8_t>(received->peerId & kTagMask);
      kcs.length = static_cast<uint8_t>(received->length + 1);
      kcs.waiting = true;
      events = kcs.events;
      mask = kcs.receiveMask;
    }
    if (events != nullptr && mask != 0) _lx_EventFlagsSet(events, mask, kLxOr);
  }
}

uint8_t BoardKCSSMSAttention(uint8_t channel) {
  const KcsInterface* kcs = Interface(channel);
  if (kcs == nullptr) return 0;
  const std::lock_guard guard(g_lock);
  return kcs->smsAttention;
}
