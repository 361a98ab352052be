// The RMCP UDP sockets of a LAN device, made on the loopback interface of the test's namespace (the IPv6 one on
// a link-local address put there for the tests), datagrams sent to recorded peers, and peers' address texts.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "network/interface_map.h"
#include "network/lan_channels.h"
#include "network/lan_records.h"
#include "network_fixture.h"

namespace {

// Index of the device under test in the descriptor table, the NIC records and the interface map
// alike.
constexpr uint8_t kDev = 0;
constexpr uint8_t kChannel = kLanChannelA;
constexpr uint32_t kLoopback = 0x7F000001;
// fe80::1, the address that SetUpTestSuite adds to the loopback interface.
constexpr std::array<uint8_t, 16> kLinkLocal{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
// fe80::2, which is put on no interface here, so binding to it fails.
constexpr std::array<uint8_t, 16> kAbsentLinkLocal{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02};

// The functions under test find a device through three globals. The fixture points the descriptor
// table and the NIC records at its own arrays, and copies the interface map before changing it so
// that TearDown can write the copy back. Some tests call SetUp again between cases to get fresh
// records and an empty log.
class UDPSockets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Done once for the suite, because adding an address that is already there makes the tool
    // fail. With nodad the address is usable at once; during duplicate detection an IPv6 address
    // cannot yet be bound.
    ASSERT_EQ(RunIp({"-6", "addr", "add", "fe80::1/64", "dev", "lo", "nodad"}), 0) << "the ip tool is needed";
  }
  void SetUp() override {
    std::memcpy(savedMap_, S_asLANAbsIfMap, sizeof savedMap_);
    descriptors_ = {};
    for (NICInfo& nic : nics_) {  // its address words are atomic: made anew, not assigned
      std::destroy_at(&nic);
      std::construct_at(&nic);
    }
    // Interface 1 is the first one, whose failed IPv6 bind is retried; the tests for other
    // outcomes replace it with 2 or kNoAbsIf.
    descriptors_[kDev].absIfId = 1;
    // The descriptors were just cleared, so the byte left out of the copy is the terminating null.
    std::strncpy(descriptors_[kDev].ifName, "lo", kIfNameBytes - 1);
    nics_[kDev].currentIPv4 = kLoopback;
    std::memcpy(nics_[kDev].ipv6Address, kLinkLocal.data(), kLinkLocal.size());
    G_psLANAbsIfDescTable = descriptors_.data();
    G_asNICInfo = nics_.data();
    // 0 selects the device's own address. The tests below also use 255 for the any address and 7
    // as a value that is refused.
    S_asLANAbsIfMap[kDev].ipv6ListenAddress = 0;
    SystemLogReader::Instance().Drain();
  }
  void TearDown() override {
    for (const int fd : opened_) close(fd);
    // The arrays belong to this fixture object and go away with it, so the globals must not keep
    // pointing at them.
    G_psLANAbsIfDescTable = nullptr;
    G_asNICInfo = nullptr;
    std::memcpy(S_asLANAbsIfMap, savedMap_, sizeof savedMap_);
  }
  // Passes the descriptor through and remembers it for TearDown, so it is closed even when an
  // ASSERT leaves the test early. A failed creation is not recorded.
  int32_t Keep(int32_t fd) {
    if (fd >= 0) opened_.push_back(fd);
    return fd;
  }
  // Tests that ask for port 0 get one chosen by the kernel; this reads it back in host order, as
  // the peer records take it.
  static uint16_t PortOf(int fd) {
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    return local.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port)
                                      : ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
  }
  static std::string Received(int fd) {
    char bytes[64] = {};
    const ssize_t size = recv(fd, bytes, sizeof bytes, 0);
    // An error or a timeout becomes a text that no test sends, so the comparison fails with a
    // readable message.
    return size < 0 ? "<nothing>" : std::string(bytes, static_cast<size_t>(size));
  }
  // To be called before Received: without a limit, recv would wait forever for a datagram that was
  // lost. After 3 seconds it fails instead.
  static void ReceiveWithin(int fd) {
    const timeval limit{.tv_sec = 3, .tv_usec = 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }

  // Three devices, 0 to 2, to match the three LAN rows of the channel table; index 3 is used as a
  // missing device.
  std::array<LANAbsIfDesc, 3> descriptors_{};
  std::array<NICInfo, 3> nics_{};
  LANAbsIfMapEntry savedMap_[kLANAbsIfMapRows]{};
  std::vector<int> opened_;
};

