// The KCS channel over the board's KCS interfaces: requests in, answers out with their client's tag, the
// channel's own answers, the device binding and enable switch, session-less privilege and SMS_ATN.
#include <gtest/gtest.h>

#include <numeric>

#include "channel/data_access.h"
#include "channel/framework.h"
#include "channel/kcs/kcs.h"
#include "core/system_objects.h"
#include "drivers/drivers.h"
#include "platform/config_framework.h"
#include "unit/kcs/kcs_fixture.h"

namespace {

// Counts upward from first and wraps after 255, so the 400-byte case runs through 255, 0 and 1
// again. Varying bytes let a shifted or cut copy show up in a comparison.
std::vector<uint8_t> Bytes(size_t n, uint8_t first = 1) {
  std::vector<uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// The first byte is taken as already combined: 18h is NetFn 6 with LUN 0. Unlike an IPMB frame,
// the packet has no addresses or checksums.
std::vector<uint8_t> Request(uint8_t netFnLun, uint8_t cmd, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> packet{netFnLun, cmd};
  for (uint8_t byte : data) packet.push_back(byte);  // an insert trips GCC 12's bounds warning
  return packet;
}

// Sends a good request after whatever came before, answers it, and returns the first packet the client then
// has: when an earlier request was left unanswered, this is the good request's answer.
std::optional<std::vector<uint8_t>> NextAnswerAfterGoodRequest(const SeqpacketClient& client, uint8_t channelId) {
  // Each step that fails returns nothing, so the comparison with the good answer fails in the
  // calling test. The queue must be empty on entry, or the message taken below would belong to an
  // older request.
  if (!Deliver(client, channelId, {0x18, 0x01})) return std::nullopt;
  const std::optional<IPMIMsg> request = TakeQueued();
  if (!request) return std::nullopt;
  Answer(*request, {0x00, 0x20});
  return client.Receive();
}

// The answer's first byte is the request's 18h with the NetFn raised by one, which gives 1Ch. The
// command, the completion code and one data byte follow.
const std::vector<uint8_t> kGoodAnswer{0x1C, 0x01, 0x00, 0x20};

// The recorded first answer is for command 04h. An answer to the request made before the start
// would have come ahead of it on the same client.
TEST(KcsStart, BeforeTheStartCompletesARequestIsReadButNeverAnswered) {
  EXPECT_TRUE(g_beforeStart.received);
  EXPECT_FALSE(g_beforeStart.queued);
  ASSERT_TRUE(g_beforeStart.firstAnswer.has_value());
  EXPECT_EQ(*g_beforeStart.firstAnswer, (std::vector<uint8_t>{0x1C, 0x04, 0x00, 0x55, 0x00}));
}

// There are three rows but two devices. The first two rows get devices 0 and 1, and the third is
// left without one and switched off.
TEST(KcsStart, RowsAreBoundToDevicesInTableOrderAndARowWithoutDeviceIsOff) {
  EXPECT_EQ(KCSChannelCountGet(), 2);
  EXPECT_EQ(KCSDeviceOfChannel(kSmmId), 0);
  EXPECT_EQ(KCSDeviceOfChannel(kHostId), 1);
  EXPECT_EQ(KCSDeviceOfChannel(kKcs04Id), kKcsNoDevice);
  EXPECT_EQ(IsChannelEnable(kSmmId), 1);
  EXPECT_EQ(IsChannelEnable(kHostId), 1);
  EXPECT_EQ(IsChannelEnable(kKcs04Id), 0);
}

TEST(KcsRequest, BecomesAnAdministratorRequestOfItsChannelAndItsAnswerCarriesTheTagBack) {
  SeqpacketClient host(kHostSocket);
  ASSERT_TRUE(Deliver(host, kHostId, Request(0x18, 0x52, {0x01, 0x02, 0x03})));
  const std::optional<IPMIMsg> request = TakeQueued();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->SrcChn, 0x70);
  EXPECT_EQ(request->Priv, 4);
  EXPECT_EQ(request->NetFnLUN, 0x18);
  EXPECT_EQ(request->CmdId, 0x52);
  ASSERT_EQ(request->CmdDataLen, 3);
  EXPECT_EQ(request->CmdData[2], 0x03);
  // The whole queued request is handed back, not just a channel number, because the tag that leads
  // to the client travels with it.
  Answer(*request, {0x00, 0xAA});
  EXPECT_EQ(host.Receive(), (std::vector<uint8_t>{0x1C, 0x52, 0x00, 0xAA}));

  SeqpacketClient smm(kSmmSocket);
  ASSERT_TRUE(Deliver(smm, kSmmId, {0x18, 0x01}));
  const std::optional<IPMIMsg> smmRequest = TakeQueued();
  ASSERT_TRUE(smmRequest.has_value());
  EXPECT_EQ(smmRequest->SrcChn, 0x20);
}

// A row sets at most one of the two optional outcomes. With neither, the packet must vanish
// without a queued message or an answer.
struct FramingCase {
  const char* name;
  std::vector<uint8_t> packet;
  std::optional<uint8_t> queuedDataLen;  // nothing: not queued
  std::vector<uint8_t> immediateAnswer;  // empty: none
};

// The limit lies between 245 and 246 data bytes: the first is queued, the second is refused with
// C7h at once. A packet too short to name a command gets silence, as there is nothing to answer
// to.
TEST(KcsRequest, LengthsGetTheirAnswerOrSilenceAndTheNextRequestIsServed) {
  const FramingCase cases[] = {
      {"empty packet", {}, std::nullopt, {}},
      {"NetFn only", {0x18}, std::nullopt, {}},
      {"no data", {0x18, 0x01}, 0, {}},
      {"245 data bytes", Request(0x18, 0x01, Bytes(245)), 245, {}},
      {"246 data bytes", Request(0x18, 0x01, Bytes(246)), std::nullopt, {0x1C, 0x01, 0xC7}},
      {"252 data bytes", Request(0x18, 0x01, Bytes(252)), std::nullopt, {0x1C, 0x01, 0xC7}},
      {"longer than the interface takes", Request(0x18, 0x01, Bytes(400)), std::nullopt, {0x1C, 0x01, 0xC7}},
  };
  SeqpacketClient host(kHostSocket);
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Deliver(host, kHostId, c.packet));
    const std::optional<IPMIMsg> queued = TakeQueued();
    ASSERT_EQ(queued.has_value(), c.queuedDataLen.has_value());
    if (queued) {
      ASSERT_EQ(queued->CmdDataLen, *c.queuedDataLen);
      // The data starts after the NetFn and command bytes. The length was asserted first, so the
      // comparison covers exactly the bytes that were queued.
      EXPECT_TRUE(std::equal(c.packet.begin() + 2, c.packet.end(), queued->CmdData));
      Answer(*queued, {0x00});
      EXPECT_EQ(host.Receive(), (std::vector<uint8_t>{0x1C, 0x01, 0x00}));
    } else if (!c.immediateAnswer.empty()) {
      EXPECT_EQ(host.Receive(), c.immediateAnswer);
    }
    // This follow-up checks silence without waiting for a timeout: a stray packet from the row
    // would be received first and differ from the good answer. It also shows that the interface
    // still serves requests.
    EXPECT_EQ(NextAnswerAfterGoodRequest(host, kHostId), kGoodAnswer);
  }
}

