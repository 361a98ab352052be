// The RMCP transport over loopback: header rules and acknowledgements, the ASF presence pong, service
// creation and rebinding, and the send path's header.
#include "rmcp/rmcp.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dispatch/command_tables.h"
#include "rmcp/rmcp_internal.h"
#include "session/session_table.h"
#include "unit/session/datagrams.h"
#include "unit/session/lan_world.h"

namespace {

const uint16_t kPort = kPortOf[0];

class Rmcp : public ::testing::Test {
 protected:
  void SetUp() override { StartLanWorld(); }
  // The replies the console got to the datagram, up to the barrier's pong.
  std::vector<std::vector<uint8_t>> RepliesTo(const std::vector<uint8_t>& datagram) {
    return console_.RepliesTo(kPort, datagram);
  }
  Console console_;
};

// An IPMI-class body that the session layers answer: the proof that a datagram was handed on.
std::vector<uint8_t> WithAnsweredBody(std::vector<uint8_t> header) {
  const std::vector<uint8_t> body = V15Sessionless(0x00, GetAuthCapMessage());
  header.insert(header.end(), body.begin(), body.end());
  return header;
}

struct HeaderCase {
  const char* name;
  std::vector<uint8_t> datagram;
  std::vector<std::vector<uint8_t>> transportReplies;  // acknowledgements and pongs, in order
  bool handedOn;                                       // the session layer answered the body
};

const HeaderCase kHeaderCases[] = {
    {"three bytes", {0x06, 0x00, 0x05}, {}, false},
    {"version other than 06h", WithAnsweredBody({0x07, 0x00, 0xFF, 0x07}), {}, false},
    {"reserved byte set", WithAnsweredBody({0x06, 0x01, 0xFF, 0x07}), {}, false},
    {"bare IPMI header asking for an ack", {0x06, 0x00, 0x05, 0x07}, {{0x06, 0x00, 0x05, 0x87}}, false},
    {"an acknowledgement is never acknowledged", WithAnsweredBody({0x06, 0x00, 0x05, 0x87}), {}, false},
    {"IPMI class with ack wanted", WithAnsweredBody({0x06, 0x00, 0x09, 0x07}), {{0x06, 0x00, 0x09, 0x87}}, true},
    {"IPMI class without ack", WithAnsweredBody({0x06, 0x00, 0xFF, 0x07}), {}, true},
    {"other class is acked and dropped", WithAnsweredBody({0x06, 0x00, 0x03, 0x08}), {{0x06, 0x00, 0x03, 0x88}}, false},
    {"13-byte ping: ack, no pong",
     {0x06, 0x00, 0x07, 0x06, 0x00, 0x00, 0x11, 0xBE, 0x80, 0x01, 0x00, 0x00, 0x00},
     {{0x06, 0x00, 0x07, 0x86}},
     false},
    {"ping with tag FFh", {0x06, 0x00, 0xFF, 0x06, 0x00, 0x00, 0x11, 0xBE, 0x80, 0xFF, 0x00, 0x00}, {}, false},
    {"ping with another enterprise",
     {0x06, 0x00, 0xFF, 0x06, 0x00, 0x00, 0x11, 0xBF, 0x80, 0x01, 0x00, 0x00},
     {},
     false},
};

class RmcpHeader : public Rmcp, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(RmcpHeader, AcksAndHandsOn) {
  const HeaderCase& c = GetParam();
  std::vector<std::vector<uint8_t>> transport;
  size_t answers = 0;
  for (const auto& reply : RepliesTo(c.datagram)) {
    if (IsAuthCapAnswer(reply, 0x00)) {
      ++answers;
    } else {
      transport.push_back(reply);
    }
  }
  EXPECT_EQ(transport, c.transportReplies) << c.name;
  EXPECT_EQ(answers, c.handedOn ? 1u : 0u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Rules, RmcpHeader, ::testing::ValuesIn(kHeaderCases));

TEST_F(Rmcp, PongAnswersThePing) {
  const std::vector<std::vector<uint8_t>> replies = RepliesTo(AsfPing(0x21, 0x0C));
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0], (std::vector<uint8_t>{0x06, 0x00, 0x0C, 0x86}));
  const std::vector<uint8_t> pong{0x06, 0x00, 0x0C, 0x06, 0x00, 0x00, 0x11, 0xBE, 0x40, 0x21, 0x00, 0x10, 0x00, 0x00,
                                  0x11, 0xBE, 0x00, 0x00, 0x00, 0x00, 0x81, 0x00, 0,    0,    0,    0,    0,    0};
  EXPECT_EQ(replies[1], pong);
}

