// The SDR repository commands started on a board without an SDR device: a program of its own, because the
// commands' lock is made once per process, by the first start.
#include <gtest/gtest.h>

#include "ipmistack/command.h"
#include "ipmistack/sdr.h"
#include "platform/device_table.h"
#include "sdr/sdr.h"
#include "support/os_layer.h"
#include "support/request_message.h"
#include "support/test_device_table.h"

namespace {

TEST(SDRStartWithoutDevice, CommandsStillAnswerAndTakeTheirLock) {
  StartOsLayerWithTicks();
  const TestDeviceTable table({{DeviceClass::kNVRAMType2, {}}});  // no SDR device (NVRAM type 1)
  ASSERT_EQ(SDRCMDSInit(), 0);

  // The agent's status is read under the "SDR" lock; C3h would mean it was never made.
  uint8_t status = 0xEE;
  EXPECT_EQ(SDRGetCtrlInfo(0, &status), 0u);
  EXPECT_EQ(status, 0);

  IPMIMsg request = RequestMessage(0x0A, 0x23, {0, 0, 0, 0, 0, 0xFF});
  uint8_t length = 0;
  uint8_t response[kIpmiMsgDataBytes] = {};
  EXPECT_EQ(CmdGetSDR(&request, &length, response), kCcNotPresent) << "an absent repository holds no records";
  EXPECT_EQ(length, 0);
}

}  // namespace
