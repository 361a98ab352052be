// The adapter's operations on the kernel of the test's namespace, after the network start: address checks,
// routes of "/proc/net/route", the ARP cache, the IPv4 header options, DHCP and VLAN state, and the
// BMC-generated ARPs seen from the far end of the board's link.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "network/arp.h"
#include "network/delayed_apply.h"
#include "network/lan_adapter.h"
#include "network/net_layer.h"
#include "platform/network_manager.h"

namespace {

constexpr uint32_t kBoardAddress = 0xC0000202;  // 192.0.2.2, the board's factory address on eth0
constexpr uint32_t kBoardGateway = 0xC0000201;
constexpr uint32_t kBoardMask = 0xFFFFFF00;

// Turns dotted text into a host-order number. A text that cannot be parsed is reported as a test
// failure, and the caller goes on with 0.
uint32_t Host(const char* text) {
  in_addr address{};
  EXPECT_EQ(inet_pton(AF_INET, text, &address), 1) << text;
  return ntohl(address.s_addr);
}

TEST(AdapterChecks, AddressesAndMasks) {
  struct Case {
    const char* text;
    uint32_t address;
    uint32_t mask;
  };
  constexpr Case kCases[] = {
      {"0.0.0.0", 1, 0},         {"192.0.2.2", 1, 0},     {"127.0.0.1", 0, 0},   {"224.0.0.1", 0, 0},
      {"255.255.255.255", 0, 1}, {"255.255.255.0", 0, 1}, {"255.0.255.0", 0, 0}, {"223.255.255.254", 1, 0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(simple_ip_validation(c.text), c.address) << c.text;
    uint8_t bytes[4];
    ConvertIPAddrDataToAu8MSB(Host(c.text), bytes);
    // The byte form must agree with the text form above, so both are held to the same expected
    // value.
    EXPECT_EQ(NetIsIPAddrValid(bytes), c.address) << c.text;
    EXPECT_EQ(NetMaskIsValid(bytes), c.mask) << c.text;
  }
  // Three parts are refused, although inet_aton would read this text as 192.0.0.2.
  EXPECT_EQ(simple_ip_validation("192.0.2"), kNetAddressInvalid);
  EXPECT_EQ(simple_ip_validation("not an address"), kNetAddressInvalid);
}

TEST(AdapterChecks, ByteOrders) {
  uint8_t msb[4];
  uint8_t lsb[4];
  ConvertIPAddrDataToAu8MSB(0x0A0B0C0D, msb);
  ConvertIPAddrDataToAu8LSB(0x0A0B0C0D, lsb);
  // Most significant byte first is network order, whatever the byte order of the machine.
  EXPECT_EQ(std::memcmp(msb, "\x0A\x0B\x0C\x0D", 4), 0);
  EXPECT_EQ(std::memcmp(lsb, "\x0D\x0C\x0B\x0A", 4), 0);
}

TEST(AdapterRoutes, HexAddressesOfTheRouteFile) {
  struct Case {
    const char* text;
    // Number of characters read, always 8 for a full address, or -1 when a digit is bad or
    // missing.
    int consumed;
    uint32_t address;  // host order
  };
  // The route file prints the network-order word as a number, so on a little-endian machine the
  // bytes appear reversed: 0102A8C0 is C0 A8 02 01, or 192.168.2.1. Lower-case digits count too.
  constexpr Case kCases[] = {{"0102A8C0", 8, 0xC0A80201},
                             {"0102a8c0", 8, 0xC0A80201},
                             {"00000000", 8, 0},
                             {"0102A8G0", -1, 0},
                             {"0102", -1, 0}};
  for (const Case& c : kCases) {
    sockaddr_in out{};
    EXPECT_EQ(NetHexToSockAddr(c.text, &out), c.consumed) << c.text;
    // After a refusal the output address is not looked at.
    if (c.consumed > 0) {
      EXPECT_EQ(out.sin_family, AF_INET);
      EXPECT_EQ(ntohl(out.sin_addr.s_addr), c.address) << c.text;
    }
  }
}

TEST(AdapterRoutes, ScanFormatFollowsTheHeader) {
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  std::fputs("Iface\tSpare\tGateway\n", file);
  // Writing left the position at the end of the file; the header has to be read from the start.
  std::rewind(file);
  // Pairs of a heading and its scan format, ended by a null pointer. The formats come out in the
  // order of the file's columns: Spare was not asked for and becomes the skipping %*s, and Missing
  // is not in the header and adds nothing.
  char* format = PROC_GEN_FMT("test", 0, file, "Iface", "%16s", "Gateway", "%128s", "Missing", "%d", nullptr);
  ASSERT_NE(format, nullptr);
  EXPECT_STREQ(format, "%16s %*s %128s");
  // The format is allocated for the caller, who has to free it.
  std::free(format);
  std::fclose(file);
}

// Reloads the table before searching, so the answer reflects the kernel's routes at this moment.
// Addresses are stored in network order. A route past the table's capacity is not found even when
// the kernel has it.
bool RecordedRoute(uint32_t destination, uint32_t mask, const char* ifName) {
  NetGetRouteTable();
  const RouteTable& table = NetRouteTable();
  for (uint32_t i = 0; i < table.count; ++i) {
    const RouteEntry& route = table.routes[i];
    if (ntohl(route.destination) == destination && ntohl(route.mask) == mask && std::strcmp(route.ifName, ifName) == 0)
      return true;
  }
  return false;
}

// Ends as it began: eth0 on the board's address with its network and default routes.
TEST(AdapterRoutes, AddRecordClearAndSetAgain) {
  // The default route may be on any interface; every NIC sees it.
  EXPECT_EQ(static_cast<uint32_t>(NetGetGateWayAddress(0)), kBoardGateway);
  EXPECT_EQ(static_cast<uint32_t>(NetGetGateWayAddress(3)), kBoardGateway);

  NetAddRouteEntry(0, htonl(Host("10.1.2.3")), htonl(Host("255.255.0.0")), 0);
  EXPECT_TRUE(RecordedRoute(Host("10.1.0.0"), Host("255.255.0.0"), "eth0"));

  // The shift binds before the OR: net 2 gives 0x0A020000, which is 10.2.0.0. These twelve routes
  // alone overfill the table.
  for (uint32_t net = 2; net <= 13; ++net) NetAddRouteEntry(0, htonl(0x0A000000 | net << 16), htonl(0xFFFF0000), 0);
  NetGetRouteTable();
  EXPECT_EQ(NetRouteTable().count, kRouteEntries);  // more than ten in the file: the first ten

  // Clearing takes the recorded routes away, again and again until none of eth0's is left.
  for (int pass = 0; pass < 3; ++pass) NetClearRouteTable(0);
  EXPECT_EQ(NetGetGateWayAddress(0), 0);
  EXPECT_FALSE(RecordedRoute(Host("10.1.0.0"), Host("255.255.0.0"), "eth0"));

  // Puts back the address and routes that the later tests rely on, hence the ASSERT.
  ASSERT_EQ(NetIPConfigSet(0, kBoardAddress, kBoardMask, kBoardGateway), kNetOk);
  EXPECT_EQ(NetGetIPAddress(0), kBoardAddress);
  EXPECT_EQ(NetGetNetMask(0), kBoardMask);
  EXPECT_EQ(static_cast<uint32_t>(NetGetGateWayAddress(0)), kBoardGateway);
  EXPECT_TRUE(RecordedRoute(Host("192.0.2.0"), kBoardMask, "eth0"));
}

// False both when the cache has no entry and when the entry holds another MAC, so the tests can
// use it for presence and for content.
bool CachedMAC(uint32_t address, const MACAddress& expected) {
  uint8_t mac[kMACBytes] = {};
  if (GetMACFromARPEntry("eth0", htonl(address), mac) != kARPOk) return false;
  return std::memcmp(mac, expected.data(), kMACBytes) == 0;
}

TEST(AdapterARP, PermanentEntriesAndTheGatewayEntry) {
  constexpr MACAddress kNeighbour{0x02, 0x00, 0x00, 0x00, 0x00, 0x77};
  constexpr MACAddress kZero{};
  const uint32_t neighbour = Host("192.0.2.77");
  // An all-zero MAC must not become a cache entry; the same call with a real one does.
  ArpCacheSet(0, neighbour, kZero.data());
  EXPECT_FALSE(CachedMAC(neighbour, kZero));
  ArpCacheSet(0, neighbour, kNeighbour.data());
  EXPECT_TRUE(CachedMAC(neighbour, kNeighbour));
  uint8_t found[kMACBytes] = {};
  // Takes the address in host order, as ArpCacheSet does, while the lookup in CachedMAC needs
  // network order.
  ArpCacheFind(0, neighbour, found);
  EXPECT_EQ(std::memcmp(found, kNeighbour.data(), kMACBytes), 0);
  ArpCacheDel(0, neighbour);
  EXPECT_FALSE(CachedMAC(neighbour, kNeighbour));

  constexpr MACAddress kGatewayMAC{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  // One call has two effects, checked in turn: the kernel's cache entry for the configured gateway
  // and the copy in the NIC's block.
  ASSERT_EQ(NetGatewayMACAddrSet(0, kGatewayMAC.data()), kNetOk);
  EXPECT_TRUE(CachedMAC(kBoardGateway, kGatewayMAC));
  EXPECT_EQ(std::memcmp(NetNICBlock(0)->gatewayMAC, kGatewayMAC.data(), kMACBytes), 0);
  EXPECT_EQ(NetGatewayMACAddrSet(7, kGatewayMAC.data()), kNetFailure);
}

TEST(AdapterHeader, TTLZeroIsRefusedByTheKernel) {
  // Linux takes a time to live from 1 to 255 for this option and rejects 0.
  EXPECT_EQ(NetSetIPV4Header(0, 0, 0x40, 0x10), kNetFailure);
  ASSERT_EQ(NetSetIPV4Header(0, 0x21, 0x40, 0x10), kNetOk);
  int ttl = 0;
  socklen_t length = sizeof ttl;
  // Read back from the shared socket, because the value must have reached the kernel and not just
  // a record.
  ASSERT_EQ(getsockopt(G_Socket, IPPROTO_IP, IP_TTL, &ttl, &length), 0);
  EXPECT_EQ(ttl, 0x21);
  EXPECT_EQ(NetGetIPV4Header(), 0u);
}

// On an interface the kernel does not have, each operation prints its own error line with the kernel's reason.
TEST(AdapterErrors, EachFailingOperationNamesItselfAndTheKernelsReason) {
  // The last name slot is borrowed, so that eth0 keeps its name for the other tests.
  constexpr uint8_t kNic = kNICNameCount - 1;
  // A copy, since the next line overwrites the name in the table.
  const std::string saved = G_apu8IFName[kNic];
  NetUpdateNICName(kNic, "absent0");
  const std::string reason = std::string(" - ") + std::strerror(ENODEV) + "\n";
  struct Case {
    const char* operation;
    // Lambdas without captures convert to this pointer; kNic is constexpr, so they can use it
    // without capturing it.
    void (*call)();
  };
  const Case cases[] = {
      {"NetGetIPAddress", [] { EXPECT_EQ(NetGetIPAddress(kNic), 0u); }},
      {"NetGetNetMask", [] { EXPECT_EQ(NetGetNetMask(kNic), 0u); }},
      {"NetSetIPAddress", [] { EXPECT_EQ(NetSetIPAddress(kNic, htonl(kBoardAddress)), kNetFailure); }},
      {"VirtualGetMACAddress",
       [] {
         // NetGetMACAddress reports its error under the name VirtualGetMACAddress, which is why
         // the expected text differs from the call.
         uint8_t mac[kLANMACBytes] = {};
         EXPECT_EQ(NetGetMACAddress(kNic, mac), kNetFailure);
       }},
      {"NetGetVLANIPAddress", [] { EXPECT_EQ(NetGetVLANIPAddress(kNic), 0u); }},
      {"NetSetVLANIPAddress", [] { EXPECT_EQ(NetSetVLANIPAddress(kNic, htonl(kBoardAddress)), kNetFailure); }},
      {"NetIPConfigSet",
       [] { EXPECT_EQ(NetIPConfigSet(kNic, kBoardAddress, kBoardMask, kBoardGateway), kNetFailure); }},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    c.call();
    // The whole output is compared, so each call must print exactly one line, such as "Error at
    // NetGetIPAddress() - No such device".
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string("Error at ") + c.operation + "()" + reason);
  }
  NetUpdateNICName(kNic, saved.c_str());
}

TEST(AdapterState, DHCPVLANAndNames) {
  EXPECT_EQ(NetDHCPState(1), kDHCPStopped);
  NetDHCPStart(1);
  EXPECT_EQ(NetDHCPState(1), kDHCPRunning);
  NetDHCPStop(1);
  // Stopping a client that is already stopped must leave the state as it is.
  NetDHCPStop(1);
  EXPECT_EQ(NetDHCPState(1), kDHCPStopped);
  // NIC 5 is out of range and a null name is refused, each with otherwise good arguments.
  EXPECT_EQ(NetDHCPSetName(5, "bmc"), kNetFailure);
  EXPECT_EQ(NetDHCPSetName(0, nullptr), kNetFailure);
  EXPECT_EQ(NetDHCPSetName(0, "bmc"), kNetOk);

  EXPECT_EQ(NetVLANId(1), kBuiltInVLANId);
  ASSERT_EQ(NetVLANSetID(1, 100), kNetOk);  // off: only kept
  EXPECT_EQ(NetVLANId(1), 100u);
  EXPECT_FALSE(NetVLANEnabled(1));
  EXPECT_EQ(NetVLANSetID(4, 100), kNetFailure);

  NetUpdateNICName(1, "eth1");
  EXPECT_STREQ(G_apu8IFName[1], "eth1");
  // Only the number is moved on, by one NIC block; nothing is read at this address.
  uintptr_t holder = 0x1000;
  NetShiftMemPtr(0, &holder);
  EXPECT_EQ(holder, 0x1000u + kNICBlockBytes);
}

// A packet socket on the far end of the board's link.
class PeerTap {
 public:
  PeerTap() : fd_(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ARP))) {
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_ARP);
    link.sll_ifindex = static_cast<int>(if_nametoindex("eth0-peer"));
    // An unknown interface has index 0, and binding to 0 would listen on every interface, so that
    // case counts as a failure.
    bound_ = link.sll_ifindex > 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&link), sizeof link) == 0;
  }
  ~PeerTap() { close(fd_); }
  // A copy would close the same descriptor twice.
  PeerTap(const PeerTap&) = delete;
  PeerTap& operator=(const PeerTap&) = delete;
  bool Ok() const { return fd_ >= 0 && bound_; }

  // The first gratuitous ARP of `address` (host order) before the deadline.
  bool Announces(uint32_t address, std::chrono::milliseconds deadline) const {
    IPv4Bytes own{};
    const uint32_t networkOrder = htonl(address);
    // The frame holds addresses as bytes in network order, so the wanted one is brought into that
    // form once, before the loop.
    std::memcpy(own.data(), &networkOrder, own.size());
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd wait{.fd = fd_, .events = POLLIN, .revents = 0};
      if (poll(&wait, 1, static_cast<int>(left)) <= 0) continue;
      // An ARP frame has 14 bytes of Ethernet header and 28 of body, so 64 bytes hold it even when
      // padded to 60.
      std::array<uint8_t, 64> bytes{};
      const ssize_t size = recv(fd_, bytes.data(), bytes.size(), 0);
      if (size <= 0) continue;
      const std::optional<ARPFrame> frame = ReadARPFrame(std::span(bytes).first(static_cast<size_t>(size)));
      // A gratuitous ARP is a request in which the sender asks for its own address, so both IP
      // fields must match. Other ARP traffic on the link is passed over until the deadline.
      if (frame && frame->body.operation == kARPOpRequest && frame->body.senderIP == own && frame->body.targetIP == own)
        return true;
    }
  }

 private:
  int fd_;
  bool bound_ = false;
};