TEST_F(UDPSockets, IPv4SocketIsBoundToTheDeviceAddressAndReachedThroughAPeerRecord) {
  uint32_t bound = 0;
  const int32_t fd = Keep(UDPCreateInstance(kDev, kChannel, 0, &bound));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(bound, kLoopback);
  EXPECT_TRUE(SystemLogReader::Instance().WaitFor("[RMCP]: IPv4 address is binding OK! u8DevID=0, u8ChannelID=1"));
  ReceiveWithin(fd);

  const int client = Keep(socket(AF_INET, SOCK_DGRAM, 0));
  // The peer record is built from the host-order address and the port the kernel chose, so the
  // datagram goes to the socket under test.
  const UDPPeerAddress peer = UDPPeerFromIPv4(kLoopback, PortOf(fd));
  const uint8_t datagram[] = {'p', 'i', 'n', 'g'};
  EXPECT_EQ(UDPSendData(client, &peer, sizeof datagram, datagram), kUDPOk);
  EXPECT_EQ(Received(fd), "ping");
}

TEST_F(UDPSockets, IPv4SocketNeedsAnInterfaceAndAnAddressOnIt) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, because the lambdas work only on the records passed to
    // them.
    void (*prepare)(LANAbsIfDesc&, NICInfo&);
    const char* logged;
  };
  const Case cases[] = {
      {"no interface", [](LANAbsIfDesc& d, NICInfo&) { d.absIfId = kNoAbsIf; },
       "[RMCP]: mapped PORLUX AbsIf doesn't exist ! u8DevID=0, u8ChannelID=1, u16PortNum=6230"},
      {"no address", [](LANAbsIfDesc&, NICInfo& n) { n.currentIPv4 = 0; },
       "[RMCP]: IPv4 address is not ready ! u8DevID=0, u8ChannelID=1, u16PortNum=6230 IPAddr=[0x0]"},
      {"address elsewhere", [](LANAbsIfDesc&, NICInfo& n) { n.currentIPv4 = 0xC0000263; },
       "[RMCP]: Socket binding failed ! u8DevID=0, u8ChannelID=1, u16PortNum=6230, IPAddr=[0xc0000263]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the previous case's change and drains the log; otherwise the missing interface of the
    // first case would hide the other two failures.
    SetUp();
    c.prepare(descriptors_[kDev], nics_[kDev]);
    // A marker value: finding it unchanged shows that a failed creation leaves the caller's
    // address alone.
    uint32_t bound = 0xEEEEEEEE;
    EXPECT_EQ(UDPCreateInstance(kDev, kChannel, 6230, &bound), -1);
    EXPECT_EQ(bound, 0xEEEEEEEE);
    EXPECT_TRUE(SystemLogReader::Instance().WaitFor(c.logged));
  }
  // With no descriptor table there is no interface to look up, and the call has to fail rather
  // than read through the null pointer.
  G_psLANAbsIfDescTable = nullptr;
  EXPECT_EQ(UDPCreateInstance(kDev, kChannel, 6230, nullptr), -1);
  EXPECT_EQ(UDPCreateInstance(3, kChannel, 6230, nullptr), -1);  // no such device
}

