// Resolution of an IPv4 neighbour's MAC on a named interface: the kernel's ARP cache first, else one
// broadcast ARP request and up to 5 s for the answer of the address asked.
#include "network/arp.h"

#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/byte_io.h"

namespace {

constexpr int kReplyWaitMs = 5000;
constexpr MACAddress kBroadcastMAC{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Closes its descriptor on every path.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

void CopyInterfaceName(ifreq* request, const char* ifName) {
  std::strncpy(request->ifr_name, ifName, IFNAMSIZ - 1);
  request->ifr_name[IFNAMSIZ - 1] = '\0';
}

IPv4Bytes BytesOf(uint32_t networkOrderAddress) {
  IPv4Bytes bytes{};
  std::memcpy(bytes.data(), &networkOrderAddress, bytes.size());
  return bytes;
}

uint16_t ErrorNumber16(int error) { return static_cast<uint16_t>(error); }

// Waits for the reply of `asked` until the deadline; every other frame (our own request looped back, requests,
// replies of other addresses) is passed over. kARPOk with the MAC, kARPOk and the MAC untouched at the
// deadline, or the error number of a failed receive.
uint32_t AwaitARPReply(int packetSocket, const IPv4Bytes& asked, uint8_t mac[kMACBytes]) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kReplyWaitMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return kARPOk;
    pollfd wait{.fd = packetSocket, .events = POLLIN, .revents = 0};
    const int ready = poll(&wait, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return kARPOk;

    std::array<uint8_t, kARPFrameBytes> bytes{};
    const ssize_t received = recv(packetSocket, bytes.data(), bytes.size(), 0);
    if (received < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return ErrorNumber16(errno);
    }
    const std::optional<ARPFrame> frame = ReadARPFrame(std::span(bytes).first(static_cast<size_t>(received)));
    if (!frame || frame->etherType != kEtherTypeARP || frame->body.operation != kARPOpReply) continue;
    if (frame->body.senderIP != asked) continue;
    std::memcpy(mac, frame->body.senderMAC.data(), kMACBytes);
    return kARPOk;
  }
}

}  // namespace

void WriteARPFrame(const ARPFrame& frame, std::span<uint8_t, kARPFrameBytes> out) {
  ByteWriter writer(out);
  writer.Bytes(frame.destination).Bytes(frame.source).U16Be(frame.etherType);
  const ARPBody& body = frame.body;
  writer.U16Be(body.hardwareType).U16Be(body.protocolType).U8(body.hardwareLength).U8(body.protocolLength);
  writer.U16Be(body.operation).Bytes(body.senderMAC).Bytes(body.senderIP).Bytes(body.targetMAC).Bytes(body.targetIP);
}

std::optional<ARPFrame> ReadARPFrame(std::span<const uint8_t> bytes) {
  ByteReader reader(bytes);
  ARPFrame frame{};
  reader.CopyTo(frame.destination);
  reader.CopyTo(frame.source);
  frame.etherType = reader.U16Be();
  ARPBody& body = frame.body;
  body.hardwareType = reader.U16Be();
  body.protocolType = reader.U16Be();
  body.hardwareLength = reader.U8();
  body.protocolLength = reader.U8();
  body.operation = reader.U16Be();
  reader.CopyTo(body.senderMAC);
  reader.CopyTo(body.senderIP);
  reader.CopyTo(body.targetMAC);
  reader.CopyTo(body.targetIP);
  if (!reader.Ok()) return std::nullopt;
  return frame;
}

