// Local execution and routing by LUN: the table rules in their order, the response's size limit, the
// response's NetFn and LUN, and where requests to LUN 1, 2 and 3 and responses end up.
#include <gtest/gtest.h>

#include "bridge_fixture.h"
#include "dispatch/bridge.h"
#include "dispatch/receive_queue.h"

namespace {

TEST_F(BridgeTest, TableRulesAnswerInTheirOrder) {
  struct Case {
    const char* what;
    IPMIMsg request;
    uint8_t code;
    bool handlerRuns;
  };
  const Case kCases[] = {
      {"no row", MakeRequest(kTestNetFn, 0x7F, {}), 0xC1, false},
      {"too short", MakeRequest(kTestNetFn, kCmdOperatorTwoBytes, {0x01}), 0xC7, false},
      {"too little privilege beats a bad length", MakeRequest(kTestNetFn, kCmdOperatorTwoBytes, {0x01}, kLanHandle, 2),
       0xD4, false},
      {"both rules kept", MakeRequest(kTestNetFn, kCmdOperatorTwoBytes, {0x01, 0x02}, kLanHandle, 3), 0x00, true},
  };
  for (const Case& c : kCases) {
    const std::vector<SentMessage> sent = Bridge(c.request);
    EXPECT_EQ(OnlyAnswerCode(sent, c.request.SrcChn), c.code) << c.what;
    EXPECT_EQ(g_record.handlerCalls != 0, c.handlerRuns) << c.what;
  }
}

TEST_F(BridgeTest, ResponseOfAtMost245BytesElseC7h) {
  struct Case {
    uint8_t handlerBytes;
    uint8_t length;
    uint8_t code;
  };
  // 255 bytes would have run past a buffer sized for the response, and 255 + 1 wraps a byte.
  const Case kCases[] = {{0, 1, 0x00}, {244, 245, 0x00}, {245, 1, 0xC7}, {246, 1, 0xC7}, {255, 1, 0xC7}};
  for (const Case& c : kCases) {
    const std::vector<SentMessage> sent = Bridge(MakeRequest(kTestNetFn, kCmdAnswerN, {c.handlerBytes}));
    ASSERT_EQ(sent.size(), 1u);
    const IPMIMsg& resp = sent[0].msg;
    EXPECT_EQ(resp.CmdDataLen, c.length) << int{c.handlerBytes};
    EXPECT_EQ(resp.CmdData[0], c.code) << int{c.handlerBytes};
    if (c.code == 0x00 && c.length > 1) {
      EXPECT_EQ(resp.CmdData[c.length - 1], c.handlerBytes - 1);
    }
  }
}

TEST_F(BridgeTest, ResponseIsTheRequestTurnedAroundWithLunZero) {
  IPMIMsg req = MakeRequest(0x04, 0x2D, {0x10});  // allowed on LUN 1: an OEM sensor command
  req.NetFnLUN |= 0x01;
  const std::vector<SentMessage> sent = Bridge(req);
  ASSERT_EQ(sent.size(), 1u);
  const IPMIMsg& resp = sent[0].msg;
  EXPECT_EQ(resp.NetFnLUN, 0x05 << 2);
  EXPECT_EQ(resp.CmdId, 0x2D);
  EXPECT_EQ(resp.RqSeqLUN, req.RqSeqLUN);
  EXPECT_EQ(resp.RqA, req.RqA);
  EXPECT_EQ(resp.SrcChn, kKcsHandle);
}

TEST_F(BridgeTest, OnlyTheOemCommandsRunOnLunsOneAndThree) {
  struct Case {
    uint8_t netFn;
    uint8_t cmd;
    std::vector<uint8_t> data;
    bool allowed;
  };
  const Case kCases[] = {
      {0x04, 0x23, {}, true},
      {0x04, 0x30, {}, true},
      {0x04, 0x31, {}, false},
      {0x3A, 0x17, {}, true},
      {0x2E, 0xCC, {0xD9, 0x7E, 0x00, 0x04, 0x40}, true},
      {0x2E, 0xCC, {0xD9, 0x7E, 0x00, 0x04, 0x41}, false},
      {0x2E, 0xCC, {0xD9, 0x7E, 0x00, 0x04}, false},  // short: the selector's second byte is missing
      {0x06, 0x01, {}, false},
  };
  for (const Case& c : kCases) {
    IPMIMsg req = MakeRequest(c.netFn, c.cmd, {});
    std::copy(c.data.begin(), c.data.end(), req.CmdData);
    req.CmdDataLen = static_cast<uint8_t>(c.data.size());
    EXPECT_EQ(IsCmdValidForOEMLUN(&req), c.allowed ? kOemLunAllowed : kOemLunRefused)
        << int{c.netFn} << "/" << int{c.cmd};
    req.NetFnLUN |= 0x03;
    const std::vector<SentMessage> sent = Bridge(req);
    ASSERT_EQ(sent.size(), 1u);
    if (!c.allowed) {
      EXPECT_EQ(sent[0].msg.CmdData[0], 0xC2);
    }
    EXPECT_EQ(sent[0].msg.NetFnLUN & 0x03, c.allowed ? 0 : 3) << "a refusal keeps the LUN";
  }
}

class ReceiveQueueRoute : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    ChannelEnableInReceiveMessageQueue(kLanId, 1);
  }
  void TearDown() override {
    ChannelEnableInReceiveMessageQueue(kLanId, 0);
    BridgeTest::TearDown();
  }
  static IPMIMsg ToSms(IPMIMsg msg) {
    msg.NetFnLUN |= 0x02;
    return msg;
  }
};

