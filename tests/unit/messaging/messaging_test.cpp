// The App message commands as system software and remote requesters see them: who may use them, global
// enables, message flags, the receive message queue, the event message buffer and Master Write-Read to the
// board's I2C EEPROM.
#include "app/messaging.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "core/services.h"
#include "devices.h"
#include "dispatch/receive_queue.h"
#include "event/event_msg_buf.h"
#include "event/sel_record.h"
#include "ipmistack/channel.h"
#include "ipmistack/command.h"
#include "ipmistack/dispatch.h"
#include "ipmistack/entry.h"
#include "support/os_layer.h"
#include "support/request_message.h"

namespace {

constexpr uint8_t kKcsHandle = 0x70;   // KCS-HOST, channel number 0Fh
constexpr uint8_t kLanHandle = 0x31;   // LAN-01, session 1
constexpr uint8_t kIpmbHandle = 0x00;  // IPMB
constexpr uint8_t kLanId = 3;
constexpr uint8_t kLanNumber = 0x01;
constexpr uint8_t kCcEmpty = 0x80;
constexpr uint8_t kEepromBus = 0x00;
constexpr uint8_t kEepromAddress = 0xA0;

class MessagingEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    StartOsLayerWithTicks();
    BoardDeviceTableInit();
    ASSERT_EQ(ChannelAccessControlInit(), 0);
    ASSERT_EQ(CreateGPEventAndSemaphore(), 0);
    ASSERT_EQ(CreateReceiveMessageQueue(), 0);
    ASSERT_EQ(EMBInit(), 0u);
  }
};
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new MessagingEnvironment);

using Handler = uint8_t (*)(IPMIMsg*, uint8_t*, uint8_t*);
struct Answer {
  uint8_t cc;
  std::vector<uint8_t> data;
};
Answer Handle(Handler handler, std::initializer_list<uint8_t> data, uint8_t handle = kKcsHandle) {
  IPMIMsg request = RequestFrom(handle, kPrivOperator, 0x06, 0x00, data);
  uint8_t response[kIpmiMsgDataBytes] = {};
  uint8_t length = 0;
  const uint8_t cc = handler(&request, &length, response);
  return {cc, std::vector<uint8_t>(response, response + length)};
}
Answer MasterWR(std::vector<uint8_t> request) {
  IPMIMsg msg = RequestFrom(kKcsHandle, kPrivOperator, 0x06, 0x52, {});
  msg.CmdDataLen = static_cast<uint8_t>(request.size());
  std::copy(request.begin(), request.end(), msg.CmdData);
  uint8_t response[kIpmiMsgDataBytes] = {};
  uint8_t length = 0;
  const uint8_t cc = CmdMasterWR(&msg, &length, response);
  return {cc, std::vector<uint8_t>(response, response + length)};
}

TEST(Messaging, SystemInterfaceCommandsRefuseOtherChannelsWhateverTheData) {
  struct Case {
    const char* name;
    Handler handler;
  };
  const Case cases[] = {{"Set BMC Global Enables", CmdSetBMCGlobalEnable},
                        {"Clear Message Flags", CmdClearMsgFlags},
                        {"Get Message Flags", CmdGetMsgFlags},
                        {"Enable Message Channel Receive", CmdEnableMsgChannelRecv},
                        {"Get Message", CmdGetMsg},
                        {"Read Event Message Buffer", CmdReadEventMsgBuf}};
  for (const Case& c : cases) {
    for (uint8_t handle : {kLanHandle, kIpmbHandle}) {
      EXPECT_EQ(Handle(c.handler, {0xFF, 0xFF, 0xFF}, handle).cc, kCcInvalidCommand) << c.name;
    }
    EXPECT_EQ(Handle(c.handler, {0x00, 0x00, 0x00}).cc, kCcReqDataLenInvalid) << c.name;
  }
  EXPECT_EQ(Handle(CmdGetBMCGlobalEnable, {}, kLanHandle).cc, kCcOk);
}