TEST(KcsRequest, AnswersReachTheClientThatAskedWhateverTheirOrder) {
  SeqpacketClient first(kHostSocket);
  SeqpacketClient second(kHostSocket);
  ASSERT_TRUE(Deliver(first, kHostId, {0x18, 0x01}));
  const std::optional<IPMIMsg> firstRequest = TakeQueued();
  ASSERT_TRUE(Deliver(second, kHostId, {0x18, 0x04}));
  const std::optional<IPMIMsg> secondRequest = TakeQueued();
  ASSERT_TRUE(firstRequest && secondRequest);
  // The answers are given in the opposite order to the requests, and with different contents.
  // Routing by arrival order or to the latest client would give each side the wrong packet.
  Answer(*secondRequest, {0x00, 0x55, 0x00});
  Answer(*firstRequest, {0x00, 0x20});
  EXPECT_EQ(first.Receive(), kGoodAnswer);
  EXPECT_EQ(second.Receive(), (std::vector<uint8_t>{0x1C, 0x04, 0x00, 0x55, 0x00}));
}

TEST(KcsRequest, AFullRequestQueueIsAnsweredBusyAtOnce) {
  SeqpacketClient host(kHostSocket);
  // Nothing is taken from the queue in this loop, so every slot is filled and the next request
  // finds no room.
  for (uint8_t i = 0; i < kIPMIMsgQueueSlots; ++i) ASSERT_TRUE(Deliver(host, kHostId, {0x18, 0x01}));
  ASSERT_TRUE(Deliver(host, kHostId, {0x18, 0x01}));
  EXPECT_EQ(host.Receive(), (std::vector<uint8_t>{0x1C, 0x01, 0xC0}));
  // The queued requests are taken but not answered, so the client must have no packet waiting
  // after the single busy answer. The good request then shows that the freed queue accepts work
  // again.
  for (uint8_t i = 0; i < kIPMIMsgQueueSlots; ++i) ASSERT_TRUE(TakeQueued().has_value());
  EXPECT_FALSE(host.HasPacket());
  EXPECT_EQ(NextAnswerAfterGoodRequest(host, kHostId), kGoodAnswer);
}