TEST_F(ReceiveQueueRoute, LunTwoRequestsGoToSystemSoftwareButNeverFromItself) {
  EXPECT_EQ(OnlyAnswerCode(Bridge(ToSms(MakeRequest(0x06, 0x01, {}))), kKcsHandle), 0xC2);
  EXPECT_EQ(OnlyAnswerCode(Bridge(ToSms(MakeRequest(0x06, 0x3A, {}, kLanHandle))), kLanHandle), 0xC2);

  EXPECT_TRUE(Bridge(ToSms(MakeRequest(0x06, 0x01, {}, kLanHandle, 3))).empty()) << "queued; the requester waits";
  RecvMsgQueueItem item{};
  ASSERT_EQ(ReceiveMessageQueueGet(&item), kRecvMsgTaken);
  EXPECT_EQ(item.channelNumber, kLanNumber);
  EXPECT_EQ(item.privilege, 3) << "a LAN request's privilege came from its session";
}

TEST_F(ReceiveQueueRoute, AFullQuotaIsAnsweredBusyWithLunTwo) {
  for (uint8_t i = 0; i < kQuota; ++i) EXPECT_TRUE(Bridge(ToSms(MakeRequest(0x06, 0x01, {}, kLanHandle))).empty());
  const std::vector<SentMessage> sent = Bridge(ToSms(MakeRequest(0x06, 0x01, {}, kLanHandle)));
  EXPECT_EQ(OnlyAnswerCode(sent, kLanHandle), 0xC0);
  EXPECT_EQ(sent[0].msg.NetFnLUN, 0x07 << 2 | 0x02);
  EXPECT_EQ(sent[0].msg.SrcChn, 0xFF);
}

TEST_F(ReceiveQueueRoute, ResponsesAreRoutedByTheirRequesterLun) {
  IPMIMsg toSms = MakeRequest(0x07, 0x01, {0x00}, kLanHandle);
  toSms.RqSeqLUN |= 0x02;
  EXPECT_TRUE(Bridge(toSms).empty());
  RecvMsgQueueItem item{};
  EXPECT_EQ(ReceiveMessageQueueGet(&item), kRecvMsgTaken);

  IPMIMsg toLunOne = MakeRequest(0x07, 0x01, {0x00}, kLanHandle);
  toLunOne.RqSeqLUN |= 0x01;
  EXPECT_TRUE(Bridge(toLunOne).empty());
  EXPECT_EQ(ReceiveMessageQueueGet(&item), kRecvMsgNone);
}

TEST_F(BridgeTest, TimeOutAnswerCarriesNoChannelPrivateWords) {
  IPMIMsg req = MakeRequest(0x06, 0x01, {});
  int peer = 0;
  req.pChnP2 = &peer;  // the timed-out record never held the requester's words
  req.ChnP1 = 0x1234;
  g_record.Clear();
  EXPECT_EQ(BridgeMessageTimeOut(kLanHandle, &req), kBridgeAnswerSent);
  const std::vector<SentMessage> sent = g_record.Sent();
  EXPECT_EQ(OnlyAnswerCode(sent, kLanHandle), 0xC3);
  EXPECT_EQ(sent[0].msg.pChnP2, nullptr);
  EXPECT_EQ(sent[0].msg.NetFnLUN >> 2, 0x07);
  g_record.sendResult = 1;
  EXPECT_EQ(BridgeMessageTimeOut(kLanHandle, &req), kBridgeAnswerNotSent);
}

}  // namespace
