// ARP resolution on a veth link of the test's own namespace: the stack's end is "nla", its peer "nlb", where a
// packet socket sees what the stack sends and answers in place of a neighbour. A second link, "nlc"-"nld",
// carries frames that must not count.
#include "network/arp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "network_fixture.h"

namespace {

constexpr uint8_t kNic = 0;
constexpr const char* kStackEnd = "nla";
constexpr const char* kPeerEnd = "nlb";
constexpr const char* kOtherStackEnd = "nlc";
constexpr const char* kOtherPeerEnd = "nld";
constexpr IPv4Bytes kStackIP{10, 9, 0, 1};
constexpr IPv4Bytes kPeerIP{10, 9, 0, 2};
constexpr IPv4Bytes kSilentIP{10, 9, 0, 3};
constexpr IPv4Bytes kStrangerIP{10, 9, 0, 99};
constexpr MACAddress kNoMAC{};
constexpr MACAddress kAnswerMAC{0x02, 0x00, 0x00, 0x00, 0x00, 0x33};
constexpr MACAddress kWrongMAC{0x02, 0x00, 0x00, 0x00, 0x00, 0x66};
constexpr MACAddress kCachedMAC{0x02, 0x00, 0x00, 0x00, 0x00, 0x50};

MACAddress MACOf(const char* ifName) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, ifName, IFNAMSIZ - 1);
  MACAddress mac{};
  if (ioctl(fd, SIOCGIFHWADDR, &request) == 0) std::memcpy(mac.data(), request.ifr_hwaddr.sa_data, mac.size());
  close(fd);
  return mac;
}

// A packet socket for ARP on one interface.
class ARPTap {
 public:
  explicit ARPTap(const char* ifName) : ifIndex_(static_cast<int>(if_nametoindex(ifName))) {
    fd_ = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ARP));
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_ARP);
    link.sll_ifindex = ifIndex_;
    bind(fd_, reinterpret_cast<const sockaddr*>(&link), sizeof link);
  }
  ~ARPTap() { close(fd_); }
  ARPTap(const ARPTap&) = delete;
  ARPTap& operator=(const ARPTap&) = delete;
  bool Ok() const { return fd_ >= 0 && ifIndex_ > 0; }

  // The first frame arriving before the deadline that the predicate accepts.
  std::optional<ARPFrame> Next(const std::function<bool(const ARPFrame&)>& accept,
                               std::chrono::milliseconds deadline = std::chrono::milliseconds(3000)) const {
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd wait{.fd = fd_, .events = POLLIN, .revents = 0};
      if (poll(&wait, 1, static_cast<int>(left)) <= 0) continue;
      std::array<uint8_t, 64> bytes{};
      sockaddr_ll from{};
      socklen_t fromLength = sizeof from;
      const ssize_t size =
          recvfrom(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (size <= 0 || from.sll_pkttype == PACKET_OUTGOING) continue;
      const std::optional<ARPFrame> frame = ReadARPFrame(std::span(bytes).first(static_cast<size_t>(size)));
      if (frame && accept(*frame)) return frame;
    }
  }
  // The request the stack sends for `target`.
  std::optional<ARPFrame> RequestFor(const IPv4Bytes& target) const {
    return Next([&](const ARPFrame& f) { return f.body.operation == kARPOpRequest && f.body.targetIP == target; });
  }
  void Send(const ARPFrame& frame) const {
    std::array<uint8_t, kARPFrameBytes> bytes{};
    WriteARPFrame(frame, bytes);
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_ARP);
    link.sll_ifindex = ifIndex_;
    link.sll_halen = kMACBytes;
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&link), sizeof link);
  }

 private:
  int ifIndex_;
  int fd_ = -1;
};