TEST(KcsEnableSwitch, FalseTurnsOffTheHostInterfaceOnlyAndTrueTurnsOnEveryKcsRow) {
  ASSERT_EQ(yvo_config_set_bool(kKcsEnableKey, 0, 0), 1);
  // The handler is called directly, with the new value already stored in the configuration.
  KCSConfigEventHandler(G_u16KCSEventID, 1, 0, nullptr);
  EXPECT_EQ(IsChannelEnable(kHostId), 0);
  EXPECT_EQ(IsChannelEnable(kSmmId), 1);

  ASSERT_EQ(yvo_config_set_bool(kKcsEnableKey, 1, 0), 1);
  // The configuration already says true here, so the unknown index is the only reason for the host
  // interface to stay off.
  KCSConfigEventHandler(static_cast<uint16_t>(G_u16KCSEventID + 1), 1, 1, nullptr);
  EXPECT_EQ(IsChannelEnable(kHostId), 0) << "another event's index changes nothing";
  KCSConfigEventHandler(G_u16KCSEventID, 1, 1, nullptr);
  EXPECT_EQ(IsChannelEnable(kHostId), 1);
  EXPECT_EQ(IsChannelEnable(kSmmId), 1);
  EXPECT_EQ(IsChannelEnable(kKcs04Id), 1) << "a row without a device is enabled too";
  uint8_t in = 2;
  uint8_t out[2] = {0xEE, 0xEE};
  EXPECT_EQ(KCSChannelDataAccess(kKcs04Id, kDaSetSessionLessPrivilege, &in, out), kDataAccessHandled);
  EXPECT_EQ(out[0], 0xCC) << "and still has no privilege entry";
  // The true value also enabled the row without a device. Other tests expect it to be off, so it
  // is switched back.
  DisableChannel(kKcs04Id);
}

TEST(KcsDataAccess, SessionLessPrivilegeIsPerDeviceAndARowWithoutDeviceHasNone) {
  // The size of out also says how many output bytes are compared: two for a successful read, one
  // for a refusal and none when the code is not handled.
  struct Case {
    uint8_t channelId;
    uint16_t code;
    uint8_t in;
    uint32_t result;
    std::vector<uint8_t> out;
  };
  // The order matters: the second row reads back what the first one set. The SMM row then still
  // finds 4, which shows that the host's change stayed with its own device.
  const Case cases[] = {
      {kHostId, kDaSetSessionLessPrivilege, 2, kDataAccessHandled, {0x00}},
      {kHostId, kDaGetSessionLessPrivilege, 0, kDataAccessHandled, {0x00, 0x02}},
      {kSmmId, kDaGetSessionLessPrivilege, 0, kDataAccessHandled, {0x00, 0x04}},
      {kKcs04Id, kDaSetSessionLessPrivilege, 2, kDataAccessHandled, {0xCC}},
      {kKcs04Id, kDaGetSessionLessPrivilege, 0, kDataAccessHandled, {0xCC}},
      {0x0F, kDaGetSessionLessPrivilege, 0, kDataAccessHandled, {0xCC}},
      {kHostId, kDaSessionInfo, 0, kDataAccessNotHandled, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "channel " << int{c.channelId} << " code " << std::hex << c.code);
    uint8_t in = c.in;
    std::vector<uint8_t> out(2, 0xEE);
    EXPECT_EQ(KCSChannelDataAccess(c.channelId, c.code, &in, out.data()), c.result);
    // Bytes beyond the expected ones are cut off before comparing, so they may hold anything.
    out.resize(c.out.size());
    EXPECT_EQ(out, c.out);
  }

  SeqpacketClient host(kHostSocket);
  ASSERT_TRUE(Deliver(host, kHostId, {0x18, 0x01}));
  const std::optional<IPMIMsg> request = TakeQueued();
  ASSERT_TRUE(request.has_value());
  // The level set in the table above is now given to a request from the host, in place of the
  // usual 4.
  EXPECT_EQ(request->Priv, 2);
  uint8_t administrator = 4;
  uint8_t out[2] = {};
  // The setting outlasts the test, and others expect administrator requests on this channel.
  KCSChannelDataAccess(kHostId, kDaSetSessionLessPrivilege, &administrator, out);
}

TEST(KcsSmsAtn, IsSignalledOnTheSystemInterfaceDevice) {
  KCSSetSMSATN(1);
  EXPECT_EQ(BoardKCSSMSAttention(kBoardKCSChannelHost), 1);
  // The attention signal belongs to the host's interface, so the SMM device must stay at 0 while
  // it is set.
  EXPECT_EQ(BoardKCSSMSAttention(kBoardKCSChannelSMM), 0);
  KCSSetSMSATN(0);
  EXPECT_EQ(BoardKCSSMSAttention(kBoardKCSChannelHost), 0);
}

}  // namespace