// The transport compares what it is given with the device's address to decide on a rebind: the bytes of the
// address, not a socket address record.
TEST_F(UDPSockets, IPv6SocketOnTheOwnAddressGivesTheAddressBytesAndItsScope) {
  std::array<uint8_t, 16> bound{};
  const int32_t fd = Keep(UDPCreateInstance_IPv6(kDev, kChannel, 0, bound.data(), bound.size()));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(bound, kLinkLocal);
  sockaddr_in6 local{};
  socklen_t size = sizeof local;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size), 0);
  // A link-local address is valid only together with an interface, so the socket must carry the
  // loopback's index as its scope.
  EXPECT_EQ(local.sin6_scope_id, if_nametoindex("lo"));
  EXPECT_EQ(std::memcmp(&local.sin6_addr, kLinkLocal.data(), kLinkLocal.size()), 0);
  ReceiveWithin(fd);

  const int client = Keep(socket(AF_INET6, SOCK_DGRAM, 0));
  UDPPeerAddress peer{};
  peer.family = kPeerFamilyIPv6;
  std::memcpy(peer.address, kLinkLocal.data(), kLinkLocal.size());
  // The scope is kept byte-swapped in the record: on a little-endian machine index 1 is stored as
  // 0x01000000, and UDPSendData has to turn it back to reach the interface.
  peer.scopeId = ntohl(if_nametoindex("lo"));  // as a receive thread records it
  peer.port = PortOf(fd);
  const uint8_t datagram[] = {'v', '6'};
  EXPECT_EQ(UDPSendData(client, &peer, sizeof datagram, datagram), kUDPOk);
  EXPECT_EQ(Received(fd), "v6");
}

TEST_F(UDPSockets, IPv6SocketOnTheAnyAddressAndIPv6OnlyInListenModeTwo) {
  S_asLANAbsIfMap[kDev].ipv6ListenAddress = 255;
  S_asLANAbsIfMap[kDev].listenMode = kListenModeIPv6;
  std::array<uint8_t, 16> bound;
  // Filled with a marker so that the zeros expected below must have been written by the call.
  bound.fill(0xEE);
  const int32_t fd = Keep(UDPCreateInstance_IPv6(kDev, kChannel, 0, bound.data(), bound.size()));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(bound, (std::array<uint8_t, 16>{}));
  int only = 0;
  socklen_t size = sizeof only;
  ASSERT_EQ(getsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, &size), 0);
  // Without this option an IPv6 socket on the any address can also take IPv4 traffic for its port.
  EXPECT_EQ(only, 1);
}

TEST_F(UDPSockets, IPv6SocketRefusals) {
  // Neither 0 nor 255, so no listen address can be chosen and no socket is made.
  S_asLANAbsIfMap[kDev].ipv6ListenAddress = 7;
  EXPECT_EQ(UDPCreateInstance_IPv6(kDev, kChannel, 0, nullptr, 0), -1);

  // Sets the listen address back to 0; with 7 still there, the call would be refused before it
  // looked at the NIC's address.
  SetUp();
  std::memset(nics_[kDev].ipv6Address, 0, sizeof nics_[kDev].ipv6Address);
  EXPECT_EQ(UDPCreateInstance_IPv6(kDev, kChannel, 6230, nullptr, 0), -1);
  EXPECT_TRUE(SystemLogReader::Instance().WaitFor(
      "[RMCP]: IPv6 address is not ready ! u8DevID=0, u8ChannelID=1, u16PortNum=6230 IPAddr=[0x0]"));

  SetUp();
  descriptors_[kDev].absIfId = kNoAbsIf;
  EXPECT_EQ(UDPCreateInstance_IPv6(kDev, kChannel, 6230, nullptr, 0), -1);
  EXPECT_TRUE(SystemLogReader::Instance().WaitFor("[RMCP]: mapped PORLUX AbsIf doesn't exist !"));
}

// Only the first interface waits for its link; another one fails at its first bind.
TEST_F(UDPSockets, IPv6BindFailureOnAnotherInterfaceEndsAfterOneAttempt) {
  // The name stays lo and only the number changes, so the number alone decides that there is no
  // retry.
  descriptors_[kDev].absIfId = 2;
  std::memcpy(nics_[kDev].ipv6Address, kAbsentLinkLocal.data(), kAbsentLinkLocal.size());
  std::array<uint8_t, 16> bound;
  bound.fill(0xEE);
  EXPECT_EQ(UDPCreateInstance_IPv6(kDev, kChannel, 0, bound.data(), bound.size()), -1);
  // The 2 in this text is the interface number set above, not the device index, which is 0.
  EXPECT_TRUE(SystemLogReader::Instance().WaitFor("[RMCP]: Socket binding failed ! link is not ready, devid = 2"));
  EXPECT_EQ(bound[0], 0xEE);
}