TEST(Messaging, GlobalEnablesRefuseInterruptsAndReportTheBufferLive) {
  for (uint8_t bits : {0x01, 0x02, 0x10}) EXPECT_EQ(Handle(CmdSetBMCGlobalEnable, {bits}).cc, kCcInvalidDataField);
  ASSERT_EQ(Handle(CmdSetBMCGlobalEnable, {0x24}).cc, kCcOk);
  Answer got = Handle(CmdGetBMCGlobalEnable, {});
  ASSERT_EQ(got.data.size(), 1u);
  EXPECT_EQ(got.data[0] & 0xF7, 0x24);  // bit 3 follows SEL logging, bits 1:0 never set
  ASSERT_EQ(Handle(CmdSetBMCGlobalEnable, {0x00}).cc, kCcOk);
  EXPECT_NE(IsDisabledEventMsgBuf(), 0u);
  EXPECT_EQ(Handle(CmdGetBMCGlobalEnable, {}).data[0] & 0xF7, 0x00);
  ASSERT_EQ(Handle(CmdSetBMCGlobalEnable, {0x04}).cc, kCcOk);
}

TEST(Messaging, MessageFlagsClearWhatIsAskedAndRefuseReservedBits) {
  EXPECT_EQ(Handle(CmdClearMsgFlags, {0x04}).cc, kCcInvalidDataField);
  SetSMSMessageFlag(kSMSFlagWatchdogPreTimeout);
  EXPECT_EQ(Handle(CmdGetMsgFlags, {}).data, std::vector<uint8_t>{0x08});
  EXPECT_EQ(Handle(CmdClearMsgFlags, {0x0B}).cc, kCcOk);
  EXPECT_EQ(Handle(CmdGetMsgFlags, {}).data, std::vector<uint8_t>{0x00});
}

TEST(Messaging, GetMessageTakesTheOldestItemWithItsChannelAndPrivilege) {
  ASSERT_EQ(Handle(CmdClearMsgFlags, {0x01}).cc, kCcOk);
  EXPECT_EQ(Handle(CmdGetMsg, {}).cc, kCcEmpty);
  ChannelEnableInReceiveMessageQueue(kLanId, 1);
  for (uint8_t tag : {0x11, 0x22}) {
    RecvMsgQueueItem item{};
    item.channelNumber = kLanNumber;
    item.privilege = kPrivOperator;
    item.length = 2;
    item.message[0] = tag;
    item.message[1] = 0x5A;
    ASSERT_EQ(ReceiveMessageQueueAdd(kLanId, &item), kRecvMsgAdded);
  }
  const Answer first = Handle(CmdGetMsg, {});
  EXPECT_EQ(first.cc, kCcOk);
  EXPECT_EQ(first.data, (std::vector<uint8_t>{kPrivOperator << 4 | kLanNumber, 0x11, 0x5A}));
  EXPECT_EQ(Handle(CmdGetMsg, {}).data.at(1), 0x22);
  EXPECT_EQ(Handle(CmdGetMsg, {}).cc, kCcEmpty);
  ChannelEnableInReceiveMessageQueue(kLanId, 0);
}

TEST(Messaging, EnableMessageChannelReceive) {
  EXPECT_EQ(Handle(CmdEnableMsgChannelRecv, {0x10, 0x01}).cc, kCcInvalidDataField);
  EXPECT_EQ(Handle(CmdEnableMsgChannelRecv, {kLanNumber, 0x04}).cc, kCcInvalidDataField);
  EXPECT_EQ(Handle(CmdEnableMsgChannelRecv, {kLanNumber, 0x03}).cc, kCcInvalidDataField);
  EXPECT_EQ(Handle(CmdEnableMsgChannelRecv, {0x0F, 0x00}).cc, kCcInvalidDataField);
  EXPECT_EQ(Handle(CmdEnableMsgChannelRecv, {kLanNumber, 0x01}).data, (std::vector<uint8_t>{kLanNumber, 1}));
  EXPECT_EQ(Handle(CmdEnableMsgChannelRecv, {kLanNumber, 0x02}).data, (std::vector<uint8_t>{kLanNumber, 1}));
  EXPECT_EQ(Handle(CmdEnableMsgChannelRecv, {kLanNumber, 0x00}).data, (std::vector<uint8_t>{kLanNumber, 0}));
  EXPECT_EQ(Handle(CmdEnableMsgChannelRecv, {0x0E, 0x02}).data, (std::vector<uint8_t>{0x0F, 1}));
}