TEST_F(Rmcp, PongCarriesTheDcmiEnterpriseInDcmiMode) {
  // The mode is set once at start in the firmware. Here the answers around the ping order the change before
  // the receive thread handles it, and the restore after.
  const uint32_t saved = G_u32DcmiInitMode;
  const std::vector<uint8_t> request = WithAnsweredBody({0x06, 0x00, 0xFF, 0x07});
  ASSERT_EQ(RepliesTo(request).size(), 1u);
  G_u32DcmiInitMode = 2;
  const std::vector<std::vector<uint8_t>> replies = RepliesTo(AsfPing(0x22));
  G_u32DcmiInitMode = saved;
  ASSERT_EQ(replies.size(), 1u);
  ASSERT_EQ(replies[0].size(), 28u);
  EXPECT_EQ(std::vector<uint8_t>(replies[0].begin() + 12, replies[0].begin() + 16),
            (std::vector<uint8_t>{0x00, 0x00, 0x7E, 0xD9}));
}

TEST_F(Rmcp, SendPutsTheHeaderInFront) {
  UDPPeerAddress peer = UDPPeerFromIPv4(kLoopbackIPv4, console_.Port());
  uint8_t buffer[4 + 3] = {0xEE, 0xEE, 0xEE, 0xEE, 0x06, 0x01, 0x02};
  ASSERT_EQ(RMCPSendIPMIMsg(kChannelMain, &peer, 3, buffer + 4), 0u);
  const auto got = console_.Receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<uint8_t>{0x06, 0x00, 0xFF, 0x07, 0x06, 0x01, 0x02}));
  peer.family = 3;
  EXPECT_EQ(RMCPSendIPMIMsg(kChannelMain, &peer, 3, buffer + 4), 1u);
  peer.family = kPeerFamilyIPv6;
  EXPECT_EQ(RMCPSendIPMIMsg(kChannelMain, &peer, 3, buffer + 4), 1u) << "no IPv6 socket on this channel";
  EXPECT_EQ(RMCPSendIPMIMsg(kChannelSpare + 5, &peer, 3, buffer + 4), 1u) << "no service";
}

TEST_F(Rmcp, RawDataGoesOutUnchanged) {
  const UDPPeerAddress peer = UDPPeerFromIPv4(kLoopbackIPv4, console_.Port());
  const uint8_t raw[] = {1, 2, 3};
  ASSERT_EQ(IPMISessionCtrlSendRawData(kChannelMain, &peer, sizeof raw, raw), 0u);
  const auto got = console_.Receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(IPMISessionCtrlSendRawData(kChannelSpare + 5, &peer, sizeof raw, raw), 1u);
}

TEST_F(Rmcp, SecondServiceForAChannelIsRefused) {
  RMCPService* existing = RMCPServiceOf(kChannelMain);
  ASSERT_NE(existing, nullptr);
  const int32_t socket = existing->v4.socket.load();
  auto* other = static_cast<SessionTable*>(NewTableMemory());
  EXPECT_EQ(RMCPCreateService(0, kChannelMain, &other->rmcp), 1u);
  EXPECT_EQ(IPMISessionCtrlCreateService(kChannelMain, 0, 0, other), 1u);
  EXPECT_EQ(RMCPServiceOf(kChannelMain), existing);
  EXPECT_EQ(existing->v4.socket.load(), socket);
  EXPECT_TRUE(Barrier(console_, kPort)) << "the existing service still answers";
}

TEST_F(Rmcp, PortQueries) {
  uint16_t port = 0;
  ASSERT_EQ(RMCPGetPrimaryPortNum(kChannelMain, &port), 0u);
  EXPECT_EQ(port, kPort);
  EXPECT_EQ(RMCPIsPort623(kChannelMain), 0u);
  EXPECT_EQ(RMCPIsCmmMgntPort(kChannelMain), 0u);
  EXPECT_EQ(RMCPGetPrimaryPortNum(kChannelSpare + 5, &port), 1u);
}