// The first interface's link may still be coming up: its bind is tried 11 times, a second apart.
TEST_F(UDPSockets, IPv6BindFailureOnTheFirstInterfaceIsRetriedTenTimes) {
  std::memcpy(nics_[kDev].ipv6Address, kAbsentLinkLocal.data(), kAbsentLinkLocal.size());
  // Returns only after the last attempt, so this test takes about ten seconds. The log records
  // wait in the reader's socket meanwhile.
  EXPECT_EQ(UDPCreateInstance_IPv6(kDev, kChannel, 6230, nullptr, 0), -1);
  SystemLogReader& log = SystemLogReader::Instance();
  // Error 99 is EADDRNOTAVAIL on Linux: the address is on no interface.
  EXPECT_TRUE(
      log.WaitFor("[RMCP]: Socket binding failed ! u8DevID=0, u8ChannelID=1, u16PortNum=6230, "
                  "IPAddr=[fe80::2], errno = 99"));
  // The count starts at 0, so 10 belongs to the eleventh and last attempt. WaitFor skips the
  // records of the earlier ones.
  EXPECT_TRUE(log.WaitFor("[RMCP] : sin6_scope_id = 1, intf = lo, try_count= 10"));
}

TEST(UDPSend, AnUnknownFamilyOrNoPeerIsNotSent) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  UDPPeerAddress peer = UDPPeerFromIPv4(kLoopback, 9);
  // The record is valid until this line, so the family alone is the reason for the refusal.
  peer.family = 7;
  const uint8_t byte = 0;
  EXPECT_EQ(UDPSendData(fd, &peer, 1, &byte), kUDPFailed);
  EXPECT_EQ(UDPSendData(fd, nullptr, 1, &byte), kUDPFailed);
  close(fd);
}

// Takes the scope as an interface index and stores it swapped, as a receive thread does. The port
// stays 0, since the address text does not show it.
UDPPeerAddress IPv6Peer(std::array<uint8_t, 16> address, uint32_t scope) {
  UDPPeerAddress peer{};
  peer.family = kPeerFamilyIPv6;
  std::memcpy(peer.address, address.data(), address.size());
  peer.scopeId = ntohl(scope);
  return peer;
}

TEST(SessionIPText, IsTheNumericAddressAsAUserReadsIt) {
  struct Case {
    const char* name;
    UDPPeerAddress peer;
    // The size told to the function, which may be smaller than the real buffer of 64 bytes.
    uint32_t size;
    const char* text;
  };
  // The link-local text must carry no %lo suffix, and an IPv4-mapped address must lose its ::ffff:
  // prefix. In the last case a size of 8 leaves seven characters and the null: 2001:db.
  const Case cases[] = {
      {"IPv4", UDPPeerFromIPv4(0x0A010203, 623), 64, "10.1.2.3"},
      {"link-local without its interface", IPv6Peer(kLinkLocal, if_nametoindex("lo")), 64, "fe80::1"},
      {"IPv4-mapped as dotted", IPv6Peer({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 1, 2, 3}, 0), 64, "10.1.2.3"},
      {"global", IPv6Peer({0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34}, 0), 64, "2001:db8::1234"},
      {"cut to the buffer", IPv6Peer({0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34}, 0), 8,
       "2001:db"},
  };
  for (const Case& c : cases) {
    char text[64];
    // With the buffer full of x, a missing terminator shows up as extra letters in the comparison.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(SessionIPtoString(&c.peer, text, c.size), kUDPOk) << c.name;
    EXPECT_STREQ(text, c.text) << c.name;
  }
  UDPPeerAddress unknown = UDPPeerFromIPv4(1, 1);
  unknown.family = 7;
  char text[16];
  EXPECT_EQ(SessionIPtoString(&unknown, text, sizeof text), kUDPFailed);
  EXPECT_EQ(SessionIPtoString(nullptr, text, sizeof text), kUDPFailed);
  EXPECT_EQ(SessionIPtoString(&unknown, nullptr, sizeof text), kUDPFailed);
}

}  // namespace