ARPFrame Frame(uint16_t operation, const MACAddress& senderMAC, const IPv4Bytes& senderIP, const ARPFrame& request) {
  return ARPFrame{.destination = request.source,
                  .source = senderMAC,
                  .etherType = kEtherTypeARP,
                  .body = {.hardwareType = kARPHardwareEthernet,
                           .protocolType = kARPProtocolIPv4,
                           .hardwareLength = kMACBytes,
                           .protocolLength = 4,
                           .operation = operation,
                           .senderMAC = senderMAC,
                           .senderIP = senderIP,
                           .targetMAC = request.source,
                           .targetIP = request.body.senderIP}};
}

class ARPOnVeth : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RunIp({"link", "add", kStackEnd, "type", "veth", "peer", "name", kPeerEnd}), 0)
        << "veth links and the ip tool are needed";
    ASSERT_EQ(RunIp({"link", "add", kOtherStackEnd, "type", "veth", "peer", "name", kOtherPeerEnd}), 0);
    ASSERT_EQ(RunIp({"addr", "add", "10.9.0.1/24", "dev", kStackEnd}), 0);
    ASSERT_EQ(RunIp({"addr", "add", "10.9.0.2/24", "dev", kPeerEnd}), 0);
    ASSERT_EQ(RunIp({"addr", "add", "10.8.0.1/24", "dev", kOtherStackEnd}), 0);
    for (const char* link : {kStackEnd, kPeerEnd, kOtherStackEnd, kOtherPeerEnd}) {
      ASSERT_EQ(RunIp({"link", "set", link, "up"}), 0);
    }
    for (const char* link : {kStackEnd, kPeerEnd, kOtherStackEnd, kOtherPeerEnd}) {
      ASSERT_TRUE(AwaitCarrier(link)) << link;
    }
  }
  // A veth end carries frames only once both ends are up and its carrier is reported.
  static bool AwaitCarrier(const char* link) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const std::string path = std::string("/sys/class/net/") + link + "/operstate";
    while (std::chrono::steady_clock::now() < until) {
      std::ifstream state(path);
      std::string word;
      if (state >> word && word == "up") return true;
      std::this_thread::yield();
    }
    return false;
  }
  void SetUp() override {
    std::strncpy(G_apu8IFName[kNic], kStackEnd, kNICNameBytes - 1);
    ASSERT_EQ(RunIp({"neigh", "flush", "dev", kStackEnd}), 0);
  }
  static uint32_t Resolve(const IPv4Bytes& address, MACAddress* mac) {
    return ARPPacketSend(kNic, mac->data(), address.data());
  }
};