int32_t GetMACFromARPEntry(const char* ifName, uint32_t address, uint8_t mac[kMACBytes]) {
  const FileDescriptor control(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (control.get() < 0) return errno;
  arpreq request{};
  sockaddr_in protocolAddress{};
  protocolAddress.sin_family = AF_INET;
  protocolAddress.sin_addr.s_addr = address;
  static_assert(sizeof protocolAddress == sizeof request.arp_pa);
  std::memcpy(&request.arp_pa, &protocolAddress, sizeof protocolAddress);
  std::strncpy(request.arp_dev, ifName, IFNAMSIZ - 1);
  // An entry still being resolved holds no hardware address yet: as good as none.
  if (ioctl(control.get(), SIOCGARP, &request) != 0 || (request.arp_flags & ATF_COM) == 0) return kARPNoEntry;
  std::memcpy(mac, request.arp_ha.sa_data, kMACBytes);
  return kARPOk;
}

int32_t SetARPSourceInfo(const char* ifName, ARPBody* body, sockaddr_ll* link) {
  const FileDescriptor control(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (control.get() < 0) return kARPInterfaceNotUp;
  ifreq request{};
  CopyInterfaceName(&request, ifName);
  if (ioctl(control.get(), SIOCGIFFLAGS, &request) != 0 || (request.ifr_flags & IFF_UP) == 0) return kARPInterfaceNotUp;

  if (ioctl(control.get(), SIOCGIFHWADDR, &request) != 0 && errno != 0) return ErrorNumber16(errno);
  std::memcpy(body->senderMAC.data(), request.ifr_hwaddr.sa_data, kMACBytes);
  if (ioctl(control.get(), SIOCGIFADDR, &request) != 0 && errno != 0) return ErrorNumber16(errno);
  sockaddr_in ownAddress{};
  std::memcpy(&ownAddress, &request.ifr_addr, sizeof ownAddress);
  std::memcpy(body->senderIP.data(), &ownAddress.sin_addr, body->senderIP.size());
  if (ioctl(control.get(), SIOCGIFINDEX, &request) != 0 && errno != 0) return ErrorNumber16(errno);
  link->sll_ifindex = request.ifr_ifindex;
  return kARPOk;
}

uint32_t SendARPRequest(const char* ifName, uint32_t address, uint8_t mac[kMACBytes]) {
  ARPFrame frame{.destination = kBroadcastMAC,
                 .source = {},
                 .etherType = kEtherTypeARP,
                 .body = {.hardwareType = kARPHardwareEthernet,
                          .protocolType = kARPProtocolIPv4,
                          .hardwareLength = kMACBytes,
                          .protocolLength = 4,
                          .operation = kARPOpRequest,
                          .senderMAC = {},
                          .senderIP = {},
                          .targetMAC = {},
                          .targetIP = BytesOf(address)}};
  sockaddr_ll link{};
  link.sll_family = AF_PACKET;
  link.sll_protocol = htons(ETH_P_ARP);
  const int32_t source = SetARPSourceInfo(ifName, &frame.body, &link);
  if (source != kARPOk) return static_cast<uint16_t>(source);
  frame.source = frame.body.senderMAC;

  // A request for our own address is a gratuitous ARP: nobody else may answer it, so the caller is not held.
  const bool ownAddress = frame.body.targetIP == frame.body.senderIP;
  if (ownAddress) std::memcpy(mac, frame.body.senderMAC.data(), kMACBytes);

  const FileDescriptor packetSocket(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ARP)));
  if (packetSocket.get() < 0) return ErrorNumber16(errno);
  // Bound to the interface, the socket sees no frame of any other link.
  if (bind(packetSocket.get(), reinterpret_cast<const sockaddr*>(&link), sizeof link) != 0) {
    return ErrorNumber16(errno);
  }
  std::array<uint8_t, kARPFrameBytes> bytes{};
  WriteARPFrame(frame, bytes);
  if (sendto(packetSocket.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&link), sizeof link) <
      0) {
    return ErrorNumber16(errno);
  }
  if (ownAddress) return kARPOk;
  return AwaitARPReply(packetSocket.get(), frame.body.targetIP, mac);
}

uint32_t ARPPacketSend(uint8_t nicIndex, uint8_t mac[kMACBytes], const uint8_t address[4]) {
  if (nicIndex >= kNICNameCount) return static_cast<uint32_t>(EINVAL);
  const char* ifName = G_apu8IFName[nicIndex];
  uint32_t networkOrder = 0;
  std::memcpy(&networkOrder, address, sizeof networkOrder);
  if (GetMACFromARPEntry(ifName, networkOrder, mac) == kARPOk) return kARPOk;
  uint8_t found[kMACBytes] = {};
  const uint32_t result = SendARPRequest(ifName, networkOrder, found);
  if (result != kARPOk) return result;
  std::memcpy(mac, found, kMACBytes);
  return kARPOk;
}
