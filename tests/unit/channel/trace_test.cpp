// Binary trace records: their byte layout, the mailbox's extra tag, the peers never traced, and that the
// data of a message carrying a secret never reaches a record.
#include "channel/trace.h"

#include <gtest/gtest.h>

#include <vector>

#include "channel_fixture.h"

namespace {

std::vector<uint8_t> Record(uint8_t kind, uint8_t handle, uint8_t netFn, const IPMIMsg& msg) {
  IPMITraceRecord record{};
  BuildIpmiTraceRecord(kind, handle, netFn, msg, record);
  return {record.bytes, record.bytes + record.length};
}

TEST(IpmiTraceTest, RecordIsKindHandleNetFnCommandThenData) {
  const IPMIMsg msg = MakeRequest(0x0A, 0x43, {0x01, 0x02, 0x03});
  EXPECT_EQ(Record(kTraceKindRequest, 0x70, 0x0A, msg),
            (std::vector<uint8_t>{0x01, 0x70, 0x0A, 0x43, 0x01, 0x02, 0x03}));
  // A response the controller built shows the request's NetFn, as the caller passes it.
  IPMIMsg response = MakeRequest(0x0B, 0x43, {0x00});
  EXPECT_EQ(Record(kTraceKindResponse, 0x00, 0x0A, response), (std::vector<uint8_t>{0x02, 0x00, 0x0A, 0x43, 0x00}));
}

TEST(IpmiTraceTest, MailboxRecordCarriesTheDriverSequenceBetweenMarks) {
  IPMIMsg msg = MakeRequest(0x06, 0x01, {0xAB});
  msg.ChnP1 = 0x00051234;
  EXPECT_EQ(Record(kTraceKindRequest, kMailboxChannelHandle, 0x06, msg),
            (std::vector<uint8_t>{0x01, 0x40, 0x2C, 0x12, 0x34, 0x2C, 0x06, 0x01, 0xAB}));
  EXPECT_EQ(TraceChannelOf(kMailboxChannelHandle), kTraceChannelMailbox);
  EXPECT_EQ(TraceChannelOf(0x70), kTraceChannelChannels);
}

TEST(IpmiTraceTest, MessagesCarryingASecretAreRecordedWithBlankData) {
  struct Case {
    uint8_t netFn;
    uint8_t cmd;
    std::vector<uint8_t> data;
    bool blank;
  };
  const Case kCases[] = {
      {0x06, 0x47, {0x02, 0x02, 's', 'e', 'c', 'r', 'e', 't'}, true},  // Set User Password
      {0x06, 0x56, {0x00, 0x01, 0x11, 0x22}, true},                    // Set Channel Security Keys
      {0x07, 0x56, {0x00, 0x11, 0x22}, true},                          // and its answer
      {0x06, 0x05, {0x01, 0x02}, true},                                // Manufacturing Test On
      {0x2D, 0x02, {0x00, 0x52, 0x99, 0x98}, true},                    // the answer that holds keys
      {0x2D, 0x02, {0x00, 0x53, 0x99, 0x98}, false},                   // another group's answer
      {0x06, 0x48, {0x01, 0x02}, false},
  };
  for (const Case& c : kCases) {
    IPMIMsg msg = MakeRequest(c.netFn, c.cmd, {});
    msg.CmdDataLen = static_cast<uint8_t>(c.data.size());
    std::copy(c.data.begin(), c.data.end(), msg.CmdData);
    const std::vector<uint8_t> record = Record(kTraceKindRequest, 0x70, c.netFn, msg);
    ASSERT_EQ(record.size(), kTraceHeaderBytes + c.data.size());
    const std::vector<uint8_t> data(record.begin() + kTraceHeaderBytes, record.end());
    EXPECT_EQ(data, c.blank ? std::vector<uint8_t>(c.data.size(), 0) : c.data)
        << "NetFn " << int{c.netFn} << " command " << int{c.cmd};
  }
}

TEST(IpmiTraceTest, SomePeersAndCommandsAreNeverTraced) {
  EXPECT_TRUE(IsTraceExcludedHandle(0x30));
  EXPECT_TRUE(IsTraceExcludedHandle(0x60));
  for (const uint8_t handle : {uint8_t{0x00}, uint8_t{0x31}, uint8_t{0x40}, uint8_t{0x70}}) {
    EXPECT_FALSE(IsTraceExcludedHandle(handle)) << int{handle};
  }
  struct Case {
    uint8_t netFn;
    uint8_t cmd;
    bool excluded;
  };
  const Case cases[] = {{0x06, 0x47, true},  {0x3A, 0x64, true},  {0x3A, 0x79, true}, {0x2E, 0x97, true},
                        {0x06, 0x01, false}, {0x07, 0x47, false}, {0x3A, 0x65, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsTraceExcludedCommand(c.netFn, c.cmd), c.excluded) << int{c.netFn} << "/" << int{c.cmd};
  }
}

TEST(IpmiTraceTest, RecordNeverReadsPastTheMessageData) {
  IPMIMsg msg = MakeRequest(0x2E, 0x01, {});
  msg.CmdDataLen = 0xFF;
  msg.ChnP1 = 0xA5A5A5A5;  // the word behind the data must not appear
  const std::vector<uint8_t> record = Record(kTraceKindRequest, kMailboxChannelHandle, 0x2E, msg);
  EXPECT_EQ(record.size(), kTraceRecordMaxBytes);
  TraceIpmiMessage(kTraceChannelMailbox, kTraceKindRequest, kMailboxChannelHandle, 0x2E, msg);
}

}  // namespace