TEST(Messaging, ReadEventMessageBufferGivesTheRecordOnce) {
  ASSERT_EQ(EnableEventMsgBuf(), 0u);
  ASSERT_EQ(EventMsgBufClear(), 0u);
  EXPECT_EQ(Handle(CmdReadEventMsgBuf, {}).cc, kCcEmpty);
  SELRecord record{};
  record.u8RecordType = kSELRecordTypeSystemEvent;
  record.u8SensorNum = 0x42;
  ASSERT_EQ(AddEventMsgBuf(&record, 0), kCcOk);
  const Answer got = Handle(CmdReadEventMsgBuf, {});
  ASSERT_EQ(got.cc, kCcOk);
  ASSERT_EQ(got.data.size(), kSELRecordBytes);
  EXPECT_EQ(got.data[2], kSELRecordTypeSystemEvent);
  EXPECT_EQ(got.data[11], 0x42);
  EXPECT_EQ(Handle(CmdReadEventMsgBuf, {}).cc, kCcEmpty);
}

TEST(Messaging, MasterWriteReadReachesTheEeprom) {
  ASSERT_EQ(MasterWR({kEepromBus, kEepromAddress, 0, 0x10, 0xAB, 0xCD}).cc, kCcOk);
  const Answer read = MasterWR({kEepromBus, kEepromAddress, 2, 0x10});
  EXPECT_EQ(read.cc, kCcOk);
  EXPECT_EQ(read.data, (std::vector<uint8_t>{0xAB, 0xCD}));
  EXPECT_TRUE(MasterWR({kEepromBus, kEepromAddress, 0, 0x10, 0x01}).data.empty());
  EXPECT_EQ(MasterWR({kEepromBus, 0xA2, 1, 0x00}).cc, 0x83);  // the driver's own code: no device
}

TEST(Messaging, MasterWriteReadRefusalsLeaveTheBusUntouched) {
  ASSERT_EQ(MasterWR({kEepromBus, kEepromAddress, 0, 0x20, 0x55}).cc, kCcOk);
  struct Case {
    const char* name;
    std::vector<uint8_t> request;
    uint8_t cc;
  };
  std::vector<uint8_t> tooLong = {kEepromBus, kEepromAddress, 0, 0x20};
  tooLong.resize(3 + 32, 0x66);
  const Case cases[] = {
      {"read address", {kEepromBus, kEepromAddress | 1, 0, 0x20, 0x66}, kCcInvalidDataField},
      {"32 bytes to write", tooLong, kCcReqDataLenExceeded},
      {"read count past the response", {kEepromBus, kEepromAddress, 245, 0x20, 0x66}, kCcReqDataLenInvalid},
      {"read count 255", {kEepromBus, kEepromAddress, 255, 0x20, 0x66}, kCcReqDataLenInvalid},
      {"bus ID on the channel's bus", {0x02, kEepromAddress, 0, 0x20, 0x66}, kCcInvalidDataField},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MasterWR(c.request).cc, c.cc) << c.name;
    EXPECT_EQ(MasterWR({kEepromBus, kEepromAddress, 1, 0x20}).data, std::vector<uint8_t>{0x55}) << c.name;
  }
  const Answer most = MasterWR({kEepromBus, kEepromAddress, kMasterWRMaxReadCount, 0x00});
  EXPECT_EQ(most.cc, kCcOk);
  EXPECT_EQ(most.data.size(), kMasterWRMaxReadCount);
}

}  // namespace
