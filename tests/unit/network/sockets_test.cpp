// The socket wrappers, byte order and debug printer of the network layer, and the VLAN calls as far as this
// kernel allows: it has no 802.1Q support, so VLAN interfaces cannot be made here and only the refusals and
// the names the calls use can be seen.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "network/net_layer.h"
#include "network/vlan.h"
#include "network_fixture.h"

namespace {

// Outside the range of Linux error numbers, so finding it again shows that no system call failed
// in between.
constexpr int kUntouchedErrno = 12345;

TEST(SocketWrappers, AFamilyOtherThanIPv4OrIPv6MakesNoSystemCall) {
  const int udp = Socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(udp, 0);
  sockaddr_un local{};
  local.sun_family = AF_UNIX;
  // The wrappers take the address through a pointer to a pointer, hence this named variable whose
  // own address can be passed.
  const auto* generic = reinterpret_cast<const sockaddr*>(&local);
  const char byte = 1;

  errno = kUntouchedErrno;
  EXPECT_EQ(Bind(udp, &generic, sizeof local), -1);
  EXPECT_EQ(Sendto(udp, &byte, 1, 0, &generic), -1);
  // One reading covers both refusals, since a failed system call in either would have replaced the
  // value.
  EXPECT_EQ(errno, kUntouchedErrno);
  int reuse = 0;
  socklen_t size = sizeof reuse;
  ASSERT_EQ(getsockopt(udp, SOL_SOCKET, SO_REUSEADDR, &reuse, &size), 0);
  EXPECT_EQ(reuse, 0);  // not even the option was set
  Close(udp);
}

TEST(SocketWrappers, BindSetsAddressReuseAndTakesItsLengthFromTheFamily) {
  const int udp = Socket(AF_INET, SOCK_DGRAM, 0);
  const int peer = Socket(AF_INET, SOCK_DGRAM, 0);
  // The port stays 0, so the kernel picks a free one; getsockname reads it back below for the peer
  // to send to.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto* generic = reinterpret_cast<const sockaddr*>(&local);
  ASSERT_EQ(Bind(udp, &generic, 0), 0);  // the length given is ignored
  int reuse = 0;
  socklen_t size = sizeof reuse;
  ASSERT_EQ(getsockopt(udp, SOL_SOCKET, SO_REUSEADDR, &reuse, &size), 0);
  EXPECT_EQ(reuse, 1);

  sockaddr_in bound{};
  socklen_t boundSize = sizeof bound;
  ASSERT_EQ(getsockname(udp, reinterpret_cast<sockaddr*>(&bound), &boundSize), 0);
  const auto* destination = reinterpret_cast<const sockaddr*>(&bound);
  const char sent[] = "rmcp";
  // The size is 5, four letters and the terminating null, so the received bytes can be compared as
  // a string.
  EXPECT_EQ(Sendto(peer, sent, sizeof sent, 0, &destination), static_cast<ssize_t>(sizeof sent));

  char received[16] = {};
  sockaddr_storage from{};
  sockaddr* fromAddress = reinterpret_cast<sockaddr*>(&from);
  EXPECT_EQ(Recvfrom(udp, received, sizeof received, 0, &fromAddress), static_cast<ssize_t>(sizeof sent));
  EXPECT_STREQ(received, "rmcp");
  EXPECT_EQ(from.ss_family, AF_INET);
  Close(udp);
  Close(peer);
}

TEST(SocketWrappers, AFailedConnectClosesTheSocket) {
  const int tcp = Socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(tcp, 0);
  // Port 9 on loopback is expected to have no listener, so the connection is refused at once. Port
  // and address are stored in network order.
  const NetIPv4Address nobody{AF_INET, htons(9), htonl(INADDR_LOOPBACK)};
  ::testing::internal::CaptureStderr();
  EXPECT_NE(Connect(tcp, &nobody), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Bind Error!(127.0.0.1:9) "), std::string::npos);
  // fcntl fails with EBADF on a descriptor that is no longer open. The caller must not close it
  // again, because the number may by then belong to another file; this test therefore has no
  // Close.
  EXPECT_EQ(fcntl(tcp, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(ByteOrder, SwapsTheBytes) {
  EXPECT_EQ(HtoNS(0x1234), 0x3412);
  EXPECT_EQ(NtoHS(0x3412), 0x1234);
  // The bytes 12 34 56 78 come out as 78 56 34 12; NtoHL below turns them back, so each function
  // undoes the other.
  EXPECT_EQ(HtoNL(0x12345678u), 0x78563412u);
  EXPECT_EQ(NtoHL(0x78563412u), 0x12345678u);
  EXPECT_EQ(HtoNL(0x0A010203u), htonl(0x0A010203u));  // this platform is little-endian, as the target
}

TEST(DebugMessages, OnlyErrorLevelsReachStandardError) {
  ::testing::internal::CaptureStderr();
  // A lower level is more serious: 3 and kLanDebugTrace stay silent, kLanDebugError and 0 print.
  // Comparing the whole output also catches an added prefix or a changed order.
  LAN_DEBUG_MSG(3, "trace %d\n", 3);
  LAN_DEBUG_MSG(kLanDebugTrace, "trace %d\n", 2);
  LAN_DEBUG_MSG(kLanDebugError, "error %d\n", 1);
  LAN_DEBUG_MSG(0, "error %d\n", 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error 1\nerror 0\n");
}

TEST(VLANNames, AreInterfaceDotIdCutToFifteenCharacters) {
  EXPECT_EQ(VLANInterfaceName("eth0", 4094), "eth0.4094");
  EXPECT_EQ(VLANInterfaceName("eth1", 5), "eth1.5");
  // Linux interface names have room for 15 characters and a null. Twelve letters and the dot leave
  // two places, so 4094 is cut to 40.
  EXPECT_EQ(VLANInterfaceName("abcdefghijkl", 4094), "abcdefghijkl.40");
}

// The VLAN functions work through the global G_Socket, so each test gets a fresh control socket
// there and gives it up afterwards.
class VLANCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    G_Socket = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(G_Socket, 0);
    // Records left by earlier tests could otherwise satisfy a WaitFor of this one.
    SystemLogReader::Instance().Drain();
  }
  void TearDown() override {
    // After the test that has already set G_Socket to -1, this close merely fails with EBADF.
    close(G_Socket);
    G_Socket = -1;
  }
};

TEST_F(VLANCalls, RefusalsAreResultOneWithTheirLogLines) {
  SystemLogReader& log = SystemLogReader::Instance();
  EXPECT_EQ(AddVLAN("nosuch0", 5), kVLANFailure);
  // The ioctl line is awaited before the line naming the interface; in the other order WaitFor
  // would drop the first while looking for the second.
  EXPECT_TRUE(log.WaitFor("AddVLAN() ioctl(SIOCSIFVLAN) error!"));
  EXPECT_TRUE(log.WaitFor("ERROR: trying to add VLAN #5 to IF -:nosuch0:-  error: "));

  EXPECT_EQ(RemoveVLAN("eth0", 4094), kVLANFailure);
  EXPECT_TRUE(log.WaitFor("RemoveVLAN() ioctl(SIOCSIFVLAN) error!"));

  // The priority is mapped on the VLAN interface, named as RemoveVLAN names it.
  EXPECT_EQ(SetVLANPriority("abcdefghijkl", 4094, 7), kVLANFailure);
  EXPECT_TRUE(log.WaitFor("SetVLANPriority() ioctl(SIOCSIFVLAN) error!"));
  // The name in the log shows the cut: abcdefghijkl with ID 4094 is addressed as abcdefghijkl.40.
  EXPECT_TRUE(log.WaitFor("ERROR: trying to set VLAN -:abcdefghijkl.40:-  error: "));
}

TEST_F(VLANCalls, WithoutTheControlSocketEveryCallFails) {
  // Closed before the variable is overwritten, as TearDown could no longer reach the descriptor.
  close(G_Socket);
  G_Socket = -1;
  EXPECT_EQ(AddVLAN("lo", 2), kVLANFailure);
  EXPECT_EQ(RemoveVLAN("lo", 2), kVLANFailure);
  EXPECT_EQ(SetVLANPriority("lo", 2, 1), kVLANFailure);
}

}  // namespace