TEST_F(Rmcp, SamePortWithoutForceTouchesNoSocketWithForceReopens) {
  RMCPService* service = RMCPServiceOf(kChannelMain);
  const uint32_t stateBefore = service->v4.state.load();
  ASSERT_EQ(RMCPSetPrimPortNum(kChannelMain, kPort, 0), 0u);
  EXPECT_EQ(service->v4.state.load(), stateBefore) << "no removal handshake ran";
  ASSERT_EQ(RMCPSetPrimPortNum(kChannelMain, kPort, 1), 0u);
  EXPECT_EQ(service->v4.state.load(), kListenerParked) << "the thread parked for the rebind and was woken";
  EXPECT_GT(service->v4.socket.load(), 0);
  EXPECT_TRUE(Barrier(console_, kPort)) << "the reopened socket answers";
}

TEST_F(Rmcp, ServiceWithoutAddressOpensAtReset) {
  void* memory = NewTableMemory();
  ASSERT_EQ(IPMISessionCtrlCreateService(kChannelLate, 1, 0, memory), 0u) << "no address yet is no failure";
  RMCPService* service = RMCPServiceOf(kChannelLate);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->v4.socket.load(), kRMCPSocketClosed);
  uint16_t port = 0;
  EXPECT_EQ(RMCPGetPrimaryPortNum(kChannelLate, &port), 1u);
  SetDeviceIPv4(1, kLoopbackIPv4);
  ASSERT_EQ(RMCPResetService(kChannelLate, 0), 0u);
  ASSERT_EQ(RMCPGetPrimaryPortNum(kChannelLate, &port), 0u);
  EXPECT_EQ(port, kPortOf[1]);
  EXPECT_TRUE(Barrier(console_, kPortOf[1]));
}

TEST_F(Rmcp, RemovalParksTheThreadAndClosesTheSocket) {
  ASSERT_EQ(IPMISessionCtrlCreateService(kChannelSpare, 2, 0, NewTableMemory()), 0u);
  ASSERT_TRUE(Barrier(console_, kPortOf[2]));
  ASSERT_EQ(RMCPRemoveService(kChannelSpare), 0u);
  RMCPService* service = RMCPServiceOf(kChannelSpare);
  EXPECT_EQ(service->v4.socket.load(), kRMCPSocketClosed);
  EXPECT_EQ(service->boundIPv4, 0u);
  EXPECT_EQ(RMCPRemoveService(kChannelSpare), 1u) << "nothing open";
  console_.SendTo(kPortOf[2], AsfPing(0x31));
  EXPECT_FALSE(console_.Receive(std::chrono::milliseconds(200))) << "nobody listens";
  ASSERT_EQ(RMCPResetService(kChannelSpare, 1), 0u);
  EXPECT_TRUE(Barrier(console_, kPortOf[2])) << "the parked thread serves the new socket";
}

}  // namespace

namespace {

TEST_F(Rmcp, IPv6OnlyChannelServesIPv6Consoles) {
  ASSERT_EQ(IPMISessionCtrlCreateService(kChannelIPv6, 3, 0, NewTableMemory()), 0u);
  ASSERT_EQ(IPMISessionCtrlSetChannelTraffic(kChannelIPv6, 1), 0u);
  ASSERT_EQ(IPMISessionCtrlSetChannelAccess(kChannelIPv6, 0x02, 0x04), 0u);
  RMCPService* service = RMCPServiceOf(kChannelIPv6);
  ASSERT_NE(service, nullptr);
  EXPECT_LE(service->v4.socket.load(), 0) << "no IPv4 socket in IPv6-only mode";
  uint16_t port = 0;
  ASSERT_EQ(RMCPGetPrimaryPortNum(kChannelIPv6, &port), 0u);
  EXPECT_EQ(port, kPortOf[3]);

  const Console console6(true);
  ASSERT_TRUE(Barrier(console6, kPortOf[3]));
  console6.SendTo(kPortOf[3], WithAnsweredBody({0x06, 0x00, 0xFF, 0x07}));
  const auto answer = console6.Receive(std::chrono::milliseconds(3000));
  ASSERT_TRUE(answer);
  EXPECT_TRUE(IsAuthCapAnswer(*answer, 0x00));

  UDPPeerAddress peer{};
  peer.family = kPeerFamilyIPv6;
  peer.address[15] = 1;  // ::1
  peer.port = console6.Port();
  uint8_t buffer[4 + 2] = {0, 0, 0, 0, 0xAB, 0xCD};
  ASSERT_EQ(RMCPSendIPMIMsg(kChannelIPv6, &peer, 2, buffer + 4), 0u);
  const auto got = console6.Receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<uint8_t>{0x06, 0x00, 0xFF, 0x07, 0xAB, 0xCD}));
}

}  // namespace