// Both ends live in one namespace, where the peer's kernel takes the stack's address for a martian source and
// stays silent; the tap answers as the neighbour.
TEST_F(ARPOnVeth, ANeighbourIsResolvedByABroadcastRequest) {
  const ARPTap peer(kPeerEnd);
  ASSERT_TRUE(peer.Ok());
  std::optional<ARPFrame> request;
  std::thread neighbour([&] {
    request = peer.RequestFor(kPeerIP);
    if (request) peer.Send(Frame(kARPOpReply, kAnswerMAC, kPeerIP, *request));
  });
  MACAddress mac{};
  const uint32_t result = Resolve(kPeerIP, &mac);
  neighbour.join();
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(mac, kAnswerMAC);

  ASSERT_TRUE(request);
  const MACAddress stackMAC = MACOf(kStackEnd);
  EXPECT_EQ(request->destination, (MACAddress{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(request->source, stackMAC);
  EXPECT_EQ(request->etherType, kEtherTypeARP);
  EXPECT_EQ(request->body.hardwareType, kARPHardwareEthernet);
  EXPECT_EQ(request->body.protocolType, kARPProtocolIPv4);
  EXPECT_EQ(request->body.hardwareLength, kMACBytes);
  EXPECT_EQ(request->body.protocolLength, 4);
  EXPECT_EQ(request->body.senderMAC, stackMAC);
  EXPECT_EQ(request->body.senderIP, kStackIP);
  EXPECT_EQ(request->body.targetMAC, kNoMAC);
}

TEST_F(ARPOnVeth, ARequestForTheOwnAddressIsAGratuitousARPAndGivesTheOwnMAC) {
  const ARPTap peer(kPeerEnd);
  ASSERT_TRUE(peer.Ok());
  MACAddress mac{};
  EXPECT_EQ(Resolve(kStackIP, &mac), 0u);
  EXPECT_EQ(mac, MACOf(kStackEnd));
  const std::optional<ARPFrame> gratuitous = peer.RequestFor(kStackIP);
  ASSERT_TRUE(gratuitous);
  EXPECT_EQ(gratuitous->body.senderIP, kStackIP);
  EXPECT_EQ(gratuitous->body.senderMAC, MACOf(kStackEnd));
}

// Before the answer of the address asked come: its answer on another link, a reply of another address, and a
// request of the address asked; none of them is the answer.
TEST_F(ARPOnVeth, OnlyAReplyFromTheAddressAskedOnTheLinkAskedCounts) {
  const ARPTap peer(kPeerEnd);
  const ARPTap otherPeer(kOtherPeerEnd);
  ASSERT_TRUE(peer.Ok() && otherPeer.Ok());
  std::thread neighbour([&] {
    const std::optional<ARPFrame> request = peer.RequestFor(kSilentIP);
    if (!request) return;
    otherPeer.Send(Frame(kARPOpReply, kWrongMAC, kSilentIP, *request));
    peer.Send(Frame(kARPOpReply, kWrongMAC, kStrangerIP, *request));
    peer.Send(Frame(kARPOpRequest, kWrongMAC, kSilentIP, *request));
    peer.Send(Frame(kARPOpReply, kAnswerMAC, kSilentIP, *request));
  });
  MACAddress mac{};
  const uint32_t result = Resolve(kSilentIP, &mac);
  neighbour.join();
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(mac, kAnswerMAC);
}

TEST_F(ARPOnVeth, WithoutTheReplyOfTheAddressAskedTheMACIsZeroAndTheResultZero) {
  const ARPTap peer(kPeerEnd);
  ASSERT_TRUE(peer.Ok());
  std::thread neighbour([&] {
    const std::optional<ARPFrame> request = peer.RequestFor(kSilentIP);
    if (!request) return;
    peer.Send(Frame(kARPOpRequest, kWrongMAC, kStrangerIP, *request));
    peer.Send(Frame(kARPOpReply, kWrongMAC, kStrangerIP, *request));
  });
  MACAddress mac = kWrongMAC;
  const uint32_t result = Resolve(kSilentIP, &mac);
  neighbour.join();
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(mac, kNoMAC);
}

TEST_F(ARPOnVeth, AnAddressInTheKernelCacheIsTakenFromThere) {
  ASSERT_EQ(
      RunIp({"neigh", "replace", "10.9.0.50", "lladdr", "02:00:00:00:00:50", "dev", kStackEnd, "nud", "permanent"}), 0);
  MACAddress mac{};
  EXPECT_EQ(Resolve(IPv4Bytes{10, 9, 0, 50}, &mac), 0u);
  EXPECT_EQ(mac, kCachedMAC);  // nobody on the link has this address: only the cache knows it
}

TEST_F(ARPOnVeth, AnInterfaceThatIsDownOrUnknownLeavesTheMACUntouched) {
  ASSERT_EQ(RunIp({"link", "set", kStackEnd, "down"}), 0);
  MACAddress mac = kWrongMAC;
  EXPECT_NE(Resolve(kPeerIP, &mac), 0u);
  EXPECT_EQ(mac, kWrongMAC);
  ASSERT_EQ(RunIp({"link", "set", kStackEnd, "up"}), 0);

  std::strncpy(G_apu8IFName[kNic], "nosuch0", kNICNameBytes - 1);
  EXPECT_NE(Resolve(kPeerIP, &mac), 0u);
  EXPECT_EQ(mac, kWrongMAC);
  EXPECT_NE(ARPPacketSend(kNICNameCount, mac.data(), kPeerIP.data()), 0u);
  EXPECT_EQ(mac, kWrongMAC);
}

}  // namespace