// The manager's interface 1 shows the effect of the ARP control that the test sets on NIC 0.
uint8_t ArpReplySetting() {
  NetIfConfig config{};
  EXPECT_EQ(qorv_porlux_ifconfget(1, &config), kNetMgrOk);
  return config.arpReply;
}

// Interval 3 (2 s); the gratuitous ARP runs with bit 0 and stops without it; bit 1 is the manager's setting.
TEST(AdapterARP, ControlBitsDriveTheGratuitousARPAndTheReplies) {
  const PeerTap peer;
  ASSERT_TRUE(peer.Ok());
  ASSERT_EQ(ARPSetBMCARPControl(0, kArpGratuitous | kArpReplies), kDelayedApplyOk);
  // The window is longer than two intervals of 2 s, so one late announcement does not fail the
  // test.
  EXPECT_TRUE(peer.Announces(kBoardAddress, std::chrono::milliseconds(4500)));

  ASSERT_EQ(ARPSetBMCARPControl(0, kArpReplies), kDelayedApplyOk);
  // Silence can only be shown by waiting the window out, so this line takes the full 4.5 seconds
  // when it succeeds.
  EXPECT_FALSE(peer.Announces(kBoardAddress, std::chrono::milliseconds(4500)));
  // Dropping the gratuitous bit must leave the replies on; the two bits act separately.
  EXPECT_EQ(ArpReplySetting(), kNetArpReplyOn);

  ASSERT_EQ(ARPSetBMCARPControl(0, 0), kDelayedApplyOk);
  EXPECT_EQ(ArpReplySetting(), kNetArpReplyOff);
  // Switches both on again from the all-off state, which shows that the announcements can restart.
  ASSERT_EQ(ARPSetBMCARPControl(0, kArpGratuitous | kArpReplies), kDelayedApplyOk);
  EXPECT_EQ(ArpReplySetting(), kNetArpReplyOn);
  EXPECT_TRUE(peer.Announces(kBoardAddress, std::chrono::milliseconds(4500)));
}

}  // namespace
